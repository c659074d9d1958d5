// camctlprobe on the simulated board's camera control output: its command
// line, its menu, the output's state and its change events.
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "devtest.h"

using simboard::Board;
using simboard::RunOptions;
using namespace devtest;

namespace {

const char kMenu[] = "\nYou're in the main menu.\nType 'h' for available commands.\n> ";
const char kUsage[] = "Please specify device to test.\ne.g. camctlprobe /dev/cco0\n\n";
const char kQuit[] = "\nTerminating!\n\n";

// A board with the output at /dev/cco0, in the state given (as the board
// keeps it), and the settings lines given.
Board cco_board(const std::string &settings = "", const std::string &state = "")
{
    Board b;
    write_board_file(b, "cco.conf", "device /dev/cco0\n" + settings);
    if (!state.empty()) {
        ::mkdir((b.dir() + "/cco").c_str(), 0755);
        write_board_file(b, "cco/cco0", state + "\n");
    }
    return b;
}

simboard::Result camctl(const Board &b, const std::string &keys)
{
    return b.run({program("camctlprobe"), "/dev/cco0"}, keys);
}

TEST(CamCtlProbe, WithoutAUsableDeviceShowsHowToCallItAndEnds255)
{
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string settings;
    } cases[] = {
        {"no argument", {}, ""},
        {"no such device", {"/dev/cco7"}, ""},
        {"device fails to open", {"/dev/cco0"}, "fail open ENODEV\n"},
    };
    for (const auto &c : cases) {
        Board b = cco_board(c.settings);
        std::vector<std::string> argv = {program("camctlprobe")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = b.run(argv, "q\n");
        EXPECT_EQ(r.status, 255) << c.what;
        EXPECT_EQ(r.out, kUsage) << c.what;
    }
}

TEST(CamCtlProbe, SwitchOnThenGetShowsOn)
{
    Board b = cco_board();
    auto r = camctl(b, "1\ng\nq\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kMenu) + "\n" + kMenu + "\ncurrent state: on\n" + kMenu + kQuit);
    EXPECT_TRUE(in_order(b.log(), {"cco: open /dev/cco0 as descriptor ", ", state 0", "cco: /dev/cco0 write 1",
                                   "cco: /dev/cco0 switched on", "cco: close /dev/cco0"}))
        << b.log();
    // The output keeps its state on the board.
    EXPECT_EQ(read_board_file(b, "cco/cco0"), "1\n");
}

TEST(CamCtlProbe, MenuCommands)
{
    const std::string help =
        "h  - print help screen\ng  - get current output state\n1  - switch output on\n"
        "0  - switch output off\ne  - test event signaling\nq  - quit this program\n";
    struct Case {
        const char *what;
        std::string state;  // the output's state before
        std::string keys;
        std::vector<std::string> replies;  // after each menu, in order
        int menus;
    } cases[] = {
        {"switch off", "1", "0\ng\nq\n", {"\n", "\ncurrent state: off\n"}, 3},
        {"state read as it stands", "1", "g\nq\n", {"\ncurrent state: on\n"}, 2},
        {"a state the driver never reports", "2", "g\nq\n", {"\ncurrent state: unknown (error)\n"}, 2},
        {"help", "", "h\nq\n", {"\n" + help}, 2},
        {"unknown key", "", "x\nq\n", {"\ninvalid command\n"}, 2},
        // The rest of a line is dropped, not run as keys.
        {"one command a line", "", "1 g\nq\n", {"\n"}, 2},
        {"long words", "", "gq1 hello q\nh\nq\n", {"\ncurrent state: off\n", "\n" + help}, 3},
        {"blanks and empty lines before a key", "", "  \n\t1\n\n   g  q\nq\n", {"\n", "\ncurrent state: on\n"}, 3},
        // The end of the input quits.
        {"end of input", "", "1", {"\n"}, 2},
        {"nothing typed", "", "", {}, 1},
    };
    for (const auto &c : cases) {
        Board b = cco_board("", c.state);
        auto r = camctl(b, c.keys);
        EXPECT_EQ(r.status, 0) << c.what;
        std::string expected;
        for (const auto &reply : c.replies)
            expected += kMenu + reply;
        expected += kMenu;
        expected += kQuit;
        EXPECT_EQ(r.out, expected) << c.what;
        EXPECT_EQ(count(r.out, "You're in the main menu."), static_cast<size_t>(c.menus)) << c.what;
        EXPECT_NE(b.log().find("cco: close /dev/cco0"), std::string::npos) << c.what;
    }
}

TEST(CamCtlProbe, FailedRequestsAreReportedAndTheMenuGoesOn)
{
    struct Case {
        const char *what;
        std::string settings;
        std::string keys;
        std::string reply;
    } cases[] = {
        {"write", "fail write EIO\n", "1\nq\n", "\nwrite operation returned error!\n"},
        {"read", "fail read EIO\n", "g\nq\n", "\nread operation returned error!\n"},
        {"switching off before the events", "fail write EIO\n", "e\nq\n",
         "\nWait for 10 signals to receive\n<Ctrl>+<C> to kill\nwrite operation returned error!\n"},
        {"waiting for events", "fail wait EIO\n", "e\nq\n",
         "\nWait for 10 signals to receive\n<Ctrl>+<C> to kill\n" + repeat("ioctl operation returned error!\n", 10)},
    };
    for (const auto &c : cases) {
        Board b = cco_board(c.settings);
        auto r = camctl(b, c.keys);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.out, kMenu + c.reply + kMenu + kQuit) << c.what;
    }
}

TEST(CamCtlProbe, EventTestCountsTenChangesMadeOncePerSecond)
{
    Board b = cco_board("", "1");
    auto p = b.spawn({program("camctlprobe"), "/dev/cco0"}, own_pid_namespace());
    // The prompt shows while the program waits for its key.
    ASSERT_TRUE(p->expect(kMenu)) << p->out();
    p->send("e\n");
    ASSERT_TRUE(p->expect(std::string("state=off\n") + kMenu)) << p->out();
    EXPECT_NE(p->out().find("event 10 received"), std::string::npos) << p->out();
    p->send("q\n");
    p->close_input();
    EXPECT_EQ(p->wait(), 0);
    std::string events;
    for (int n = 1; n <= 10; ++n)
        events += "event " + std::to_string(n) + " received: event=change, state=" + (n % 2 ? "on" : "off") + "\n";
    EXPECT_EQ(p->out(), kMenu + std::string("\nWait for 10 signals to receive\n<Ctrl>+<C> to kill\n") + events +
                            kMenu + kQuit);
    // Switched off first, then on and off by the writer.
    std::vector<std::string> log = {"cco: /dev/cco0 write 0", "cco: /dev/cco0 switched off"};
    for (int n = 1; n <= 10; ++n) {
        log.push_back("cco: /dev/cco0 wait");
        log.push_back(std::string("cco: /dev/cco0 event changed, state ") + (n % 2 ? "on" : "off"));
    }
    EXPECT_TRUE(in_order(b.log(), log)) << b.log();
}

TEST(CamCtlProbe, DeviceOpenedAsDescriptorZeroRunsTheMenu)
{
    // Standard input closed: the device gets descriptor 0 and is a usable
    // device. The menu's standard input is then that descriptor; the C
    // library reads it past the stand-in (its own reads are internal) and
    // finds the empty file under it, so the menu ends as at the end of input.
    Board b = cco_board();
    RunOptions bare = own_pid_namespace();
    bare.preload = false;
    auto r = b.run({"sh", "-c", "exec env LD_PRELOAD=\"$0\" \"$@\" 0<&-", preload_list(), program("camctlprobe"),
                    "/dev/cco0"},
                   "", bare);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kMenu) + kQuit);
    EXPECT_TRUE(in_order(b.log(), {"cco: open /dev/cco0 as descriptor 0,", "cco: close /dev/cco0"})) << b.log();
}

}  // namespace
