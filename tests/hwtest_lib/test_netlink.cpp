// Generic-netlink events on the simulated board: the drivers' families are
// played by the stand-in, everything else goes to the real kernel.
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "board.h"
#include "board_files.h"

namespace {

using simboard::Board;
using simboard::Process;

std::string probe() { return std::getenv("HWLIB_PROBE"); }

const char kFamilies[] =
    "family ANALOG 0x20 analog_event 9\n"
    "family KV_DI 0x22 kv_di_event 11\n"
    "family KV_DO 0x23 kv_do_event 12 kv_do_other 13\n"
    "family NOGROUP 0x24\n";

// A program listening to one family's events through the library.
class Listener {
public:
    Listener(const Board &b, const std::string &family) : board_(b), p_(b.spawn({probe(), "netlink", family}))
    {
        connected_ = p_->expect("connect rc=0") && b.wait_log("netlink: join " + family + " group");
    }
    ~Listener()
    {
        p_->send("quit\n");
        p_->close_input();
        EXPECT_EQ(p_->wait(), 0) << p_->err();
    }
    bool connected() const { return connected_; }
    std::string output() const { return p_->out(); }

    // Raises an event (or another message) and waits until it is queued
    // on the program's socket.
    bool raise(const std::string &line)
    {
        ++messages_;
        return netlink_request(board_, line) &&
               board_.wait_log("netlink: message " + std::to_string(messages_) + ": ");
    }

    // One event_if_waitevent call with destinations ("v4 t8 ..."); returns
    // its line: "rc=R BYTES...".
    std::string wait(const std::string &dests, unsigned timeout_us = 100000)
    {
        int call = ++calls_;
        p_->send("wait " + std::to_string(timeout_us) + " " + dests + "\n");
        if (!p_->expect("done#" + std::to_string(call) + "\n"))
            return "no answer";
        std::string out = p_->out();
        std::string mark = "wait#" + std::to_string(call) + " ";
        size_t at = out.find(mark) + mark.size();
        return out.substr(at, out.find('\n', at) - at);
    }

private:
    const Board &board_;
    std::unique_ptr<Process> p_;
    bool connected_ = false;
    int messages_ = 0;
    int calls_ = 0;
};

Board netlink_board()
{
    Board b;
    write_board_file(b, "netlink.conf", kFamilies);
    return b;
}

TEST(Netlink, ConnectFindsTheFamilyAndItsFirstGroup)
{
    Board b = netlink_board();
    struct Case {
        const char *family;
        const char *line;
    } cases[] = {
        {"KV_DI", "connect rc=0 family_id=34 group='kv_di_event' group_id=11\n"},
        {"KV_DO", "connect rc=0 family_id=35 group='kv_do_event' group_id=12\n"},
        {"ANALOG", "connect rc=0 family_id=32 group='analog_event' group_id=9\n"},
    };
    for (const auto &c : cases) {
        auto r = b.run({probe(), "netlink", c.family}, "quit\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.line);
    }
    EXPECT_NE(b.log().find("netlink: join KV_DO group 12"), std::string::npos) << b.log();
    EXPECT_EQ(b.log().find("group 13"), std::string::npos) << b.log();
}

TEST(Netlink, ConnectFailsForFamiliesWithoutEventGroup)
{
    Board b = netlink_board();
    // Unknown here: the real kernel's controller answers with an error.
    for (const char *family : {"NOSUCH", "NOGROUP", "KV_DI_FAMILY_LONG"}) {
        auto r = b.run({probe(), "netlink", family}, "quit\n");
        EXPECT_EQ(r.status, 1) << family;
        EXPECT_EQ(r.out.rfind("Retrieving family and multicast ID from driver failed with error ", 0), 0U)
            << family << ": " << r.out;
        EXPECT_NE(r.out.find("\nconnect rc=-1 family_id=-1 "), std::string::npos) << family << ": " << r.out;
    }
    EXPECT_NE(b.log().find("netlink: look-up of NOSUCH passed to the kernel"), std::string::npos) << b.log();
    EXPECT_NE(b.log().find("netlink: look-up of NOGROUP: family 36"), std::string::npos) << b.log();
}

TEST(Netlink, OtherFamiliesReachTheRealKernel)
{
    // The kernel's own controller family, looked up through the stand-in and
    // without it, answers alike.
    Board b = netlink_board();
    simboard::RunOptions bare;
    bare.preload = false;
    for (const auto &opts : {simboard::RunOptions(), bare}) {
        auto r = b.run({probe(), "netlink", "nlctrl"}, "quit\n", opts);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "connect rc=0 family_id=16 group='notify' group_id=16\n");
    }
    // A board without the drivers' families.
    Board plain;
    auto r = plain.run({probe(), "netlink", "KV_DI"}, "quit\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Retrieving family and multicast ID from driver failed"), std::string::npos) << r.out;
}

TEST(Netlink, EventsOfTheAwaitedShapeAreCopiedOthersDropped)
{
    Board b = netlink_board();
    Listener l(b, "KV_DI");
    ASSERT_TRUE(l.connected()) << l.output() << b.log();
    const std::string untouched = "rc=0 eeeeeeee ee eeeeeeee";
    const std::string big(600, 'a');  // 300 bytes of payload
    struct Case {
        std::string event;  // raised before the wait, or nothing
        std::string dests;
        std::string result;
    } cases[] = {
        {"event KV_DI 1 u32:3 u8:1 u32:1", "v4 v1 v4", "rc=1 03000000 01 01000000"},
        {"", "v4 v1 v4", untouched},  // nothing within the time-out
        {"event via=KV_DI KV_DO 1 u32:3 u8:1 u32:1", "v4 v1 v4", untouched},
        {"event KV_DI 2 u32:3 u8:1 u32:1", "v4 v1 v4", untouched},
        {"event KV_DI 1 u32:3 u8:1", "v4 v1 v4", untouched},
        {"event KV_DI 1 u32:3 u8:1 u32:1 u32:2", "v4 v1 v4", untouched},
        {"event KV_DI 1 u32:3 len:0 u32:1", "v4 v1 v4", untouched},
        {"event KV_DI 1 u32:3 u8:1 len:200", "v4 v1 v4", untouched},
        {"event from=4242 KV_DI 1 u32:3 u8:1 u32:1", "v4 v1 v4", untouched},
        {"event KV_DI 1 u32:3 bytes:" + big + " u32:1", "v4 v1 v4", untouched},
        {"raw 10000000", "v4 v1 v4", untouched},
        // Payloads larger than their destination are cut at its end.
        {"event KV_DI 1 u32:7 u32:0x01020304 u64:9", "v4 v1 v4", "rc=1 07000000 04 09000000"},
        {"event KV_DI 1 str:abcdefghijklmnopqrstuvwxyz u8:1 u32:5", "t8 v1 v4", "rc=1 6162636465666700 01 05000000"},
        // Smaller payloads fill only their own bytes.
        {"event KV_DI 1 str:ain0 u8:6 u8:5", "t8 v1 v4", "rc=1 61696e300000eeee 06 05eeeeee"},
        {"event KV_DI 1 bytes:616263 u8:6 u8:5", "t4 v1 v4", "rc=1 61626300 06 05eeeeee"},
        // The speaker's five attributes.
        {"event KV_DI 1 u32:0 u8:7 s32:-1 u32:440 u32:50", "v4 v1 v4 v4 v4",
         "rc=1 00000000 07 ffffffff b8010000 32000000"},
    };
    for (const auto &c : cases) {
        if (!c.event.empty()) {
            ASSERT_TRUE(l.raise(c.event)) << c.event << "\n" << b.log();
        }
        EXPECT_EQ(l.wait(c.dests), c.result) << c.event;
    }
}

TEST(Netlink, QueuedEventsComeOneAfterTheOther)
{
    Board b = netlink_board();
    Listener l(b, "ANALOG");
    ASSERT_TRUE(l.connected()) << l.output() << b.log();
    ASSERT_TRUE(l.raise("event ANALOG 1 str:ain0 u8:1 s32:100"));
    ASSERT_TRUE(l.raise("event ANALOG 1 str:ain1 u8:4 s32:-20"));
    EXPECT_EQ(l.wait("t8 v1 v4"), "rc=1 61696e300000eeee 01 64000000");
    EXPECT_EQ(l.wait("t8 v1 v4"), "rc=1 61696e310000eeee 04 ecffffff");
    EXPECT_EQ(l.wait("t8 v1 v4"), "rc=0 eeeeeeeeeeeeeeee ee eeeeeeee");
    // Events of a group the program did not join never reach it.
    ASSERT_TRUE(l.raise("event KV_DI 1 str:ain2 u8:1 s32:1"));
    EXPECT_NE(b.log().find("netlink: message 3: event KV_DI cmd 1 (48 bytes) to 0 socket(s)"), std::string::npos)
        << b.log();
}

}  // namespace
