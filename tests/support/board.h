// Test harness for programs on the simulated board.
//
// A Board is a fresh board directory (a copy of a fixture folder) named
// after the running GoogleTest case (outside a test, a folder of the
// process's own, removed when it ends). Programs run on it through the
// sandbox runner with the stand-in library loaded; the test reads what
// they printed, the board's files and the stand-ins' log. Every wait is
// on an event (output, a log line, an exit) bounded by a generous limit
// that only a broken program reaches.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace simboard {

// The bound on every wait, in milliseconds: long enough for a loaded
// two-core machine running the sanitizer build.
int wait_limit_ms();
// The bound on an end that must come at once, all of a run with it (a run
// told to end by a signal), in milliseconds: 5 s. A clean end takes tens
// of milliseconds, driven by events; one that is stuck never comes, or
// only by a fallback that waits on the clock (scripts/simulate gives its
// runners 10 s), which no load shortens.
int end_limit_ms();

// Source folder of the repository (for fixtures).
std::string source_dir();
// A fixture folder of the repository, by path relative to the source folder.
std::string fixture(const std::string &relative);

// The whole content of a file of this machine (empty when unreadable).
std::string read_host_file(const std::string &path);
// ASCII text as the terminal's settings files hold it: UTF-16LE, no BOM.
std::string utf16le(const std::string &ascii);

struct RunOptions {
    bool pidns = false;
    bool preload = true;
    std::vector<std::string> env;  // NAME=VALUE, set inside the board
};

struct Result {
    int status = -1;  // exit status; 128 + signal when a signal ended it
    std::string out;
    std::string err;
};

class Process;

class Board {
public:
    // A fresh board: a copy of the fixture folder, or empty.
    explicit Board(const std::string &fixture_dir = std::string());

    const std::string &dir() const { return dir_; }
    // Host path of what the board shows at an absolute path, e.g. host("/opt/unit.cfg").
    std::string host(const std::string &board_path) const;

    void write_file(const std::string &board_path, const std::string &content) const;
    std::string read_file(const std::string &board_path) const;
    bool exists(const std::string &board_path) const;
    // A stand-in command on the board's PATH (a script's text).
    void add_command(const std::string &name, const std::string &script) const;

    // The stand-ins' log, and a wait for a line that contains the text.
    std::string log() const;
    bool wait_log(const std::string &text, int limit_ms = wait_limit_ms()) const;

    Result run(const std::vector<std::string> &argv, const std::string &input = std::string(),
               const RunOptions &opts = RunOptions()) const;
    std::unique_ptr<Process> spawn(const std::vector<std::string> &argv,
                                   const RunOptions &opts = RunOptions()) const;

private:
    std::string dir_;
};

// A program running on the board.
class Process {
public:
    ~Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    void send(const std::string &text);
    void close_input();
    // Waits until the output read so far (from the start) contains the text.
    bool expect(const std::string &text, int limit_ms = wait_limit_ms());
    bool expect_err(const std::string &text, int limit_ms = wait_limit_ms());
    std::string out() const;
    std::string err() const;
    // Sends a signal to the program (through the board's first process).
    void signal(int sig);
    // The host ids of the program's threads, its main thread first (the
    // board's first process runs the program as its child).
    std::vector<pid_t> threads() const;
    // The exit status; -1 when the limit passed (the program is then killed).
    int wait(int limit_ms = wait_limit_ms());
    bool running() const;

private:
    friend class Board;
    Process() = default;
    void start(const std::vector<std::string> &runner_argv);
    void pump(int fd, std::string *into);

    pid_t runner_ = -1;
    pid_t target_ = -1;  // host pid of the board's first process
    int in_ = -1;
    int status_ = -1;
    bool done_ = false;
    std::vector<std::thread> readers_;
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    std::string out_, err_;
    int open_streams_ = 0;
};

}  // namespace simboard
