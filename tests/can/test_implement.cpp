// The simulated implement controller on the board, driven as tests and
// users drive it: its command stream on standard input, the terminal's
// messages on the bus.
#include "terminal_peer.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using simboard::Board;
using Clock = std::chrono::steady_clock;

Board terminal_board() { return Board(simboard::fixture("platform/boards/terminal")); }

long long ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// The implement on the board, in a pid namespace of its own so that it
// never outlives its board's first process; ended with SIGTERM.
struct Implement {
    explicit Implement(const Board &b, std::vector<std::string> args = {})
    {
        args.insert(args.begin(), "simimplement");
        simboard::RunOptions opts;
        opts.pidns = true;
        process = b.spawn(args, opts);
        running = process->expect("simimplement: running on can0");
    }
    ~Implement()
    {
        if (process->running()) {
            process->signal(SIGTERM);
            process->wait();
        }
    }
    // Sends a command and waits for its answer.
    bool command(const std::string &line)
    {
        process->send(line + "\n");
        return process->expect("ok: " + line);
    }
    // Waits for a line of its output while the terminal goes on talking.
    bool says(TerminalPeer &terminal, const std::string &text)
    {
        return terminal.until([&] { return process->out().find(text) != std::string::npos; });
    }
    std::unique_ptr<simboard::Process> process;
    bool running = false;
};

TEST(SimImplement, SendsTheElevenMessagesAtTheirCadence)
{
    Board b = terminal_board();
    TerminalPeer terminal(b.dir());
    Implement implement(b);
    ASSERT_TRUE(implement.running) << implement.process->err();
    terminal.run_for(500);
    terminal.arrivals.clear();
    terminal.run_for(3000);

    struct Case {
        const char *name;
        canid_t id;
        int period_ms;
    } cases[] = {
        {"ImplementControl", 0x98FFA082, 100}, {"WorkControl1", 0x98FFA182, 200},
        {"WorkControl2", 0x98FFA282, 500},     {"HoursCounter", 0x98FFA382, 1000},
        {"Calibration1", 0x8CFFB082, 200},     {"Calibration2", 0x98FFB182, 500},
        {"LevelTimeout", 0x90FFC082, 500},     {"SprayWarmSeq", 0x98FFC182, 200},
        {"EngineeringDiagnostic1", 0x98FFD082, 200}, {"EngineeringDiagnostic2", 0x98FFD182, 500},
        {"DM1", 0x8CFECA82, 1000},
    };
    for (const auto &c : cases) {
        const auto &times = terminal.arrivals[c.id];
        double expected = 3000.0 / c.period_ms;
        EXPECT_GE(times.size(), expected * 0.6 - 1) << c.name;
        EXPECT_LE(times.size(), expected * 1.4 + 1) << c.name;
        // Always well inside the terminal's 2000 ms reception time-out.
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_LT(ms(times[i] - times[i - 1]), 1900) << c.name;
    }
    EXPECT_EQ(terminal.arrivals.size(), 11u);
    for (int iface : terminal.interfaces)
        EXPECT_EQ(iface, 0);
    for (const auto &f : terminal.frames)
        EXPECT_EQ(f.can_dlc, 8);
    // No trouble code while all is well; the counters of a used machine.
    EXPECT_EQ(terminal.last("signalRxDM1_error"), "0,0");
    EXPECT_GT(terminal.value("signalRxTotalHours"), 0);
    EXPECT_GT(terminal.value("signalRxDiscTotal"), 0);
}

TEST(SimImplement, AWorkingSprayerFollowsTheTerminal)
{
    Board b = terminal_board();
    TerminalPeer terminal(b.dir());
    Implement implement(b);
    ASSERT_TRUE(implement.running);
    ASSERT_TRUE(terminal.until([&] { return terminal.has("signalRxMixOn"); }));
    EXPECT_EQ(terminal.value("signalRxMixOn"), 0);
    EXPECT_EQ(terminal.last("signalRxSprayOnAndReady"), "0,0");
    EXPECT_EQ(terminal.value("signalRxMixEnable"), 1);
    EXPECT_EQ(terminal.value("signalRxSprayEnable"), 1);

    terminal.talking = true;
    terminal.words.tamburoCmd = 1;
    terminal.words.additivoCmd = 1;
    terminal.words.portataDesiderata = 800;
    EXPECT_TRUE(implement.says(terminal, "terminal: drum=1 additive=1 rate=800 clear=0"));
    // Spraying on at once, ready once primed; the drum follows.
    ASSERT_TRUE(terminal.until([&] { return terminal.last("signalRxSprayOnAndReady") == "1,0"; }));
    ASSERT_TRUE(terminal.until([&] {
        return terminal.value("signalRxMixOn") == 1 && terminal.last("signalRxSprayOnAndReady") == "1,1";
    }));
    EXPECT_EQ(terminal.value("signalRxTargetRatio"), 800);
    EXPECT_EQ(terminal.value("signalRxSvMix"), 100);
    EXPECT_EQ(terminal.value("signalRxTsSpray"), 1);
    // The actual rate settles near the desired one, and the counters move.
    ASSERT_TRUE(terminal.until([&] {
        long long a = terminal.value("signalRxActualRatio");
        return a > 720 && a < 880;
    }));
    long long dist = terminal.value("signalRxDistPart"), chem = terminal.value("signalRxChemPart");
    ASSERT_TRUE(terminal.until([&] {
        return terminal.value("signalRxDistPart") > dist && terminal.value("signalRxChemPart") > chem;
    }));
    EXPECT_GT(terminal.value("signalRxFLowLpm"), 0);
    EXPECT_GT(terminal.value("signalRxSpeedMmin"), 4000);
    EXPECT_GT(terminal.value("signalRxSpeedHz"), 0);
    EXPECT_EQ(terminal.value("signalRxDeletePart"), 0);
    EXPECT_EQ(terminal.value("signalRxSprayWarnLow"), 0);
    EXPECT_EQ(terminal.value("signalRxSpeedLed0"), 1);  // speed lamps light from the bottom

    // The terminal falls silent: the controller switches its outputs off.
    terminal.talking = false;
    EXPECT_TRUE(implement.says(terminal, "terminal silent: drum and additive off"));
    ASSERT_TRUE(terminal.until([&] {
        return terminal.value("signalRxMixOn") == 0 && terminal.last("signalRxSprayOnAndReady") == "0,0";
    }));
}

TEST(SimImplement, CalibrationAndWarmUpRunToCompletionWhileRequested)
{
    Board b = terminal_board();
    TerminalPeer terminal(b.dir());
    Implement implement(b, {"--cal-seconds", "2", "--warm-seconds", "2"});
    ASSERT_TRUE(implement.running);
    terminal.talking = true;

    terminal.calibrating = true;
    EXPECT_TRUE(implement.says(terminal, "calibration started"));
    ASSERT_TRUE(terminal.until([&] {
        long long s = terminal.value("signalRxCalStatus");
        return s > 0 && s < 100;
    }));
    EXPECT_EQ(terminal.value("signalRxCalMode"), 1);
    EXPECT_EQ(terminal.value("signalRxCalComplete"), 0);
    ASSERT_TRUE(terminal.until([&] {
        return terminal.value("signalRxCalStatus") == 100 && terminal.value("signalRxCalComplete") == 1 &&
               terminal.value("signalRxCalValue") > 1000;
    }));
    EXPECT_TRUE(implement.says(terminal, "calibration complete value="));
    terminal.calibrating = false;
    ASSERT_TRUE(terminal.until([&] {
        return terminal.value("signalRxCalMode") == 0 && terminal.value("signalRxCalStatus") == 0;
    }));
    EXPECT_GT(terminal.value("signalRxCalValue"), 1000);  // the measurement stays

    terminal.warming = true;
    EXPECT_TRUE(implement.says(terminal, "warm-up started"));
    ASSERT_TRUE(terminal.until([&] { return terminal.value("signalRxSprayWarmUp") == 1; }));
    ASSERT_TRUE(terminal.until([&] { return terminal.value("signalRxSprayWarmComp") == 100; }));
    EXPECT_EQ(terminal.value("signalRxSprayWarmTime"), 0);
    EXPECT_TRUE(implement.says(terminal, "warm-up complete"));
    terminal.warming = false;

    // A calibration left before its end is aborted.
    terminal.calibrating = true;
    ASSERT_TRUE(terminal.until([&] { return terminal.value("signalRxCalStatus") > 0; }));
    terminal.calibrating = false;
    EXPECT_TRUE(implement.says(terminal, "calibration aborted"));
}

// At a steady speed and rate, what the terminal decodes is the physics:
// flow = rate x speed, and the volume grows by the rate per metre travelled.
TEST(SimImplement, FlowAndCountersFollowTheRateAndTheSpeed)
{
    Board b = terminal_board();
    TerminalPeer terminal(b.dir());
    Implement implement(b, {"--seed", "3"});
    ASSERT_TRUE(implement.running);
    ASSERT_TRUE(implement.command("speed 45"));
    terminal.talking = true;
    terminal.words.additivoCmd = 1;
    terminal.words.portataDesiderata = 200;  // 2.00 l/m
    ASSERT_TRUE(terminal.until([&] {
        long long a = terminal.value("signalRxActualRatio");
        return terminal.value("signalRxSpeedMmin") == 4500 && a >= 199 && a <= 201;
    }));
    // 45 m/min (20 pulses a metre) and 90 l/min (10 pulses a litre), in
    // hundredths; the actual rate carries a little noise.
    ASSERT_TRUE(terminal.until([&] { return std::abs(terminal.value("signalRxFLowLpm") - 9000) <= 90; }))
        << terminal.value("signalRxFLowLpm");
    EXPECT_EQ(terminal.value("signalRxSpeedHz"), 15);
    EXPECT_NEAR(terminal.value("signalRxFLowHz"), 15, 1);

    // Over a few metres both pairs of counters grow by 2 l a metre (both
    // values of a pair come in one frame; the volume counts in steps of
    // 0.04 l).
    struct Pair {
        const char *chem, *dist;
        long long chem0, dist0;
    } pairs[] = {{"signalRxChemPart", "signalRxDistPart", 0, 0}, {"signalRxChemTotal", "signalRxDiscTotal", 0, 0}};
    for (auto &p : pairs) {
        p.chem0 = terminal.value(p.chem);
        p.dist0 = terminal.value(p.dist);
    }
    for (const auto &p : pairs) {
        ASSERT_TRUE(terminal.until([&] { return terminal.value(p.dist) >= p.dist0 + 300; })) << p.dist;
        const long long dist = terminal.value(p.dist) - p.dist0, chem = terminal.value(p.chem) - p.chem0;
        EXPECT_NEAR(chem, 2 * dist, 0.02 * 2 * dist + 8) << p.chem << " over " << dist << " hundredths of a metre";
    }

    // A speed out of range is refused; auto goes back to the wandering one.
    implement.process->send("speed 700\n");
    EXPECT_TRUE(implement.process->expect("error: speed METRES_PER_MINUTE (0-600), or speed auto: speed 700"));
    ASSERT_TRUE(implement.command("speed auto"));
    ASSERT_TRUE(terminal.until([&] { return terminal.value("signalRxSpeedMmin") != 4500; }));
}

// A reset is done when asked: the next report has the counters at zero
// with the reset state idle, which ends the terminal's request (it asks
// every 100 ms until it reads a volume <= 0 and a distance < 1); the
// counters then count on from zero, the other pair untouched.
TEST(SimImplement, ACounterResetIsReportedAtZeroAndEndsTheTerminalsRequest)
{
    Board b = terminal_board();
    TerminalPeer terminal(b.dir());
    Implement implement(b);
    ASSERT_TRUE(implement.running);
    terminal.talking = true;
    terminal.words.additivoCmd = 1;
    terminal.words.portataDesiderata = 500;
    ASSERT_TRUE(terminal.until([&] {
        return terminal.value("signalRxChemPart") > 8 && terminal.value("signalRxDistPart") >= 300;
    }));

    struct Case {
        int32_t tsTxCanData::*request;
        const char *chem, *dist, *state, *line;
        const char *other_dist;  // of the pair that is not reset
    } cases[] = {
        {&tsTxCanData::deletePartReq, "signalRxChemPart", "signalRxDistPart", "signalRxDeletePart",
         "partial counters reset", "signalRxDiscTotal"},
        {&tsTxCanData::deleteTotalReq, "signalRxChemTotal", "signalRxDiscTotal", "signalRxDeleteTotal",
         "total counters reset", "signalRxDistPart"},
    };
    for (const auto &c : cases) {
        const long long grown = terminal.value(c.dist), other = terminal.value(c.other_dist);
        terminal.words.*c.request = 1;
        EXPECT_TRUE(implement.says(terminal, c.line)) << c.line;
        // The terminal's rule ends the request.
        ASSERT_TRUE(terminal.until([&] {
            if (terminal.value(c.chem) <= 0 && terminal.value(c.dist) < 1)
                terminal.words.*c.request = 0;
            return terminal.words.*c.request == 0;
        })) << c.line;
        EXPECT_EQ(terminal.value(c.state), 0) << c.line;
        EXPECT_GE(terminal.value(c.other_dist), other) << c.line;
        const long long before = terminal.value(c.dist);
        ASSERT_TRUE(terminal.until([&] { return terminal.value(c.dist) > before && terminal.value(c.chem) > 0; }))
            << c.line;
        EXPECT_LT(terminal.value(c.dist), grown) << c.line;
        EXPECT_EQ(terminal.value(c.state), 0) << c.line;
    }
}

TEST(SimImplement, AClogRaisesAFlowWarningThatTheTerminalClears)
{
    Board b = terminal_board();
    TerminalPeer terminal(b.dir());
    Implement implement(b);
    ASSERT_TRUE(implement.running);
    terminal.talking = true;
    terminal.words.additivoCmd = 1;
    terminal.words.portataDesiderata = 800;
    ASSERT_TRUE(terminal.until([&] { return terminal.value("signalRxActualRatio") > 720; }));
    ASSERT_TRUE(implement.command("clog 50"));
    EXPECT_TRUE(implement.says(terminal, "spray warning: flow low"));
    ASSERT_TRUE(terminal.until([&] { return terminal.value("signalRxSprayWarnLow") == 1; }));
    EXPECT_EQ(terminal.value("signalRxSprayWarnHigh"), 0);

    ASSERT_TRUE(implement.command("clog 100"));
    terminal.words.clearSprayWarnReq = 1;
    EXPECT_TRUE(implement.says(terminal, "spray warnings cleared"));
    ASSERT_TRUE(terminal.until([&] { return terminal.value("signalRxSprayWarnLow") == 0; }));
}

TEST(SimImplement, ScriptedFromItsCommandStream)
{
    Board b = terminal_board();
    TerminalPeer terminal(b.dir());
    Implement implement(b);
    ASSERT_TRUE(implement.running);

    // A trouble code in DM1, and back to none.
    ASSERT_TRUE(implement.command("dm1 520253 4"));
    ASSERT_TRUE(terminal.until([&] { return terminal.last("signalRxDM1_error") == "520253,4"; }));
    ASSERT_TRUE(implement.command("dm1 clear"));
    ASSERT_TRUE(terminal.until([&] { return terminal.last("signalRxDM1_error") == "0,0"; }));

    // A field forced, then simulated again.
    ASSERT_TRUE(implement.command("set MixOn 2"));
    ASSERT_TRUE(terminal.until([&] { return terminal.value("signalRxMixOn") == 2; }));
    ASSERT_TRUE(implement.command("auto MixOn"));
    ASSERT_TRUE(terminal.until([&] { return terminal.value("signalRxMixOn") == 0; }));

    // A message stopped: its time-out on the terminal follows; the others go on.
    ASSERT_TRUE(implement.command("stop ImplementControl"));
    terminal.run_for(200);
    terminal.arrivals.clear();
    terminal.run_for(2500);
    EXPECT_EQ(terminal.arrivals.count(0x98FFA082), 0u);
    EXPECT_GT(terminal.arrivals[0x98FFA182].size(), 5u);
    ASSERT_TRUE(implement.command("start ImplementControl"));
    terminal.arrivals.clear();
    ASSERT_TRUE(terminal.until([&] { return terminal.arrivals.count(0x98FFA082) != 0; }));

    // A frame of the test's choosing, exactly as given.
    ASSERT_TRUE(implement.command("stop all"));
    terminal.run_for(100);
    terminal.frames.clear();
    ASSERT_TRUE(implement.command("inject 18FFA082#E439200334121BC4"));
    ASSERT_TRUE(implement.command("inject 123#R"));
    ASSERT_TRUE(terminal.until([&] { return terminal.frames.size() == 2; }));
    EXPECT_EQ(simcan::describe(terminal.frames[0]), "18FFA082 [8] E4 39 20 03 34 12 1B C4");
    EXPECT_EQ(terminal.frames[1].can_id, 0x123u | CAN_RTR_FLAG);
    EXPECT_EQ(terminal.value("signalRxActualRatio"), 4660);

    // A faster cadence.
    ASSERT_TRUE(implement.command("period HoursCounter 50"));
    ASSERT_TRUE(implement.command("start HoursCounter"));
    terminal.arrivals.clear();
    terminal.run_for(1000);
    EXPECT_GE(terminal.arrivals[0x98FFA382].size(), 10u);

    struct Bad {
        const char *line, *answer;
    } bad[] = {
        {"bogus", "error: unknown command (help lists them): bogus"},
        {"set Nothing 1", "error: no such field: set Nothing 1"},
        {"set MixOn x", "error: not a number: set MixOn x"},
        {"stop Nothing", "error: no such message: stop Nothing"},
        {"period DM1 0", "error: period from 1 to 60000 ms: period DM1 0"},
        {"dm1 600000 1", "error: dm1 SPN (0-524287) FMI (0-31), or dm1 clear: dm1 600000 1"},
        {"dm1 1 32", "error: dm1 SPN (0-524287) FMI (0-31), or dm1 clear: dm1 1 32"},
        {"inject 18FFA082#123", "error: frame as ID#DATA: inject 18FFA082#123"},
        {"inject 1234#00", "error: frame as ID#DATA: inject 1234#00"},
        {"inject 800#00", "error: frame as ID#DATA: inject 800#00"},
        {"clog 500", "error: clog PERCENT (0-200): clog 500"},
    };
    for (const auto &c : bad) {
        implement.process->send(std::string(c.line) + "\n");
        EXPECT_TRUE(implement.process->expect(c.answer)) << c.line;
    }
    implement.process->send("quit\n");
    EXPECT_EQ(implement.process->wait(), 0);
    EXPECT_TRUE(implement.process->expect("simimplement: stopped"));
}

TEST(SimImplement, EndOfInputLeavesItRunningAndTermEndsIt)
{
    Board b = terminal_board();
    TerminalPeer terminal(b.dir());
    Implement implement(b);
    ASSERT_TRUE(implement.running);
    implement.process->close_input();
    terminal.run_for(300);
    terminal.arrivals.clear();
    ASSERT_TRUE(terminal.until([&] { return terminal.arrivals[0x98FFA082].size() >= 3; }));
    implement.process->signal(SIGTERM);
    EXPECT_EQ(implement.process->wait(), 0);
    EXPECT_TRUE(implement.process->expect("simimplement: stopped"));
}

TEST(SimImplement, RefusesAnInterfaceTheBoardLacks)
{
    Board b = terminal_board();
    auto r = b.run({"simimplement", "--iface", "can7"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("simimplement: can7: No such device"), std::string::npos) << r.err;
    r = b.run({"simimplement", "--cal-seconds"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: simimplement"), std::string::npos);
}

}  // namespace
