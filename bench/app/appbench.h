// The operator application measured end to end: the real mzrviewer on a
// fresh simulated terminal, the implement's frames put on the board's bus
// from outside, the screen and the keypad over Qt's VNC platform.
//
// The pieces that bench_app (the full benchmark) and its short form in the
// test suite share. Nothing here judges a figure: a measurement fails only
// when it cannot be made (the program does not start, no command frame
// arrives, the screen never shows the page).
#pragma once

#include "board.h"
#include "rfbclient.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace appbench {

// ---------------------------------------------------------------- frames

// The traffic put on can0: the implement's eleven messages in turn, as a
// working implement sends them (a calibration and a warm-up at 50 %).
// With `progress` the calibration's progress moves on by one percent every
// `frames_per_step` frames, from 50 to 99 and round again.
struct Mix {
    bool progress = false;
    long frames_per_step = 1900;
};

struct Flood {
    long sent = 0;
    long refused = 0;
    long dropped = 0;  // frames the bus could not put in a full receive queue
    double seconds = 0;
};

// Sends `frames` frames of the mix on can0 of the board at `rate` frames/s,
// paced on absolute deadlines of the monotonic clock. Blocks until sent.
Flood flood(const std::string &board_dir, const Mix &mix, long frames, double rate);

// Records the arrival times of frames with the given identifiers (29-bit,
// without flags) on the board's bus, from its own thread.
class Recorder {
public:
    Recorder(const std::string &board_dir, const std::vector<uint32_t> &ids);
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;
    // Waits until a frame with this identifier has arrived.
    bool wait_first(uint32_t id, int limit_ms);
    // Arrival times (steady clock, seconds) of this identifier since mark().
    std::vector<double> since_mark(uint32_t id);
    void mark();
    // Frames of all its identifiers that have arrived since it was made.
    long total();

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Period errors |interval - 100 ms| of a 100 ms message, milliseconds.
struct Periods {
    size_t count = 0;
    double p50 = 0, p99 = 0, max = 0;
};
Periods period_errors(const std::vector<double> &arrivals, double period_ms = 100.0);

// ---------------------------------------------------------------- the implement

// The implement at its own cadence: the platform's simulated implement
// (simimplement) on the board's can0, with the schedule of
// implement_traffic::kSchedule (about 40 frames a second) and values that
// change as on a working sprayer, answering the terminal's commands.
class Implement {
public:
    // `cal_seconds`: how long a calibration takes it (its progress moves
    // by 100 / cal_seconds percent a second).
    Implement(const simboard::Board &board, double cal_seconds);
    ~Implement();
    Implement(const Implement &) = delete;
    Implement &operator=(const Implement &) = delete;
    // Waits until it runs on can0.
    bool started(int limit_ms);
    // Waits for a line it printed (e.g. "terminal: drum=1 additive=1").
    bool expect(const std::string &text, int limit_ms);
    // Every message `factor` times as often as on its own schedule; the
    // values change as before. False when it refused a command.
    bool faster(int factor, int limit_ms);
    // All it printed so far.
    std::string output() const;

private:
    std::unique_ptr<simboard::Process> process_;
};

// The identifiers (29-bit) of the implement's eleven messages.
std::vector<uint32_t> implement_ids();
// Frames a second on the implement's own schedule.
double implement_rate();

// The machine's load averages over 1, 5 and 15 minutes, as "4.61 5.02 3.90".
std::string load_average();

// ---------------------------------------------------------------- screen and keys

// Reads updates of the screen until it shows the page with this
// background (an artwork name of app/media, e.g. "SchermataDiLavoro");
// false when the limit passed first. `shown_at`, when given, gets the time
// the update that showed it arrived (before it was compared).
bool wait_for(rfb::Client &screen, const std::string &background, int limit_ms,
              std::chrono::steady_clock::time_point *shown_at = nullptr);

// A free TCP port of this machine below its ephemeral ports, never the
// same twice in a run.
int free_port();

// ---------------------------------------------------------------- the program

struct ViewerOptions {
    std::string program;           // path of mzrviewer
    bool callgrind = false;        // run under callgrind (instruction counts)
    int port = -1;                 // VNC port; -1 picks a free one
};

// mzrviewer on the board, on Qt's VNC platform.
class Viewer {
public:
    Viewer(const simboard::Board &board, const ViewerOptions &options);
    ~Viewer();
    int port() const { return port_; }
    rfb::Client &screen() { return screen_; }
    // Waits for the screen server and for the page to show (see wait_for).
    bool wait_page(const std::string &background, int limit_ms,
                   std::chrono::steady_clock::time_point *shown_at = nullptr);
    // The program's resident set, kB (0 under callgrind or when gone).
    long rss_kb() const;
    // Under callgrind: the program's counts set to zero (callgrind's "zero"
    // through vgdb), so that stop() reports what it executed from here on.
    // False when that could not be done.
    bool zero_counts();
    // A signal to the program; what it printed on its standard output so
    // far, and a wait until that holds the text.
    void signal(int sig);
    std::string output() const;
    std::string errors() const;
    bool expect_output(const std::string &text, int limit_ms);
    // Ends the program (SIGTERM). Under callgrind: the instructions it
    // executed, all threads, from start to end; -1 when not reported.
    long long stop();

private:
    const simboard::Board &board_;
    ViewerOptions options_;
    int port_ = -1;
    std::unique_ptr<simboard::Process> process_;
    rfb::Client screen_;
};

// The host pid of the process of this program (path of the executable)
// that runs on this board; -1 when none.
int find_pid(const std::string &board_dir, const std::string &program);
long rss_kb(int pid);

// The board of the benchmark: the terminal's fixture, the notice accepted
// (so the work page comes first), a stored desired flow rate.
void prepare(const simboard::Board &board);

// Milliseconds between two steady-clock points.
double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b);

}  // namespace appbench
