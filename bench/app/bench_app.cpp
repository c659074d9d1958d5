// bench_app: the operator application end to end (see RESULTS.md).
//
// Runs the real mzrviewer on fresh simulated terminals (Qt's VNC platform:
// the screen is read and keys are pressed over it) and puts the
// implement's frames on the board's bus from outside, then reports:
//
//   startup    start of the board's program to the first page on the
//              screen, and the board's sandbox alone (running `true`);
//   memory     resident set after start-up and after a flood, beside the
//              control program (a bare Qt widget program);
//   lost       frames lost at 1900 frames/s (the bus at 250 kbit/s);
//   cadence    period error of the 100 ms ImplementControl, idle, with
//              page changes and under a 1900 frames/s flood, beside the
//              control program's 100 ms timer on the same board;
//   callgrind  instructions per frame: the difference between two equal
//              windows of the program under callgrind, one with a flood of
//              the implement's messages and one without (the eleven
//              messages once a second, so the page shows the same), divided
//              by the difference in frames sent (so start-up and the work
//              that goes with time drop out); once with
//              the work page shown, once with the calibration progress
//              page shown while the calibration reports progress.
//
// Several programs (--viewer PATH, e.g. the build before and after a
// change) are measured in the same run, side by side.
//
//   bench_app [--viewer PATH]... [--short] [--only startup,lost,cadence,callgrind]
#include "appbench.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace appbench;
using Clock = std::chrono::steady_clock;

namespace {

const char kWork[] = "SchermataDiLavoro";

struct Settings {
    bool quick = false;
    int startup_runs = 9;
    double lost_seconds = 20;
    double cadence_seconds = 30;
    double callgrind_seconds = 20;
    double callgrind_rate = 200;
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

simboard::Board fresh_board()
{
    simboard::Board board(simboard::fixture("platform/boards/terminal"));
    prepare(board);
    return board;
}

// ---------------------------------------------------------------- start-up and memory

void startup(const Settings &s, const std::vector<std::string> &viewers, const std::string &control)
{
    std::printf("\n## Start-up to the first page shown, ms (%d runs each)\n\n", s.startup_runs);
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
            Screen screen;
            if (!screen.connect(port, s.limit_ms) || !screen.wait_update(s.limit_ms))
                broken("the control program shows no screen");
            bare.push_back(ms_between(t0, Clock::now()));
            ctl->signal(SIGTERM);
            ctl->wait();
        }
        for (size_t v = 0; v < viewers.size(); ++v) {
            simboard::Board board = fresh_board();
            const auto t0 = Clock::now();
            Viewer viewer(board, ViewerOptions{viewers[v], false, -1});
            if (!viewer.wait_page(kWork, s.limit_ms))
                broken(viewers[v] + ": the work page was never shown");
            times[v].push_back(ms_between(t0, Clock::now()));
            sleep_s(1.0);
            rss[v].push_back(static_cast<double>(viewer.rss_kb()) / 1024.0);
        }
    }
    std::printf("| program | median | min | max | resident MB 1 s after (median) |\n|---|---|---|---|---|\n");
    for (size_t v = 0; v < viewers.size(); ++v)
        std::printf("| %s | %.0f | %.0f | %.0f | %.1f |\n", viewers[v].c_str(), median(times[v]),
                    *std::min_element(times[v].begin(), times[v].end()),
                    *std::max_element(times[v].begin(), times[v].end()), median(rss[v]));
    std::printf("| the control program (a bare Qt widget program): its first screen | %.0f | %.0f | %.0f | |\n",
                median(bare), *std::min_element(bare.begin(), bare.end()), *std::max_element(bare.begin(), bare.end()));
    std::printf("| the sandbox alone (`true`) | %.0f | %.0f | %.0f | |\n", median(sandbox),
                *std::min_element(sandbox.begin(), sandbox.end()), *std::max_element(sandbox.begin(), sandbox.end()));
}

// ---------------------------------------------------------------- frames lost

void lost(const Settings &s, const std::vector<std::string> &viewers, const std::string &control)
{
    const long frames = static_cast<long>(1900 * s.lost_seconds);
    std::printf("\n## Frames lost at 1900 frames/s (%ld frames), resident memory\n\n", frames);
    std::printf("| program | sent | lost | resident MB before | after the flood | control program |\n"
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
        std::printf("| %s | %ld | %ld | %.1f | %.1f | %.1f |\n", program.c_str(), f.sent, f.dropped,
                    static_cast<double>(before) / 1024.0, static_cast<double>(after) / 1024.0,
                    static_cast<double>(ctl_rss) / 1024.0);
    }
}

// ---------------------------------------------------------------- command cadence

const uint32_t kViewerCommand = 0x18FFA0C8;
const uint32_t kControlCommand = 0x18FFA0C9;

void cadence(const Settings &s, const std::vector<std::string> &viewers, const std::string &control)
{
    std::printf("\n## Period error of the 100 ms ImplementControl, ms (p50 / p99 / max over %.0f s each)\n\n",
                s.cadence_seconds);
    std::printf("| program | idle | page changes | 1900 frames/s flood |\n|---|---|---|---|\n");
    for (const std::string &program : viewers) {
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

        Periods mine[3], theirs[3];
        for (int phase = 0; phase < 3; ++phase) {
            recorder.mark();
            const auto start = Clock::now();
            if (phase == 0) {
                sleep_s(s.cadence_seconds);
            } else if (phase == 1) {
                // The nozzle table and back, a page change every 250 ms.
                for (int i = 0; ms_between(start, Clock::now()) < s.cadence_seconds * 1000; ++i) {
                    if (!viewer.screen().key(i % 2 == 0 ? keyF2 : keyEscape))
                        broken("the keys cannot be pressed");
                    sleep_s(0.25);
                }
            } else {
                flood(board.dir(), Mix{}, static_cast<long>(1900 * s.cadence_seconds), 1900);
            }
            mine[phase] = period_errors(recorder.since_mark(kViewerCommand));
            theirs[phase] = period_errors(recorder.since_mark(kControlCommand));
            if (mine[phase].count == 0 || theirs[phase].count == 0)
                broken("no command frames were recorded");
        }
        ctl->signal(SIGTERM);
        ctl->wait();
        for (int who = 0; who < 2; ++who) {
            const Periods *p = who == 0 ? mine : theirs;
            std::printf("| %s |", who == 0 ? program.c_str() : "  the control program beside it");
            for (int phase = 0; phase < 3; ++phase)
                std::printf(" %.2f / %.2f / %.2f |", p[phase].p50, p[phase].p99, p[phase].max);
            std::printf("\n");
        }
    }
}

// ---------------------------------------------------------------- instructions per frame

// Leads from the work page to the calibration progress page: item 1,
// Return, the start notice scrolled to its end, Return.
bool to_calibration_page(Viewer &viewer, int limit_ms)
{
    Screen &screen = viewer.screen();
    if (!screen.key(keyUp) || !screen.key(keyReturn) || !screen.wait_for("TaraturaStart", limit_ms))
        return false;
    for (int i = 0; i < 40; ++i)
        if (!screen.key(keyUp))
            return false;
    return screen.key(keyReturn) && screen.wait_for("TaraturaInCorso", limit_ms);
}

const double kBaselineRate = 11;

struct Window {
    long long instructions = -1;
    Flood flood;
};

Window callgrind_window(const Settings &s, const std::string &program, bool progress, bool with_flood)
{
    simboard::Board board = fresh_board();
    Viewer viewer(board, ViewerOptions{program, true, -1});
    if (!viewer.wait_page(kWork, s.limit_ms))
        broken(program + " under callgrind: the work page was never shown");
    if (progress && !to_calibration_page(viewer, s.limit_ms))
        broken(program + " under callgrind: the calibration page was never shown");
    Window w;
    const long frames = static_cast<long>(s.callgrind_rate * s.callgrind_seconds);
    Mix mix;
    mix.progress = progress;
    mix.frames_per_step = static_cast<long>(s.callgrind_rate);
    if (with_flood) {
        w.flood = flood(board.dir(), mix, frames, s.callgrind_rate);
    } else {
        // The same window with the implement's eleven messages once a
        // second: the page shows the same values, lamps and blinking as
        // under the flood, so the difference is the cost of the frames.
        mix.frames_per_step = kBaselineRate;
        w.flood = flood(board.dir(), mix, static_cast<long>(kBaselineRate * s.callgrind_seconds), kBaselineRate);
    }
    w.instructions = viewer.stop();
    if (w.instructions <= 0)
        broken(program + ": callgrind reported no count");
    return w;
}

void callgrind(const Settings &s, const std::vector<std::string> &viewers)
{
    // Start-up in instructions, which the machine's load does not change:
    // from the program's start to the first page on the screen (and its
    // end at once).
    std::printf("\n## Start-up to the first page shown, instructions (callgrind)\n\n");
    std::printf("| program | instructions |\n|---|---|\n");
    for (const std::string &program : viewers) {
        simboard::Board board = fresh_board();
        Viewer viewer(board, ViewerOptions{program, true, -1});
        if (!viewer.wait_page(kWork, s.limit_ms))
            broken(program + " under callgrind: the work page was never shown");
        const long long n = viewer.stop();
        if (n <= 0)
            broken(program + ": callgrind reported no count");
        std::printf("| %s | %lld |\n", program.c_str(), n);
    }

    std::printf("\n## Instructions per frame (callgrind, %.0f s windows, %.0f frames/s)\n\n", s.callgrind_seconds,
                s.callgrind_rate);
    std::printf("| program | page shown | without flood (11 frames/s) | with flood | lost | per frame |\n"
                "|---|---|---|---|---|---|\n");
    for (bool progress : {false, true}) {
        for (const std::string &program : viewers) {
            const Window idle = callgrind_window(s, program, progress, false);
            const Window busy = callgrind_window(s, program, progress, true);
            const long frames = busy.flood.sent - idle.flood.sent;
            if (frames <= 0)
                broken("no frames were sent");
            std::printf("| %s | %s | %lld (%ld frames) | %lld (%ld frames) | %ld | %lld |\n", program.c_str(),
                        progress ? "calibration progress" : "work", idle.instructions, idle.flood.sent,
                        busy.instructions, busy.flood.sent, busy.flood.dropped + idle.flood.dropped,
                        (busy.instructions - idle.instructions) / frames);
            std::fflush(stdout);
        }
    }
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
            std::fprintf(stderr,
                         "usage: bench_app [--viewer PATH]... [--short] [--only startup,lost,cadence,callgrind]\n");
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
    if (wanted("callgrind"))
        callgrind(s, viewers);
    std::fflush(stdout);
    return 0;
}
