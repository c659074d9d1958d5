// The implement protocol's decoder, fed frame records directly, and the
// transmit side before the bring-up. (Frames over the bus: test_canlib.)
#include "QCanTap.h"
#include "libcan_daemons.h"
#include "tap_recorder.h"

#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace {

// Each pair of hex digits becomes one byte, so "D204" gives D2 04. A trailing odd digit is dropped
// by the loop condition, an empty string gives an empty vector, and a pair that does not start
// with a hex digit makes std::stoul throw.
std::vector<uint8_t> bytes(const std::string &hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The lines are read as soon as CanRxAnalisys returns, so the recorder has to be connected with
// Qt::DirectConnection; a queued connection would deliver after the comparison. Clearing first
// keeps the signals of one frame out of the next result.
QStringList decode(QCanTap &tap, TapRecorder &rec, _CANLib_Frame *frame)
{
    rec.clear();
    tap.CanRxAnalisys(frame);
    return rec.lines();
}

// SkipEmptyParts turns "" into an empty list instead of a list holding one empty string, which is
// what lets a case expect no signal at all. A space separates signals, so the arguments inside the
// parentheses must be written without spaces.
QStringList split(const char *lines) { return QString(lines).split(' ', Qt::SkipEmptyParts); }

// The expected lists fix the order of the signals as well as their values. Multi-byte values are
// little-endian: 20 03 in the first case is 0x0320, or 800. Two-bit fields count from the low end
// of a byte: 1B is 00 01 10 11, so the first four SpeedLed values are 3, 2, 1, 0.
TEST(ImplementProtocol, DecodesEveryMessageInSignalOrder)
{
    QCanTap tap;
    TapRecorder rec(&tap, Qt::DirectConnection);
    // The order of emission need not follow the payload. EngineeringDiagnostic2 carries 64 32 01,
    // yet the last byte is reported first, as signalRxTsSpray(1), then 50, then 100. In
    // Calibration1 the bytes AA BB reach no signal.
    struct Case {
        const char *name;
        // The low byte of an extended identifier is the source address. Messages from 0x82 are
        // decoded, while the same PGN from 0x83 or 0xC8 must produce nothing.
        uint32_t id;
        // A payload may be shorter than the full message: the fields it does not reach are
        // expected as 0, as in the 2-byte ImplementControl. For DM1, bytes 2 and 3 give 0xF03B
        // (61499); byte 4, E3, adds its top three bits (7) as bits 16 to 18, making 520251, and
        // its low five bits give 3. Without byte 4 the result is 61499 and 0.
        const char *data;
        int iface;
        const char *emitted;  // space-separated
    } cases[] = {
        {"ImplementControl", 0x18FFA082, "E43920033412" "1BC4", 0,
         "signalRxImplementControlMsg() signalRxMixEnable(0) signalRxMixOn(1) signalRxSprayOnAndReady(1,3) "
         "signalRxSprayEnable(2) signalRxSprayWarnLow(2) signalRxSprayWarnHigh(3) signalRxTargetRatio(800) "
         "signalRxActualRatio(4660) signalRxSpeedLed(0,3) signalRxSpeedLed(1,2) signalRxSpeedLed(2,1) "
         "signalRxSpeedLed(3,0) signalRxSpeedLed(4,0) signalRxSpeedLed(5,1) signalRxSpeedLed(6,0) "
         "signalRxSpeedLed(7,3)"},
        {"ImplementControl on can3, 2 bytes", 0x18FFA082, "0102", 3,
         "signalRxImplementControlMsg() signalRxMixEnable(1) signalRxMixOn(0) signalRxSprayOnAndReady(2,0) "
         "signalRxSprayEnable(0) signalRxSprayWarnLow(0) signalRxSprayWarnHigh(0) signalRxTargetRatio(0) "
         "signalRxActualRatio(0) signalRxSpeedLed(0,0) signalRxSpeedLed(1,0) signalRxSpeedLed(2,0) "
         "signalRxSpeedLed(3,0) signalRxSpeedLed(4,0) signalRxSpeedLed(5,0) signalRxSpeedLed(6,0) "
         "signalRxSpeedLed(7,0)"},
        {"WorkControl1 all ones", 0x18FFA182, "FFFFFFFFFFFFFFFF", 0,
         "signalRxWorkControl1Msg() signalRxDeletePart(3) signalRxChemPart(16777215) "
         "signalRxDistPart(4294967295)"},
        {"WorkControl2", 0x18FFA282, "C800000010270000", 1,
         "signalRxWorkControl2Msg() signalRxDeleteTotal(2) signalRxChemTotal(50) signalRxDiscTotal(10000)"},
        {"HoursCounter", 0x18FFA382, "39300000FFFFFFFF", 0,
         "signalRxHoursCounterMsg() signalRxTotalHours(12345) signalRxRecyclHours(4294967295)"},
        {"Calibration1", 0x0CFFB082, "1564AABB2C01", 0,
         "signalRxCalibration1Msg() signalRxCalMode(1) signalRxCalBoot(1) signalRxCalComplete(1) "
         "signalRxCalStatus(100) signalRxCalTime(300)"},
        {"Calibration2", 0x18FFB182, "D204", 0, "signalRxCalibration2Msg() signalRxCalValue(1234)"},
        {"LevelTimeout", 0x10FFC082, "243C00", 2,
         "signalRxLevelTimeoutMsg() signalRxLowLSwitch(0) signalRxLowLAlarm(1) signalRxLowLTimeout(2) "
         "signalRxLowLTime(60)"},
        {"SprayWarmSeq", 0x18FFC182, "012C0132", 0,
         "signalRxSprayWarmSeqMsg() signalRxSprayWarmUp(1) signalRxSprayWarmTime(300) signalRxSprayWarmComp(50)"},
        {"EngineeringDiagnostic1", 0x18FFD082, "1000C01214007017", 0,
         "signalRxEngineeringDiagnostic1Msg() signalRxSpeedHz(20) signalRxSpeedMmin(6000) signalRxFLowHz(16) "
         "signalRxFLowLpm(4800)"},
        {"EngineeringDiagnostic2", 0x18FFD182, "643201", 0,
         "signalRxEngineeringDiagnostic2Msg() signalRxTsSpray(1) signalRxSvSpray(50) signalRxSvMix(100)"},
        {"DM1", 0x0CFECA82, "00FF3BF0E301FFFF", 0, "signalRxDM1_error(520251,3)"},
        {"DM1 shorter than 5 bytes", 0x0CFECA82, "00FF3BF0", 0, "signalRxDM1_error(61499,0)"},
        {"same PGN from another source", 0x18FFA083, "E43920033412" "1BC4", 0, ""},
        {"terminal's own ImplementControl", 0x18FFA0C8, "1140200300000000", 0, ""},
        {"standard identifier", 0x082, "E439", 0, ""},
    };
    for (const auto &c : cases) {
        auto data = bytes(c.data);
        // 0x7FF is the largest 11-bit identifier, so anything above it must be built as an
        // extended frame. Of the table only 0x082 takes the standard branch.
        _CANLib_Frame *f = c.id > 0x7FF
                               ? CANLib_NewExtFrame(c.iface, c.id, data.data(), static_cast<uint8_t>(data.size()))
                               : CANLib_NewStdFrame(c.iface, c.id, data.data(), static_cast<uint8_t>(data.size()));
        // A fatal assertion, because a null frame also decodes to nothing and would let the cases
        // that expect no signal pass without testing their identifier.
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(decode(tap, rec, f), split(c.emitted)) << c.name;
        CANLib_DeleteFrame(f);
    }

    // An empty frame and a null pointer are both accepted by the decoder and emit nothing.
    _CANLib_Frame *empty = CANLib_NewEmptyFrame();
    EXPECT_TRUE(decode(tap, rec, empty).isEmpty());
    CANLib_DeleteFrame(empty);
    EXPECT_TRUE(decode(tap, rec, nullptr).isEmpty());
}

// The signals carry qint64 so that a 32-bit counter with its top bit set stays positive; passed
// through a signed 32-bit type, 0x80000000 would arrive as -2147483648.
TEST(ImplementProtocol, DistanceAndHoursAreNeverNegative)
{
    QCanTap tap;
    qint64 dist = 0, disc = 0, total = 0, recycl = 0;
    // A lambda connected without a context object runs directly in the emitting call, so the
    // variables are already set when CanRxAnalisys returns.
    QObject::connect(&tap, &QCanTap::signalRxDistPart, [&](qint64 v) { dist = v; });
    QObject::connect(&tap, &QCanTap::signalRxDiscTotal, [&](qint64 v) { disc = v; });
    QObject::connect(&tap, &QCanTap::signalRxTotalHours, [&](qint64 v) { total = v; });
    QObject::connect(&tap, &QCanTap::signalRxRecyclHours, [&](qint64 v) { recycl = v; });
    // Little-endian, both halves read 0x80000000, so one payload serves the 32-bit fields at byte
    // 0 and at byte 4 in all three messages.
    const uint8_t high[8] = {0, 0, 0, 0x80, 0, 0, 0, 0x80};
    for (uint32_t id : {0x18FFA182u, 0x18FFA282u, 0x18FFA382u}) {
        _CANLib_Frame *f = CANLib_NewExtFrame(0, id, high, 8);
        tap.CanRxAnalisys(f);
        CANLib_DeleteFrame(f);
    }
    EXPECT_EQ(dist, 0x80000000LL);
    EXPECT_EQ(disc, 0x80000000LL);
    EXPECT_EQ(total, 0x80000000LL);
    EXPECT_EQ(recycl, 0x80000000LL);
}

// Before the bring-up has published the transmit socket, every
// transmission is refused at once: the GUI thread never waits for it.
TEST(ImplementProtocol, TransmissionBeforeBringUpFailsAtOnceWithNetworkDown)
{
    QCanTap tap;
    tsTxCanData cmd = {};
    cmd.portataDesiderata = 800;
    using Encoder = int (QCanTap::*)(tsTxCanData);
    // The five encoders share one signature, so a table of member pointers can put them all
    // through the same check.
    const Encoder encoders[] = {&QCanTap::TxCanImplementControlMsg, &QCanTap::TxCanCalibration1Msg,
                                &QCanTap::TxCanSprayWarmSeqMsg, &QCanTap::TxCanWorkCounter1Msg,
                                &QCanTap::TxCanWorkCounter2Msg};
    auto start = std::chrono::steady_clock::now();
    for (Encoder e : encoders) {
        // A successful call need not reset errno, so it is cleared before each call; otherwise
        // ENETDOWN left by the previous one could satisfy the check.
        errno = 0;
        EXPECT_EQ((tap.*e)(cmd), -1);
        EXPECT_EQ(errno, ENETDOWN);
    }
    const uint8_t d[1] = {1};
    _CANLib_Frame *f = CANLib_NewExtFrame(0, 0x18FFA0C8, d, 1);
    for (auto send : {libcand_send_message, libcand_remove_message, libcand_modify_timed_message,
                      libcand_remove_timed_message}) {
        errno = 0;
        EXPECT_EQ(send(f), -1);
        EXPECT_EQ(errno, ENETDOWN);
    }
    // Checked apart from the loop above because this call also takes a period, here a valid one,
    // so that the missing network is the reason for the refusal.
    errno = 0;
    EXPECT_EQ(libcand_add_timed_message(f, 100), -1);
    EXPECT_EQ(errno, ENETDOWN);
    // Nothing is listed for a set-up the kernel never saw.
    EXPECT_EQ(libcand_set_silence(1), 0);
    // Switching silence on and off both succeed without a bring-up, unlike the transmissions.
    // Ending with 0 avoids leaving silence on for tests that run later in the same process.
    EXPECT_EQ(libcand_set_silence(0), 0);
    CANLib_DeleteFrame(f);
    // Generous: "at once" means no wait for a bring-up that never comes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// No bring-up is made here, so a valid frame would be refused with ENETDOWN, as in the test
// before. Getting EINVAL instead shows that the arguments are examined before the state of the
// network.
TEST(ImplementProtocol, TransmitArgumentsAreCheckedFirst)
{
    const uint8_t d[1] = {1};
    // Interfaces 0 to 3 appear in the decoder cases; 4 and -1 lie just outside that range on
    // either side.
    _CANLib_Frame *bad_iface = CANLib_NewExtFrame(4, 0x18FFA0C8, d, 1);
    _CANLib_Frame *negative_iface = CANLib_NewExtFrame(-1, 0x18FFA0C8, d, 1);
    _CANLib_Frame *empty = CANLib_NewEmptyFrame();
    // Used with the periods 0 and -5, so that the period is the only thing wrong in those calls.
    _CANLib_Frame *good = CANLib_NewExtFrame(0, 0x18FFA0C8, d, 1);
    // Each call is made in the loop, so that errno belongs to it.
    struct Call {
        const char *name;
        std::function<int()> call;
    } calls[] = {
        {"send NULL", [] { return libcand_send_message(nullptr); }},
        {"send empty", [&] { return libcand_send_message(empty); }},
        {"send on can4", [&] { return libcand_send_message(bad_iface); }},
        {"send on can-1", [&] { return libcand_send_message(negative_iface); }},
        {"remove NULL", [] { return libcand_remove_message(nullptr); }},
        {"remove empty", [&] { return libcand_remove_message(empty); }},
        {"timed NULL", [] { return libcand_add_timed_message(nullptr, 100); }},
        {"timed empty", [&] { return libcand_add_timed_message(empty, 100); }},
        {"timed period 0", [&] { return libcand_add_timed_message(good, 0); }},
        {"timed period -5", [&] { return libcand_add_timed_message(good, -5); }},
        {"modify NULL", [] { return libcand_modify_timed_message(nullptr); }},
        {"modify empty", [&] { return libcand_modify_timed_message(empty); }},
        {"end timed NULL", [] { return libcand_remove_timed_message(nullptr); }},
        {"end timed empty", [&] { return libcand_remove_timed_message(empty); }},
    };
    for (const auto &c : calls) {
        errno = 0;
        EXPECT_EQ(c.call(), -1) << c.name;
        EXPECT_EQ(errno, EINVAL) << c.name;
    }
    // The lambdas hold these pointers by reference, so the frames may be deleted only after the
    // loop has made its last call.
    for (auto *f : {bad_iface, negative_iface, empty, good})
        CANLib_DeleteFrame(f);
}

TEST(ImplementProtocol, QueueCallsOnBadInput)
{
    _CANLib_Frame *f = CANLib_NewEmptyFrame();
    // A new queue starts disabled, with -1 as its socket. Without a given range it spans every
    // 29-bit identifier, 0 to 0x1FFFFFFF, and leaves range_enabled at 0.
    libcand_recv_queue *disabled = libcand_new_recv_queue();
    ASSERT_NE(disabled, nullptr);
    EXPECT_EQ(disabled->sock_fd, -1);
    EXPECT_EQ(disabled->id_min, 0u);
    EXPECT_EQ(disabled->id_max, 0x1FFFFFFFu);
    EXPECT_EQ(disabled->range_enabled, 0);
    libcand_recv_queue *range = libcand_new_recv_queue_range(0x100, 0x200);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->sock_fd, -1);
    EXPECT_EQ(range->range_enabled, 1);

    struct Call {
        const char *name;
        std::function<int()> call;
    } calls[] = {
        {"recv NULL queue", [&] { return libcand_recv_message(nullptr, f, 0); }},
        {"recv disabled queue", [&] { return libcand_recv_message(disabled, f, 0); }},
        {"recv disabled queue, no wait limit", [&] { return libcand_recv_message(disabled, f, -1); }},
        {"enable NULL", [] { return libcand_enable_recv_queue(nullptr); }},
        {"disable NULL", [] { return libcand_disable_recv_queue(nullptr); }},
        {"flush NULL", [] { return libcand_flush_recv_queue(nullptr); }},
    };
    // The case with timeout -1 matters most: a disabled queue has to be refused before any waiting
    // starts, or the test would hang instead of failing.
    for (const auto &c : calls) {
        errno = 0;
        EXPECT_EQ(c.call(), -1) << c.name;
        EXPECT_EQ(errno, EINVAL) << c.name;
    }
    // Disabling a queue that is already disabled counts as success, whereas a null queue is an
    // error.
    EXPECT_EQ(libcand_disable_recv_queue(disabled), 0);
    EXPECT_EQ(libcand_stats_recv_queue_discarded(disabled), -1);
    EXPECT_EQ(libcand_set_error_notification(), -1);
    EXPECT_EQ(libcand_reset_error_notification(), 0);
    // Closing a null queue must be harmless. The two real queues belong to the caller and are
    // closed here, although they were never enabled.
    libcand_close_recv_queue(nullptr);
    libcand_close_recv_queue(disabled);
    libcand_close_recv_queue(range);
    CANLib_DeleteFrame(f);
}

TEST(ImplementProtocol, UnusedMembersOfTheTap)
{
    QCanTap tap;
    EXPECT_EQ(tap.bytesAvailable(), 0);
    QByteArray data("x");
    EXPECT_EQ(tap.writeBuffer(&data), -1);
    // The frame starts out with two data bytes, so finding it empty afterwards proves that
    // getCanMsg overwrote it and did not just leave it alone.
    _CANLib_Frame *f = CANLib_NewExtFrame(1, 5, reinterpret_cast<const uint8_t *>("ab"), 2);
    tap.getCanMsg(f);  // nothing received yet: the empty record
    EXPECT_EQ(CANLib_FrameIsEmpty(f), 1);
    // A null destination has to be tolerated; there is no result to check, only that the call
    // returns.
    tap.getCanMsg(nullptr);
    CANLib_DeleteFrame(f);
}

}  // namespace
