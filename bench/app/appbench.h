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

#include <QImage>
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

// ---------------------------------------------------------------- screen and keys

// A persistent client of the VNC server of a program on Qt's vnc platform.
class Screen {
public:
    ~Screen();
    // Keeps trying to connect until the limit; false when no server came.
    bool connect(int port, int limit_ms);
    // Reads screen updates until the screen shows the page with this
    // background (an artwork name of app/media, e.g. "SchermataDiLavoro");
    // false when the limit passed first.
    bool wait_for(const std::string &background, int limit_ms);
    // Reads until one screen update has come; false when none came in time.
    bool wait_update(int limit_ms) { return fd_ >= 0 && read_update(limit_ms); }
    // Presses and releases the key (X keysym).
    bool key(unsigned keysym);
    const QImage &image() const { return image_; }

private:
    bool request(bool incremental);
    bool read_update(int limit_ms);
    int fd_ = -1;
    QImage image_;
};

enum : unsigned {
    keyReturn = 0xff0d,
    keyEscape = 0xff1b,
    keyUp = 0xff52,
    keyF2 = 0xffbf,
};

// Does the screen show this page background rather than the splash page's
// or another page's?
bool shows(const QImage &screen, const std::string &background);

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
    Screen &screen() { return screen_; }
    // Waits for the screen server and for the page to show.
    bool wait_page(const std::string &background, int limit_ms);
    // The program's resident set, kB (0 under callgrind or when gone).
    long rss_kb() const;
    // Ends the program (SIGTERM). Under callgrind: the instructions it
    // executed, all threads, from start to end; -1 when not reported.
    long long stop();

private:
    const simboard::Board &board_;
    ViewerOptions options_;
    int port_ = -1;
    std::unique_ptr<simboard::Process> process_;
    Screen screen_;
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
