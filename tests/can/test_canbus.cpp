// The board's CAN bus between programs: the operator side (QCanTap, in
// tapmon) and the simulated implement as two programs on one board, each
// in its own sandbox, and what the bus leaves behind.
#include "board.h"

#include <csignal>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

using simboard::Board;
using simboard::Process;

Board terminal_board() { return Board(simboard::fixture("platform/boards/terminal")); }

// The helper programs of these tests (tapmon, canspeed).
std::string program(const char *name) { return std::string(std::getenv("CAN_TEST_PROGRAMS")) + "/" + name; }
std::string tapmon() { return program("tapmon"); }

// A program on the board in a pid namespace of its own (so that it never
// outlives its board's first process), ended with SIGTERM.
struct OnBoard {
    OnBoard(const Board &b, const std::vector<std::string> &argv)
    {
        simboard::RunOptions opts;
        opts.pidns = true;
        process = b.spawn(argv, opts);
    }
    ~OnBoard()
    {
        if (process->running()) {
            process->signal(SIGTERM);
            process->wait();
        }
    }
    Process *operator->() { return process.get(); }
    std::unique_ptr<Process> process;
};

bool command(OnBoard &p, const std::string &line)
{
    p->send(line + "\n");
    return p->expect("ok: " + line);
}

// The lines of the text from the last occurrence of `first` on.
std::vector<std::string> lines_from(const std::string &text, const std::string &first)
{
    std::vector<std::string> out;
    auto at = text.rfind(first);
    if (at == std::string::npos)
        return out;
    std::istringstream in(text.substr(at));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Processes that have a file of the board's bus open.
std::vector<std::string> bus_users(const std::string &board)
{
    std::vector<std::string> users;
    const std::string bus = board + "/can/";
    DIR *proc = opendir("/proc");
    while (dirent *p = proc ? readdir(proc) : nullptr) {
        if (p->d_name[0] < '0' || p->d_name[0] > '9')
            continue;
        std::string fds = std::string("/proc/") + p->d_name + "/fd";
        DIR *d = opendir(fds.c_str());
        while (dirent *f = d ? readdir(d) : nullptr) {
            char target[4096];
            ssize_t n = readlink((fds + "/" + f->d_name).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(bus, 0) == 0)
                users.push_back(p->d_name);
        }
        if (d)
            closedir(d);
    }
    if (proc)
        closedir(proc);
    return users;
}

TEST(CanBus, TheOperatorSideAndTheImplementTalkOnOneBoard)
{
    Board b = terminal_board();
    OnBoard implement(b, {"simimplement"});
    ASSERT_TRUE(implement->expect("simimplement: running on can0"));
    OnBoard tap(b, {tapmon()});
    ASSERT_TRUE(tap->expect("openPortSuccess()")) << tap->err();
    // The implement's messages arrive decoded.
    EXPECT_TRUE(tap->expect("signalRxHoursCounterMsg()"));
    EXPECT_TRUE(tap->expect("signalRxDM1_error(0,0)"));

    // One ImplementControl frame of the test's choosing, from the implement
    // process, follows its whole road to the GUI thread in order.
    ASSERT_TRUE(command(implement, "stop ImplementControl"));
    ASSERT_TRUE(command(implement, "inject 18FFA082#E439200334121BC4"));
    ASSERT_TRUE(tap->expect("signalRxSpeedLed(7,3)\nhasData()\n"));
    // (The last ImplementControl decoded: the implement's own ones stopped before.)
    auto block = lines_from(tap->out(), "signalRxImplementControlMsg()\n");
    block.resize(std::min<size_t>(block.size(), 18));
    EXPECT_EQ(block, (std::vector<std::string>{
                         "signalRxImplementControlMsg()", "signalRxMixEnable(0)", "signalRxMixOn(1)",
                         "signalRxSprayOnAndReady(1,3)", "signalRxSprayEnable(2)", "signalRxSprayWarnLow(2)",
                         "signalRxSprayWarnHigh(3)", "signalRxTargetRatio(800)", "signalRxActualRatio(4660)",
                         "signalRxSpeedLed(0,3)", "signalRxSpeedLed(1,2)", "signalRxSpeedLed(2,1)",
                         "signalRxSpeedLed(3,0)", "signalRxSpeedLed(4,0)", "signalRxSpeedLed(5,1)",
                         "signalRxSpeedLed(6,0)", "signalRxSpeedLed(7,3)", "hasData()"}));

    // A trouble code raised in the implement reaches the decoder.
    ASSERT_TRUE(command(implement, "dm1 520251 3"));
    EXPECT_TRUE(tap->expect("signalRxDM1_error(520251,3)"));

    // The terminal's command reaches the implement.
    tap->send("tx ImplementControl tamburoCmd=1 additivoCmd=1 portataDesiderata=800\n");
    EXPECT_TRUE(tap->expect("tx ImplementControl -> 0"));
    EXPECT_TRUE(implement->expect("terminal: drum=1 additive=1 rate=800 clear=0"));
    tap->send("tx Calibration1 calibrationReq=1\n");
    EXPECT_TRUE(tap->expect("tx Calibration1 -> 0"));
    EXPECT_TRUE(implement->expect("calibration started"));

    tap->send("quit\n");
    EXPECT_EQ(tap->wait(), 0);
    EXPECT_TRUE(command(implement, "quit"));
    EXPECT_EQ(implement->wait(), 0);
    // Nothing runs for the bus once its last user has gone.
    EXPECT_TRUE(bus_users(b.dir()).empty());
}

TEST(CanBus, TheBusOutlivesItsFirstUserAndTakesBackWhatAKilledOneHeld)
{
    Board b = terminal_board();
    auto first = std::make_unique<OnBoard>(b, std::vector<std::string>{"simimplement"});
    ASSERT_TRUE((*first)->expect("simimplement: running on can0"));
    OnBoard tap(b, {tapmon()});
    ASSERT_TRUE(tap->expect("openPortSuccess()"));
    ASSERT_TRUE(command(*first, "dm1 1111 1"));
    EXPECT_TRUE(tap->expect("signalRxDM1_error(1111,1)"));

    // The first user is killed outright: its socket is never closed.
    (*first)->signal(SIGKILL);
    EXPECT_EQ((*first)->wait(), 128 + SIGKILL);
    first.reset();

    OnBoard second(b, {"simimplement"});
    ASSERT_TRUE(second->expect("simimplement: running on can0"));
    EXPECT_TRUE(b.wait_log("can: slot 0 taken back from a node that is gone")) << b.log();
    ASSERT_TRUE(command(second, "dm1 2222 2"));
    EXPECT_TRUE(tap->expect("signalRxDM1_error(2222,2)"));
}

// A controller that refuses the bit rate (its driver fails the write): the
// interface still goes down and up again, and the failure is reported.
TEST(CanBus, ARefusedBitRateIsReportedAsAFailure)
{
    Board b(simboard::fixture("tests/can/fixtures/refusing-controller"));
    const std::string canspeed = program("canspeed");
    struct Case {
        const char *iface, *result;
    } cases[] = {{"0", "libcand_set_speed: -1\n"}, {"1", "libcand_set_speed: 0\n"}, {"2", "libcand_set_speed: -1\n"}};
    for (const auto &c : cases) {
        auto r = b.run({canspeed, c.iface, "250"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.result) << c.iface;
        std::string n = c.iface;
        EXPECT_NE(b.log().find("cmd: ifconfig can" + n + " down\ncmd: ifconfig can" + n + " up\n"), std::string::npos)
            << b.log();
    }
    EXPECT_EQ(b.read_file("/sys/devices/platform/FlexCAN.1/bitrate"), "250000\n");
}

}  // namespace
