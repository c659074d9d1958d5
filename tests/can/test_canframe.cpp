// Frame records, the timed-message list and the frame dump of the CAN bus
// library: plain functions over memory, tested directly.
#include "libcan_daemons.h"
#include "libframe.h"
#include "list.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using FramePtr = std::unique_ptr<_CANLib_Frame, void (*)(_CANLib_Frame *)>;

// The unique_ptr frees the record through CANLib_DeleteFrame when it leaves scope, also when a
// failed assertion returns early from a test. It does not call the deleter for a null pointer, so
// a constructor that refused its input can be held too.
FramePtr hold(_CANLib_Frame *f) { return FramePtr(f, CANLib_DeleteFrame); }

// The first byte has hex letters and the others equal their index, so a copied byte shows where it
// came from: a copy from kData + 4 begins with 0x04.
const uint8_t kData[8] = {0xAB, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};

TEST(FrameRecord, ConstructorsRefuseBadDataAndSetTypeAndRemoteFlag)
{
    // Nine bytes is one more than a record holds. A refusal returns null, so these results need no
    // hold().
    EXPECT_EQ(CANLib_NewFrame(0, 1, 0, 0x100, kData, 9), nullptr);
    // A null pointer is refused here because the length of 2 promises data.
    EXPECT_EQ(CANLib_NewFrame(0, 1, 0, 0x100, nullptr, 2), nullptr);
    EXPECT_EQ(CANLib_NewExtFrame(0, 0x100, kData, 9), nullptr);

    struct Case {
        const char *name;
        // The four constructors share this signature (interface, identifier, data, length), so one
        // loop can run them all.
        _CANLib_Frame *(*make)(int, uint32_t, const uint8_t *, uint8_t);
        uint8_t type, rtr;
    } cases[] = {
        {"std", CANLib_NewStdFrame, 0, 0},
        {"ext", CANLib_NewExtFrame, 1, 0},
        {"rtr std", CANLib_NewRTRStdFrame, 0, 1},
        {"rtr ext", CANLib_NewRTRExtFrame, 1, 1},
    };
    for (const auto &c : cases) {
        auto f = hold(c.make(2, 0x123, kData, 3));
        // An assertion that ends the test, because the lines below dereference the record.
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(f->frameType, c.type) << c.name;
        EXPECT_EQ(f->frameRtr, c.rtr) << c.name;
        EXPECT_EQ(f->frameId, 0x123u) << c.name;
        EXPECT_EQ(f->frameLen, 3) << c.name;
        EXPECT_EQ(f->frameIface, 2) << c.name;
        // Only len bytes are copied; the rest of the record is zero.
        const uint8_t expect[8] = {0xAB, 0x01, 0x02, 0, 0, 0, 0, 0};
        // All eight bytes are compared although the length is 3, so bytes copied past the length,
        // such as 0x03 at index 3, would fail here.
        EXPECT_EQ(std::memcmp(f->frameData, expect, 8), 0) << c.name;
    }

    // A length of zero still makes a real frame: its data length reads as 0, whereas an empty
    // record reads as 255.
    auto zero = hold(CANLib_NewFrame(0, 1, 0, 0x55, kData, 0));
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->frameLen, 0);
    EXPECT_EQ(CANLib_FrameGetDataLen(zero.get()), 0);
}

TEST(FrameRecord, EmptyRecordIsZeroFilledAndReadsAsNoFrame)
{
    auto f = hold(CANLib_NewEmptyFrame());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->frameType, CANLib_TypeEmpty);
    EXPECT_EQ(f->frameRtr, 0);
    EXPECT_EQ(f->frameId, 0u);
    EXPECT_EQ(f->frameLen, 0);
    EXPECT_EQ(f->frameIface, 0);
    for (uint8_t b : f->frameData)
        EXPECT_EQ(b, 0);
    // "No frame" is -1 for the identifier and 255 for the length. Neither can be a real value:
    // identifiers have at most 29 bits and lengths stop at 8.
    EXPECT_EQ(CANLib_FrameGetID(f.get()), -1);
    EXPECT_EQ(CANLib_FrameGetDataLen(f.get()), 255);
    EXPECT_EQ(CANLib_FrameIsEmpty(f.get()), 1);
}

// Every getter on a NULL record, an empty record, an error frame and a
// good extended frame.
TEST(FrameRecord, GettersOnBadInput)
{
    auto empty = hold(CANLib_NewEmptyFrame());
    // In an error frame the third argument (7) is stored in frameRtr and the fourth (0x44) in
    // frameId. The getters for those fields still report "no value" for it, while its type and
    // interface remain readable.
    auto error = hold(CANLib_NewFrame(1, CANLib_TypeError, 7, 0x44, kData, 2));
    auto good = hold(CANLib_NewRTRExtFrame(3, 0x18FFA082, kData, 2));
    uint8_t buf[8];

    struct Case {
        const char *name;
        // A std::function holds both the plain getters and the lambdas that supply the buffer
        // GetData needs.
        std::function<int(const _CANLib_Frame *)> get;
        // Expected results for the null, empty, error and good records, in that order.
        int none, empty, error, good;
    } cases[] = {
        {"GetID", CANLib_FrameGetID, -1, -1, -1, 0x18FFA082},
        {"GetDataLen", CANLib_FrameGetDataLen, 255, 255, 255, 2},
        {"GetData", [&](const _CANLib_Frame *f) { return CANLib_FrameGetData(f, buf); }, 255, 255, 255, 2},
        {"GetData NULL buf", [](const _CANLib_Frame *f) { return CANLib_FrameGetData(f, nullptr); }, 255, 255, 255,
         255},
        {"GetRTR", CANLib_FrameGetRTR, 255, 255, 255, 1},
        {"GetType", CANLib_FrameGetType, 255, 3, 2, 1},
        {"GetIface", CANLib_FrameGetIface, -1, -1, 1, 3},
        {"IsEmpty", CANLib_FrameIsEmpty, 1, 1, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.get(nullptr), c.none) << c.name << " NULL";
        EXPECT_EQ(c.get(empty.get()), c.empty) << c.name << " empty";
        EXPECT_EQ(c.get(error.get()), c.error) << c.name << " error frame";
        EXPECT_EQ(c.get(good.get()), c.good) << c.name << " good";
    }
}

TEST(FrameRecord, SettersIgnoreWhatTheyMustNotStore)
{
    // The identifier, remote flag and data given below would suit an ordinary frame, so it is the
    // error type that makes the setters leave this record alone.
    auto error = hold(CANLib_NewFrame(1, CANLib_TypeError, 7, 0x44, kData, 2));
    CANLib_FrameSetID(error.get(), 0x99);
    CANLib_FrameSetRTR(error.get(), 1);
    CANLib_FrameSetData(error.get(), kData, 5);
    EXPECT_EQ(error->frameId, 0x44u);
    EXPECT_EQ(error->frameRtr, 7);
    EXPECT_EQ(error->frameLen, 2);

    auto f = hold(CANLib_NewStdFrame(0, 0x10, kData, 4));
    // The length has to be rejected before any copying, since only four bytes of kData remain
    // after this offset.
    CANLib_FrameSetData(f.get(), kData + 4, 9);      // too long
    CANLib_FrameSetData(f.get(), nullptr, 3);        // no data
    EXPECT_EQ(f->frameLen, 4);
    // Would be 0x04 had the overlong copy gone through.
    EXPECT_EQ(f->frameData[0], 0xAB);
    CANLib_FrameSetData(f.get(), kData + 4, 2);
    EXPECT_EQ(f->frameLen, 2);
    EXPECT_EQ(f->frameData[0], 0x04);
    // A null pointer is accepted together with length 0, which empties the data. With length 3
    // above it was ignored.
    CANLib_FrameSetData(f.get(), nullptr, 0);
    EXPECT_EQ(f->frameLen, 0);

    CANLib_FrameSetID(f.get(), 0x7FF);
    CANLib_FrameSetType(f.get(), CANLib_TypeExtended);
    CANLib_FrameSetIface(f.get(), 3);
    CANLib_FrameSetRTR(f.get(), 1);
    EXPECT_EQ(CANLib_FrameGetID(f.get()), 0x7FF);
    EXPECT_EQ(CANLib_FrameGetType(f.get()), 1);
    EXPECT_EQ(CANLib_FrameGetIface(f.get()), 3);
    EXPECT_EQ(CANLib_FrameGetRTR(f.get()), 1);

    // NULL records are left alone without a crash.
    CANLib_FrameSetID(nullptr, 1);
    CANLib_FrameSetData(nullptr, kData, 1);
    CANLib_FrameSetRTR(nullptr, 1);
    CANLib_FrameSetType(nullptr, 1);
    CANLib_FrameSetIface(nullptr, 1);
    CANLib_FrameCopy(nullptr, f.get());
    CANLib_FrameCopy(f.get(), nullptr);
    CANLib_DeleteFrame(nullptr);

    auto copy = hold(CANLib_NewEmptyFrame());
    CANLib_FrameCopy(copy.get(), f.get());
    // The target began as an empty record, so the whole-record comparison can succeed only if the
    // copy replaced its type and other fields.
    EXPECT_EQ(std::memcmp(copy.get(), f.get(), sizeof(_CANLib_Frame)), 0);
}

TEST(FrameRecord, DataComparison)
{
    // Differs from kData first at index 2 (0x00 against 0x02), so at least three bytes must be
    // compared to see it.
    const uint8_t lower[8] = {0xAB, 0x01, 0x00};
    auto a = hold(CANLib_NewExtFrame(0, 1, kData, 4));
    // Interface, identifier and length all differ from the record above, yet three bytes compare
    // equal: the result depends on the data alone. Four bytes exceed this record's length.
    auto same = hold(CANLib_NewExtFrame(1, 2, kData, 3));
    auto low = hold(CANLib_NewExtFrame(0, 1, lower, 4));
    auto empty = hold(CANLib_NewEmptyFrame());
    struct Case {
        const char *name;
        const _CANLib_Frame *x, *y;
        // The result 1 has two meanings: the first record's data is greater, or the two cannot be
        // compared. A caller cannot tell these apart. An empty record gives 1 even for a count of
        // 0, where two good frames give 0.
        int n, result;
    } cases[] = {
        {"equal prefix", a.get(), same.get(), 3, 0},
        {"nothing compared", a.get(), low.get(), 0, 0},
        {"first below", low.get(), a.get(), 3, -1},
        {"first above", a.get(), low.get(), 3, 1},
        {"second too short", a.get(), same.get(), 4, 1},
        {"beyond the data", a.get(), a.get(), 9, 1},
        {"negative count", a.get(), a.get(), -1, 1},
        {"empty record", a.get(), empty.get(), 0, 1},
        {"NULL record", nullptr, a.get(), 1, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CANLib_FrameDataCmp(c.x, c.y, c.n), c.result) << c.name;
}

// ---------------------------------------------------------------- timed-message list

std::vector<std::string> contents(const timed_msg *head)
{
    std::vector<std::string> out;
    for (const timed_msg *n = head; n != nullptr; n = n->next) {
        // Each node becomes identifier@interface/period:first data byte, so "200@1/300:1" is
        // identifier 200 on interface 1 every 300 ms with data 1. One byte is enough because the
        // frames in the list test carry one.
        out.push_back(std::to_string(n->frameCopy.frameId) + "@" + std::to_string(n->frameCopy.frameIface) + "/" +
                      std::to_string(n->period_ms) + ":" + std::to_string(n->frameCopy.frameData[0]));
    }
    return out;
}

void free_list(timed_msg *head)
{
    while (head != nullptr) {
        // The link is read before the node is freed, as it lies inside the node.
        timed_msg *next = head->next;
        std::free(head);
        head = next;
    }
}

TEST(TimedList, InsertModifyDelete)
{
    timed_msg *head = nullptr;
    const uint8_t one[1] = {1}, two[1] = {2};
    auto a = hold(CANLib_NewExtFrame(0, 100, one, 1));
    auto b = hold(CANLib_NewExtFrame(0, 200, one, 1));
    auto b_other_iface = hold(CANLib_NewExtFrame(1, 200, one, 1));
    auto b_new_data = hold(CANLib_NewExtFrame(0, 200, two, 1));

    // Deleting something that is not listed counts as success, but modifying it is an error.
    EXPECT_EQ(delete_msg(&head, a.get()), 0);  // empty list: nothing to do
    EXPECT_EQ(modify_msg(head, a.get()), -1);  // empty list: no match

    EXPECT_EQ(insert_msg(&head, a.get(), 100), 0);
    EXPECT_EQ(insert_msg(&head, b.get(), 200), 0);
    EXPECT_EQ(insert_msg(&head, b_other_iface.get(), 300), 0);
    // New nodes go to the front, so the list reads newest first. Identifier 200 appears twice
    // because the interface is part of the key.
    EXPECT_EQ(contents(head), (std::vector<std::string>{"200@1/300:1", "200@0/200:1", "100@0/100:1"}));

    // Same identifier and interface: refused, list unchanged.
    EXPECT_EQ(insert_msg(&head, b_new_data.get(), 999), -1);
    EXPECT_EQ(contents(head), (std::vector<std::string>{"200@1/300:1", "200@0/200:1", "100@0/100:1"}));

    // Modify replaces the frame, keeps the period.
    EXPECT_EQ(modify_msg(head, b_new_data.get()), 0);
    EXPECT_EQ(contents(head), (std::vector<std::string>{"200@1/300:1", "200@0/200:2", "100@0/100:1"}));

    // This frame still carries data 1 while the listed one now carries 2: deletion matches on
    // identifier and interface, not on data. The entry for interface 1 stays.
    EXPECT_EQ(delete_msg(&head, b.get()), 0);
    EXPECT_EQ(contents(head), (std::vector<std::string>{"200@1/300:1", "100@0/100:1"}));
    EXPECT_EQ(delete_msg(&head, b.get()), 0);  // no longer listed
    EXPECT_EQ(contents(head), (std::vector<std::string>{"200@1/300:1", "100@0/100:1"}));

    EXPECT_EQ(insert_msg(&head, nullptr, 1), -1);
    EXPECT_EQ(modify_msg(head, nullptr), -1);
    // A null frame is an error even for deletion, which tolerates a frame that is not listed.
    EXPECT_EQ(delete_msg(&head, nullptr), -1);
    free_list(head);
}

// ---------------------------------------------------------------- dump

TEST(FrameDump, OneLinePerFrameOnStandardError)
{
    const uint8_t data[8] = {0xAB, 0x01, 0, 0, 0, 0, 0, 0};
    auto std_frame = hold(CANLib_NewStdFrame(1, 0x12, data, 2));
    auto ext_rtr = hold(CANLib_NewRTRExtFrame(0, 0x18FFA0C8, kData, 8));
    // The values 4 and 77 come out in decimal as the error id and error data, unlike the
    // hexadecimal identifiers and data bytes of ordinary frames.
    auto error = hold(CANLib_NewFrame(2, CANLib_TypeError, 4, 77, data, 0));
    struct Case {
        const _CANLib_Frame *frame;
        // For ordinary frames all eight data bytes are printed whatever the length: the two-byte
        // frame shows AB, 1 and six zeros, followed by len: 2.
        const char *line;
    } cases[] = {
        {std_frame.get(), "S  ID 0x12: AB  1  0  0  0  0  0  0 (len: 2, iface: 1)\n"},
        {ext_rtr.get(), "E R ID 0x18FFA0C8: AB  1  2  3  4  5  6  7 (len: 8, iface: 0)\n"},
        {error.get(), "Error id: 4, Error data: 77, iface: 2\n"},
        {nullptr, ""},
    };
    for (const auto &c : cases) {
        // Capturing anew for each case keeps one frame's output from hiding in another's, and
        // shows that a null frame prints nothing.
        testing::internal::CaptureStderr();
        print_CANLib_Message(c.frame);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

}  // namespace
