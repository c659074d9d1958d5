// bench_app: the operator application end to end (see RESULTS.md).
//
// Runs the real mzrviewer on fresh simulated terminals (Qt's VNC platform:
// the screen is read and keys are pressed over it) and puts the
// implement's frames on the board's bus from outside, then reports:
//
//   startup    start of the board's program to the first page on the
//              screen, beside the control program (a bare Qt widget
//              program) and the board's sandbox alone (running `true`),
//              with the machine's load average;
//   memory     resident set after start-up and after a flood, beside the
//              control program;
//   lost       frames lost at 1900 frames/s (the bus at 250 kbit/s);
//   cadence    period error of the 100 ms ImplementControl: the implement
//              silent, with the implement's own traffic (the simulated
//              implement at its cadence, drum and additive on), with page
//              changes besides, and with a flood that fills the bus
//              besides; beside the control program's 100 ms timer on the
//              same board;
//   callgrind  instructions per frame and per second, each window counted
//              from the end of its preparation (callgrind's counts set to
//              zero through vgdb) to the program's end: on the
//              implement's own schedule (the simulated implement, about 40
//              frames a second, values changing as it makes them), the
//              difference between a window at its cadence and one with
//              every message five times as often, divided by the
//              difference in frames;
//              the work that goes with time (refresh timers, blinking,
//              command timers) from a window twice as long at its
//              cadence; and, as a second row, the eleven messages in equal
//              turn with fixed bytes (once a second against 200 frames/s).
//              Each with the work page shown and with the calibration
//              progress page shown while the calibration reports progress.
//
// Several programs (--viewer PATH, e.g. the build before and after a
// change) are measured in the same run, side by side.
//
//   bench_app [--viewer PATH]... [--short] [--only startup,lost,cadence,callgrind] [--trace]
//             [--cadence-seconds S]
//
// --only callgrind is the four measurements under callgrind, which can
// also be picked one by one: startup-count, frames, seconds, equal-turn.
//
// --cadence-seconds: each phase of the cadence measurement (30 s).
// --trace: the programs are bench_gui_trace (the application with its GUI
// thread's events timed); the cadence measurement then prints, phase by
// phase, what the late ticks waited for.
#include "appbench.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace appbench;
using Clock = std::chrono::steady_clock;

namespace {

const char kWork[] = "SchermataDiLavoro";
const unsigned kKeyF2 = rfb::keyF1 + 1;
const unsigned kKeyF5 = rfb::keyF1 + 4;
const unsigned kKeyF8 = rfb::keyF1 + 7;

struct Settings {
    bool quick = false;
    int startup_runs = 9;
    double lost_seconds = 20;
    double cadence_seconds = 30;
    double callgrind_seconds = 20;
    double callgrind_rate = 200;
    // The implement's schedule sped up this many times for the second
    // window of the per-frame figure.
    int callgrind_factor = 5;
    // The programs are bench_gui_trace: their GUI thread's summary of each
    // cadence phase is printed.
    bool trace = false;
    int limit_ms = std::getenv("BENCH_APP_LIMIT_MS") ? std::atoi(std::getenv("BENCH_APP_LIMIT_MS")) : 300000;
};

[[noreturn]] void broken(const std::string &what)
{
    std::fprintf(stderr, "bench_app: %s\n", what.c_str());
    std::exit(1);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

double mib(long kb) { return static_cast<double>(kb) / 1024.0; }

simboard::Board fresh_board()
{
    simboard::Board board(simboard::fixture("platform/boards/terminal"));
    prepare(board);
    return board;
}

void print_load(const char *when)
{
    std::printf("\nLoad average (1, 5, 15 min) %s: %s\n", when, load_average().c_str());
}

// The last line of the implement's output that reports the terminal's
// commands ("terminal: drum=1 additive=0 rate=650 clear=0"); empty when none.
std::string last_command_line(const Implement &implement)
{
    const std::string out = implement.output();
    const size_t at = out.rfind("terminal: drum=");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

// The implement started beside the program, and the sprayer set working
// as an operator does: drum (F8) and additive (F5) switched on at the
// terminal, which the implement follows. A key switches on only from a
// state the terminal has received as off (until the implement's first
// frames have reached it, the reception time-out may have set it to no
// data): the keys of what the implement reports off are pressed again
// until it reports both on.
std::unique_ptr<Implement> working_implement(const simboard::Board &board, Viewer &viewer, double cal_seconds,
                                             int limit_ms)
{
    std::unique_ptr<Implement> implement(new Implement(board, cal_seconds));
    if (!implement->started(limit_ms))
        broken("the simulated implement does not start");
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    const std::string working = "terminal: drum=1 additive=1";
    for (;;) {
        std::string last = last_command_line(*implement);
        if (last.rfind(working, 0) == 0) {
            // Still so a while later: no key is left on its way.
            sleep_s(1.0);
            if (last_command_line(*implement).rfind(working, 0) == 0)
                return implement;
            continue;
        }
        if (Clock::now() >= deadline)
            broken("the terminal does not switch the drum and the additive on; the implement printed:\n" +
                   implement->output());
        std::vector<unsigned> keys;
        if (last.find("drum=1") == std::string::npos)
            keys.push_back(kKeyF8);
        if (last.find("additive=1") == std::string::npos)
            keys.push_back(kKeyF5);
        if (!viewer.screen().press(keys))
            broken("the keys cannot be pressed");
        // The implement prints the terminal's commands when they change.
        for (int waited = 0; waited < 50 && last_command_line(*implement) == last; ++waited)
            sleep_s(0.1);
    }
}

// ---------------------------------------------------------------- start-up and memory

void startup(const Settings &s, const std::vector<std::string> &viewers, const std::string &control)
{
    std::printf("\n## Start-up to the first page shown, ms (%d runs each)\n", s.startup_runs);
    print_load("before");
    std::vector<double> sandbox, bare;
    std::vector<std::vector<double>> times(viewers.size());
    std::vector<std::vector<double>> rss(viewers.size());
    for (int run = 0; run < s.startup_runs; ++run) {
        {
            simboard::Board board = fresh_board();
            const auto t0 = Clock::now();
            if (board.run({"true"}).status != 0)
                broken("the board's sandbox does not run");
            sandbox.push_back(ms_between(t0, Clock::now()));
        }
        {
            // The control program: a bare Qt widget program's first screen.
            simboard::Board board = fresh_board();
            simboard::RunOptions run;
            run.pidns = true;
            const int port = free_port();
            run.env = {"QT_QPA_PLATFORM=vnc:size=272x480:port=" + std::to_string(port)};
            const auto t0 = Clock::now();
            auto ctl = board.spawn({control}, run);
            rfb::Client screen;
            if (!screen.open(port, s.limit_ms) || !screen.readUpdate(s.limit_ms))
                broken("the control program shows no screen");
            bare.push_back(ms_between(t0, Clock::now()));
            ctl->signal(SIGTERM);
            ctl->wait();
        }
        for (size_t v = 0; v < viewers.size(); ++v) {
            simboard::Board board = fresh_board();
            const auto t0 = Clock::now();
            Viewer viewer(board, ViewerOptions{viewers[v], false, -1});
            Clock::time_point shown;
            if (!viewer.wait_page(kWork, s.limit_ms, &shown))
                broken(viewers[v] + ": the work page was never shown");
            times[v].push_back(ms_between(t0, shown));
            sleep_s(1.0);
            rss[v].push_back(mib(viewer.rss_kb()));
        }
    }
    print_load("after");
    const double control_median = median(bare);
    std::printf("\n| program | median | min | max | median less the control's | resident MiB 1 s after (median) |\n"
                "|---|---|---|---|---|---|\n");
    for (size_t v = 0; v < viewers.size(); ++v)
        std::printf("| %s | %.0f | %.0f | %.0f | %.0f | %.1f |\n", viewers[v].c_str(), median(times[v]),
                    *std::min_element(times[v].begin(), times[v].end()),
                    *std::max_element(times[v].begin(), times[v].end()), median(times[v]) - control_median,
                    median(rss[v]));
    std::printf("| the control program (a bare Qt widget program): its first screen | %.0f | %.0f | %.0f | | |\n",
                control_median, *std::min_element(bare.begin(), bare.end()),
                *std::max_element(bare.begin(), bare.end()));
    std::printf("| the sandbox alone (`true`) | %.0f | %.0f | %.0f | | |\n", median(sandbox),
                *std::min_element(sandbox.begin(), sandbox.end()), *std::max_element(sandbox.begin(), sandbox.end()));
}

// ---------------------------------------------------------------- frames lost

void lost(const Settings &s, const std::vector<std::string> &viewers, const std::string &control)
{
    const long frames = static_cast<long>(1900 * s.lost_seconds);
    std::printf("\n## Frames lost at 1900 frames/s (%ld frames), resident memory\n", frames);
    print_load("before");
    std::printf("\n| program | sent | lost | resident MiB before | after the flood | control program |\n"
                "|---|---|---|---|---|---|\n");
    for (const std::string &program : viewers) {
        simboard::Board board = fresh_board();
        simboard::RunOptions run;
        run.pidns = true;
        run.env = {"QT_QPA_PLATFORM=vnc:size=272x480:port=" + std::to_string(free_port())};
        auto ctl = board.spawn({control}, run);
        Viewer viewer(board, ViewerOptions{program, false, -1});
        if (!viewer.wait_page(kWork, s.limit_ms))
            broken(program + ": the work page was never shown");
        sleep_s(1.0);
        const long before = viewer.rss_kb();
        const Flood f = flood(board.dir(), Mix{}, frames, 1900);
        sleep_s(1.0);
        const long after = viewer.rss_kb();
        const long ctl_rss = rss_kb(find_pid(board.dir(), control));
        ctl->signal(SIGTERM);
        ctl->wait();
        if (f.sent != frames)
            broken("the flood was refused by the bus");
        std::printf("| %s | %ld | %ld | %.1f | %.1f | %.1f |\n", program.c_str(), f.sent, f.dropped, mib(before),
                    mib(after), mib(ctl_rss));
    }
    print_load("after");
}

// ---------------------------------------------------------------- command cadence

const uint32_t kViewerCommand = 0x18FFA0C8;
const uint32_t kControlCommand = 0x18FFA0C9;

// The phases of the cadence measurement, in the order they run.
enum Phase { phaseSilent, phaseTraffic, phasePages, phaseFlood, kPhases };
const char *const kPhaseNames[kPhases] = {"the implement silent", "the implement's traffic",
                                          "page changes, with the traffic", "bus filled by a flood, with the traffic"};

void cadence(const Settings &s, const std::vector<std::string> &viewers, const std::string &control)
{
    // The flood fills what the implement leaves of the bus's 1900 frames/s.
    const double flood_rate = 1900 - implement_rate();
    std::printf("\n## Period error of the 100 ms ImplementControl, ms (p50 / p99 / max over %.0f s each)\n",
                s.cadence_seconds);
    std::printf("\nThe implement's traffic: the simulated implement at its own cadence (%.0f frames/s), drum and "
                "additive on; page changes: F2 to the nozzle table and Escape back, every 250 ms; the flood: %.0f "
                "frames/s of the eleven messages in turn besides.\n",
                implement_rate(), flood_rate);
    Periods mine[kPhases], theirs[kPhases];
    for (const std::string &program : viewers) {
        print_load(("before " + program).c_str());
        simboard::Board board = fresh_board();
        Recorder recorder(board.dir(), {kViewerCommand, kControlCommand});
        simboard::RunOptions run;
        run.pidns = true;
        run.env = {"QT_QPA_PLATFORM=vnc:size=272x480:port=" + std::to_string(free_port())};
        auto ctl = board.spawn({control}, run);
        Viewer viewer(board, ViewerOptions{program, false, -1});
        if (!viewer.wait_page(kWork, s.limit_ms) || !recorder.wait_first(kViewerCommand, s.limit_ms) ||
            !recorder.wait_first(kControlCommand, s.limit_ms))
            broken(program + ": no page or no command frames");
        sleep_s(1.0);

        std::unique_ptr<Implement> implement;
        for (int phase = 0; phase < kPhases; ++phase) {
            if (phase == phaseTraffic) {
                implement = working_implement(board, viewer, 100, s.limit_ms);
                sleep_s(1.0);
            }
            recorder.mark();
            if (s.trace)
                viewer.signal(SIGUSR2);
            const auto start = Clock::now();
            if (phase == phasePages) {
                for (int i = 0; ms_between(start, Clock::now()) < s.cadence_seconds * 1000; ++i) {
                    if (!viewer.screen().press({i % 2 == 0 ? kKeyF2 : unsigned(rfb::keyEscape)}))
                        broken("the keys cannot be pressed");
                    sleep_s(0.25);
                }
            } else if (phase == phaseFlood) {
                flood(board.dir(), Mix{}, static_cast<long>(flood_rate * s.cadence_seconds), flood_rate);
            } else {
                sleep_s(s.cadence_seconds);
            }
            if (s.trace) {
                viewer.signal(SIGUSR1);
                if (!viewer.expect_output("(end of phase " + std::to_string(phase + 1) + ")", s.limit_ms))
                    broken(program + ": no summary of the GUI thread");
            }
            mine[phase] = period_errors(recorder.since_mark(kViewerCommand));
            theirs[phase] = period_errors(recorder.since_mark(kControlCommand));
            if (mine[phase].count == 0 || theirs[phase].count == 0)
                broken("no command frames were recorded");
            if (phase == phasePages && !viewer.screen().press({unsigned(rfb::keyEscape)}))
                broken("the keys cannot be pressed");
        }
        ctl->signal(SIGTERM);
        ctl->wait();
        print_load(("after " + program).c_str());
        std::printf(
            "\n| %s | p50 / p99 / max | control program beside it | p99 less the control's |\n|---|---|---|---|\n",
            program.c_str());
        for (int phase = 0; phase < kPhases; ++phase)
            std::printf("| %s | %.2f / %.2f / %.2f | %.2f / %.2f / %.2f | %+.2f |\n", kPhaseNames[phase],
                        mine[phase].p50, mine[phase].p99, mine[phase].max, theirs[phase].p50, theirs[phase].p99,
                        theirs[phase].max, mine[phase].p99 - theirs[phase].p99);
        if (s.trace) {
            std::printf("\nThe GUI thread of %s, phase by phase:", program.c_str());
            for (int phase = 0; phase < kPhases; ++phase)
                std::printf(" %d %s%s", phase + 1, kPhaseNames[phase], phase + 1 < kPhases ? ";" : ".\n");
            std::printf("%s", viewer.output().c_str());
        }
    }
}

// ---------------------------------------------------------------- instructions

// Leads from the work page to the calibration progress page: item 1,
// Return, the start notice scrolled to its end, Return. The note scrolls
// 10 px an Up (the Italian one, the board's, takes 42 Ups with the bundled
// font); Ups at its end keep the start button lit, so the count is ample
// rather than exact.
const int kNoticeUps = 150;

bool to_calibration_page(Viewer &viewer, int limit_ms)
{
    rfb::Client &screen = viewer.screen();
    if (!screen.press({rfb::keyUp, rfb::keyReturn}) || !wait_for(screen, "TaraturaStart", limit_ms))
        return false;
    std::vector<unsigned> keys(kNoticeUps, rfb::keyUp);
    keys.push_back(rfb::keyReturn);
    return screen.press(keys) && wait_for(screen, "TaraturaInCorso", limit_ms);
}

const double kBaselineRate = 11;

struct Window {
    long long instructions = -1;
    long frames = 0;     // frames put on the bus for the program in the window
    long dropped = 0;    // of them, frames the bus could not deliver (the flood's only)
    double seconds = 0;  // the window: from the end of the preparation to the program's end
};

// The program under callgrind, with the implement at its own schedule, or
// `factor` times faster, for `seconds` after the preparation: on the work
// page with the drum and the additive on, or on the calibration progress
// page while the calibration runs (drum and additive off, as a
// calibration starts).
Window implement_window(const Settings &s, const std::string &program, bool progress, int factor, double seconds)
{
    simboard::Board board = fresh_board();
    Recorder frames(board.dir(), implement_ids());
    Viewer viewer(board, ViewerOptions{program, true, -1});
    if (!viewer.wait_page(kWork, s.limit_ms))
        broken(program + " under callgrind: the work page was never shown");
    // The calibration's progress moves by one percent a second.
    std::unique_ptr<Implement> implement;
    if (progress) {
        // A calibration starts with the drum and the additive off.
        implement.reset(new Implement(board, 100));
        if (!implement->started(s.limit_ms))
            broken("the simulated implement does not start");
        if (!to_calibration_page(viewer, s.limit_ms) || !implement->expect("calibration started", s.limit_ms))
            broken(program + " under callgrind: the calibration page was never shown");
    } else {
        implement = working_implement(board, viewer, 100, s.limit_ms);
    }
    if (factor > 1 && !implement->faster(factor, s.limit_ms))
        broken("the simulated implement refuses its periods");
    // The count starts here: start-up and preparation, whose length
    // varies with the machine's load, drop out.
    if (!viewer.zero_counts())
        broken(program + " under callgrind: its counts cannot be set to zero (vgdb)");
    const long before = frames.total();
    const auto start = Clock::now();
    sleep_s(seconds);
    Window w;
    w.frames = frames.total() - before;
    w.seconds = ms_between(start, Clock::now()) / 1000.0;
    w.instructions = viewer.stop();
    if (w.instructions <= 0)
        broken(program + ": callgrind reported no count; it printed:\n" + viewer.errors());
    return w;
}

// The same with the eleven messages in equal turn with fixed bytes: once a
// second (the page shows the same values, lamps and blinking as under the
// flood) or at the flood's rate.
Window equal_turn_window(const Settings &s, const std::string &program, bool progress, bool with_flood)
{
    simboard::Board board = fresh_board();
    Viewer viewer(board, ViewerOptions{program, true, -1});
    if (!viewer.wait_page(kWork, s.limit_ms))
        broken(program + " under callgrind: the work page was never shown");
    if (progress && !to_calibration_page(viewer, s.limit_ms))
        broken(program + " under callgrind: the calibration page was never shown");
    Mix mix;
    mix.progress = progress;
    const double rate = with_flood ? s.callgrind_rate : kBaselineRate;
    // The calibration's progress moves by one percent a second in both.
    mix.frames_per_step = static_cast<long>(rate);
    if (!viewer.zero_counts())
        broken(program + " under callgrind: its counts cannot be set to zero (vgdb)");
    const auto start = Clock::now();
    const Flood f = flood(board.dir(), mix, static_cast<long>(rate * s.callgrind_seconds), rate);
    Window w;
    w.frames = f.sent;
    w.dropped = f.dropped;
    w.seconds = ms_between(start, Clock::now()) / 1000.0;
    w.instructions = viewer.stop();
    if (w.instructions <= 0)
        broken(program + ": callgrind reported no count; it printed:\n" + viewer.errors());
    return w;
}

long long per_frame(const Window &slow, const Window &fast)
{
    const long frames = fast.frames - slow.frames;
    if (frames <= 0)
        broken("no more frames in the faster window");
    return (fast.instructions - slow.instructions) / frames;
}

// The measurements under callgrind; `wanted` picks among "startup-count",
// "frames", "seconds" and "equal-turn".
void callgrind(const Settings &s, const std::vector<std::string> &viewers,
               const std::function<bool(const char *)> &wanted)
{
    // Start-up in instructions, which the machine's load does not change:
    // from the program's start to the first page on the screen (and its
    // end at once).
    if (wanted("startup-count")) {
        std::printf("\n## Start-up to the first page shown, instructions (callgrind)\n\n");
        std::printf("| program | instructions |\n|---|---|\n");
        for (const std::string &program : viewers) {
            simboard::Board board = fresh_board();
            Viewer viewer(board, ViewerOptions{program, true, -1});
            if (!viewer.wait_page(kWork, s.limit_ms))
                broken(program + " under callgrind: the work page was never shown");
            const long long n = viewer.stop();
            if (n <= 0)
                broken(program + ": callgrind reported no count; it printed:\n" + viewer.errors());
            std::printf("| %s | %lld |\n", program.c_str(), n);
        }
    }

    const int f = s.callgrind_factor;
    std::vector<Window> cadence_work(viewers.size());
    std::vector<long long> frame_work(viewers.size(), -1);
    if (wanted("frames")) {
        std::printf("\n## Instructions per frame on the implement's schedule (callgrind, %.0f s windows)\n",
                    s.callgrind_seconds);
        std::printf("\nThe simulated implement at its cadence (%.0f frames/s, ImplementControl every 100 ms) against "
                    "every message %d times as often; work page: drum and additive on; calibration progress page: the "
                    "calibration running, one percent a second. Counted from the end of the preparation (callgrind's "
                    "counts set to zero there) to the program's end.\n",
                    implement_rate(), f);
        print_load("before");
        std::printf(
            "\n| program | page shown | at its cadence | %d times as often | per frame |\n|---|---|---|---|---|\n", f);
        for (bool progress : {false, true}) {
            for (size_t v = 0; v < viewers.size(); ++v) {
                const std::string &program = viewers[v];
                const Window slow = implement_window(s, program, progress, 1, s.callgrind_seconds);
                const Window fast = implement_window(s, program, progress, f, s.callgrind_seconds);
                if (!progress) {
                    cadence_work[v] = slow;
                    frame_work[v] = per_frame(slow, fast);
                }
                std::printf("| %s | %s | %lld (%ld frames) | %lld (%ld frames) | %lld |\n", program.c_str(),
                            progress ? "calibration progress" : "work", slow.instructions, slow.frames,
                            fast.instructions, fast.frames, per_frame(slow, fast));
            }
        }
    }

    if (wanted("seconds")) {
        std::printf("\n## Instructions a second on the implement's schedule, work page (callgrind)\n");
        std::printf("\nA window of %.0f s against one of %.0f s, both at the implement's cadence: all the program does "
                    "in a second of work; less the frames' share (the per-frame figure above times the frames a "
                    "second), what goes with time (refresh timers, blinking, command timers).\n",
                    s.callgrind_seconds, 2 * s.callgrind_seconds);
        std::printf("\n| program | %.0f s window | %.0f s window | a second | frames a second | per frame | "
                    "with time, a second |\n|---|---|---|---|---|---|---|\n",
                    s.callgrind_seconds, 2 * s.callgrind_seconds);
        for (size_t v = 0; v < viewers.size(); ++v) {
            const std::string &program = viewers[v];
            if (frame_work[v] < 0) {
                cadence_work[v] = implement_window(s, program, false, 1, s.callgrind_seconds);
                frame_work[v] = per_frame(cadence_work[v], implement_window(s, program, false, f, s.callgrind_seconds));
            }
            const Window &shorter = cadence_work[v];
            const Window longer = implement_window(s, program, false, 1, 2 * s.callgrind_seconds);
            const double seconds = longer.seconds - shorter.seconds;
            const double per_second = static_cast<double>(longer.instructions - shorter.instructions) / seconds;
            const double frames_per_second = static_cast<double>(longer.frames - shorter.frames) / seconds;
            const long long frame = frame_work[v];
            std::printf("| %s | %lld (%.1f s) | %lld (%.1f s) | %.0f | %.1f | %lld | %.0f |\n", program.c_str(),
                        shorter.instructions, shorter.seconds, longer.instructions, longer.seconds, per_second,
                        frames_per_second, frame, per_second - frames_per_second * static_cast<double>(frame));
        }
    }

    if (!wanted("equal-turn")) {
        print_load("after");
        return;
    }
    std::printf("\n## Instructions per frame, the eleven messages in equal turn (callgrind, %.0f s windows, %.0f "
                "frames/s)\n\n",
                s.callgrind_seconds, s.callgrind_rate);
    std::printf("| program | page shown | once a second (11 frames/s) | %.0f frames/s | lost | per frame |\n"
                "|---|---|---|---|---|---|\n",
                s.callgrind_rate);
    for (bool progress : {false, true}) {
        for (const std::string &program : viewers) {
            const Window idle = equal_turn_window(s, program, progress, false);
            const Window busy = equal_turn_window(s, program, progress, true);
            std::printf("| %s | %s | %lld (%ld frames) | %lld (%ld frames) | %ld | %lld |\n", program.c_str(),
                        progress ? "calibration progress" : "work", idle.instructions, idle.frames, busy.instructions,
                        busy.frames, busy.dropped + idle.dropped, per_frame(idle, busy));
        }
    }
    print_load("after");
}

}  // namespace

int main(int argc, char **argv)
{
    Settings s;
    std::vector<std::string> viewers;
    std::string control = BENCH_CONTROL;
    std::set<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--viewer" && i + 1 < argc) {
            // The board runs it from another folder.
            char path[PATH_MAX];
            if (realpath(argv[++i], path) == nullptr)
                broken(std::string("no program ") + argv[i]);
            viewers.push_back(path);
        } else if (a == "--cadence-seconds" && i + 1 < argc) {
            s.cadence_seconds = std::atof(argv[++i]);
            if (!(s.cadence_seconds > 0))
                broken("--cadence-seconds takes a number of seconds");
        } else if (a == "--trace") {
            s.trace = true;
        } else if (a == "--short") {
            s.quick = true;
        } else if (a == "--only" && i + 1 < argc) {
            std::string list = argv[++i];
            for (size_t at = 0; at <= list.size();) {
                size_t comma = list.find(',', at);
                if (comma == std::string::npos)
                    comma = list.size();
                only.insert(list.substr(at, comma - at));
                at = comma + 1;
            }
        } else {
            std::fprintf(
                stderr,
                "usage: bench_app [--viewer PATH]... [--short] [--only startup,lost,cadence,callgrind] [--trace]\n"
                "                 [--cadence-seconds S]\n");
            return 2;
        }
    }
    if (viewers.empty())
        viewers.push_back(MZRVIEWER);
    if (s.quick) {
        // Every measurement once, briefly: it must work, its figures mean little.
        s.startup_runs = 1;
        s.lost_seconds = 0.5;
        s.cadence_seconds = 1;
        s.callgrind_seconds = 1;
        s.callgrind_rate = 50;
        s.callgrind_factor = 2;
    }
    // The artwork is compared in this process as QImages, which need no
    // application object.
    // Each table as soon as it is measured.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    auto wanted = [&](const char *what) { return only.empty() || only.count(what) > 0; };
    std::printf("# bench_app%s\n", s.quick ? " --short" : "");
    if (wanted("startup"))
        startup(s, viewers, control);
    if (wanted("lost"))
        lost(s, viewers, control);
    if (wanted("cadence"))
        cadence(s, viewers, control);
    const bool all_counts = wanted("callgrind");
    auto count_wanted = [&](const char *what) { return all_counts || only.count(what) > 0; };
    if (all_counts || only.count("startup-count") || only.count("frames") || only.count("seconds") ||
        only.count("equal-turn"))
        callgrind(s, viewers, count_wanted);
    std::fflush(stdout);
    return 0;
}
