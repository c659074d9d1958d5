/*
 * Runs a program on a simulated board, feeds that board with CAN frames and takes the figures of a
 * benchmark from it. Traffic comes either from flood(), which sends at a fixed rate from this
 * process, or from the implement's own process; a Recorder on the same bus stamps the arrivals,
 * and period_errors() turns them into deviations. The viewer draws to a VNC server on a local
 * port, where its pages are recognised by their backgrounds. Under callgrind the order is to wait
 * for a page, zero the counts, let the work run and then stop, since the count is read from what
 * the ended process has printed.
 */
#include "appbench.h"

#include "bus.h"
#include "implement_traffic.h"
#include "node.h"
#include "screen.h"

#include <QString>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace appbench {

using Clock = std::chrono::steady_clock;

// Signed: negative once b lies before a, which the callers with a deadline use as "no time left".
double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// ================================================================ frames

namespace {

using implement_traffic::kCalibration1;
using implement_traffic::kMessages;

// The bus library keeps one bus object per board path and process, with
// the board's files open; the benchmark lays a fresh board at the same
// path again and again. Each use reaches the board through a path of its
// own (a link), so it gets a bus object that opens the fresh board's files.
std::string fresh_bus_path(const std::string &board_dir)
{
    static std::string links;
    static int count = 0;
    // Made on the first call and kept for the process; if mkdtemp fails, links stays empty, the
    // board's own path is used and the next call tries again.
    if (links.empty()) {
        char tmpl[] = "/tmp/appbench-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return board_dir;
        links = tmpl;
        // The handler is registered after the string was constructed, so it runs before the string
        // is destroyed. remove_all deletes the links themselves and does not follow them, so the
        // boards they point to stay.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(links, ec);
        });
    }
    const std::string link = links + "/bus" + std::to_string(++count);
    if (symlink(board_dir.c_str(), link.c_str()) != 0)
        return board_dir;
    return link;
}

}  // namespace

// Sends the implement's messages in turn, one per time step, and counts what the bus accepted,
// refused and dropped. The rate is in frames per second and must be above 0; without a bus the
// result keeps its initial values.
Flood flood(const std::string &board_dir, const Mix &mix, long frames, double rate)
{
    Flood result;
    simcan::Bus *bus = simcan::Bus::get(fresh_bus_path(board_dir));
    if (bus == nullptr)
        return result;
    // The bus counts drops from its own beginning, so the count before the flood is taken off at
    // the end.
    const long dropped_before = static_cast<long>(bus->dropped());
    // Nanoseconds between two frames, cut to a whole number: 500 frames per second give 2000000.
    const long step_ns = static_cast<long>(1e9 / rate);
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    const auto started = Clock::now();
    const long n = implement_traffic::kCount;
    for (long i = 0; i < frames; ++i) {
        const int which = static_cast<int>(i % n);
        can_frame f;
        std::memset(&f, 0, sizeof f);
        f.can_id = kMessages[which].id | CAN_EFF_FLAG;
        f.can_dlc = 8;
        std::memcpy(f.data, kMessages[which].data, 8);
        // The byte climbs from 50 to 99 and starts again. i counts the frames of all messages, not
        // just this one: with 100 frames per step, i = 250 gives 52 and i = 5000 gives 50 again.
        // The lower bound of 1 keeps a step of 0 from dividing by zero.
        if (mix.progress && which == kCalibration1)
            f.data[1] = static_cast<uint8_t>(50 + (i / std::max(1L, mix.frames_per_step)) % 50);
        if (bus->send(nullptr, false, simcan::ifindex_of(0), f) == 0)
            ++result.sent;
        else
            ++result.refused;
        // The next deadline follows from the last deadline, not from the present time, so a late
        // frame shortens the following sleeps and the mean rate holds.
        next.tv_nsec += step_ns;
        // clock_nanosleep refuses a nanosecond field of 1000000000 or more. A loop, because a rate
        // below 1 makes a single step longer than a second.
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    // Includes the sleep after the last frame, so 1000 frames at 500 per second come to about 2 s,
    // not one step less.
    result.seconds = ms_between(started, Clock::now()) / 1000.0;
    result.dropped = static_cast<long>(bus->dropped()) - dropped_before;
    return result;
}

// What the receiving thread and the callers share. The mutex guards both maps; stop is atomic and
// read without it. arrivals holds steady-clock times in seconds for each identifier, without the
// flag bits, and marks the number of them there were at the last mark().
struct Recorder::State {
    std::unique_ptr<simcan::Node> node;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::map<uint32_t, std::vector<double>> arrivals;
    std::map<uint32_t, size_t> marks;
};

// Opens a node that takes in just the given identifiers and starts the thread that stamps their
// frames until the destructor stops it.
Recorder::Recorder(const std::string &board_dir, const std::vector<uint32_t> &ids) : s_(new State)
{
    simcan::Settings settings;
    settings.ifindex = 0;
    settings.filters.clear();
    // The mask covers the format and remote flags besides the identifier, so only extended data
    // frames with exactly this identifier pass; a remote frame or a standard one of the same
    // number does not.
    for (uint32_t id : ids)
        settings.filters.push_back(
            can_filter{id | CAN_EFF_FLAG, CAN_EFF_FLAG | CAN_RTR_FLAG | CAN_EFF_MASK});
    s_->node.reset(new simcan::Node(fresh_bus_path(board_dir), settings));
    // The thread holds the plain pointer; the state outlives it because the destructor joins
    // before s_ is released.
    State *s = s_.get();
    s_->thread = std::thread([s] {
        while (!s->stop.load()) {
            can_frame f;
            int iface = -1;
            // The limit of 100 ms lets the loop look at stop even on a silent bus.
            if (!s->node->receive(&f, &iface, 100))
                continue;
            // Stamped before the lock is taken, so a caller holding the mutex does not make the
            // frame look late.
            const double t = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
            std::lock_guard<std::mutex> lock(s->mutex);
            s->arrivals[f.can_id & CAN_EFF_MASK].push_back(t);
        }
    });
}

// The join has to come before the members go, as the thread still uses the node and the maps; it
// can take as long as one receive limit.
Recorder::~Recorder()
{
    s_->stop = true;
    s_->thread.join();
}

// Counts arrivals since the recorder started, whatever mark() has set. The lock is released before
// each sleep, so that the thread can add the frame waited for.
bool Recorder::wait_first(uint32_t id, int limit_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (Clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> lock(s_->mutex);
            if (!s_->arrivals[id].empty())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Remembers how many arrivals each identifier has instead of clearing them, so total() still
// counts the earlier ones.
void Recorder::mark()
{
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->marks.clear();
    for (auto &a : s_->arrivals)
        s_->marks[a.first] = a.second.size();
}

// With 40 arrivals at the mark and 55 now, the last 15 are returned. An identifier first seen
// after the mark has no entry and yields all its arrivals.
std::vector<double> Recorder::since_mark(uint32_t id)
{
    std::lock_guard<std::mutex> lock(s_->mutex);
    const std::vector<double> &all = s_->arrivals[id];
    const size_t from = s_->marks.count(id) ? s_->marks[id] : 0;
    return std::vector<double>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
}

long Recorder::total()
{
    std::lock_guard<std::mutex> lock(s_->mutex);
    long n = 0;
    for (const auto &a : s_->arrivals)
        n += static_cast<long>(a.second.size());
    return n;
}

// How far each gap between neighbouring arrivals is from the period, early or late alike. Arrivals
// are in seconds, the period in milliseconds: 0.000, 0.101 and 0.199 with a period of 100 give
// errors of 1 and 2 ms. Fewer than two arrivals leave the result at its initial values.
Periods period_errors(const std::vector<double> &arrivals, double period_ms)
{
    Periods p;
    std::vector<double> errors;
    for (size_t i = 1; i < arrivals.size(); ++i)
        errors.push_back(std::abs((arrivals[i] - arrivals[i - 1]) * 1000.0 - period_ms));
    if (errors.empty())
        return p;
    std::sort(errors.begin(), errors.end());
    auto at = [&](double q) {
        // The nearest rank in the sorted errors, without interpolation: for 101 errors, 0.99 gives
        // index 99 and 0.50 index 50.
        size_t k = static_cast<size_t>(q * static_cast<double>(errors.size() - 1) + 0.5);
        return errors[std::min(k, errors.size() - 1)];
    };
    p.count = errors.size();
    p.p50 = at(0.50);
    p.p99 = at(0.99);
    p.max = errors.back();
    return p;
}

// ================================================================ the implement

Implement::Implement(const simboard::Board &board, double cal_seconds)
{
    simboard::RunOptions run;
    run.pidns = true;
    // A fixed seed: the same values in every run.
    process_ = board.spawn({"simimplement", "--seed", "1", "--cal-seconds", std::to_string(cal_seconds)}, run);
}

Implement::~Implement()
{
    if (process_ && process_->running()) {
        process_->signal(SIGTERM);
        process_->wait();
    }
}

bool Implement::started(int limit_ms) { return expect("simimplement: running on can0", limit_ms); }

bool Implement::expect(const std::string &text, int limit_ms) { return process_->expect(text, limit_ms); }

std::string Implement::output() const { return process_->out() + process_->err(); }

// Divides the scheduled period of each message by factor, which must not be 0, and never goes
// below 1 ms: 100 by 4 gives 25, 5 by 10 gives 1. Each command is confirmed before the next is
// sent, and limit_ms applies to each one; on false, the periods already confirmed stay changed.
bool Implement::faster(int factor, int limit_ms)
{
    for (const implement_traffic::Schedule &m : implement_traffic::kSchedule) {
        const std::string line =
            std::string("period ") + m.name + " " + std::to_string(std::max(1, m.period_ms / factor));
        process_->send(line + "\n");
        if (!process_->expect("ok: " + line, limit_ms))
            return false;
    }
    return true;
}

std::vector<uint32_t> implement_ids()
{
    std::vector<uint32_t> ids;
    for (const implement_traffic::Message &m : kMessages)
        ids.push_back(m.id);
    return ids;
}

// Frames per second of the schedule as tabled, so a change made by faster() does not show here.
// Periods of 100 and 50 ms add up to 10 + 20 = 30.
double implement_rate()
{
    double rate = 0;
    for (const implement_traffic::Schedule &m : implement_traffic::kSchedule)
        rate += 1000.0 / m.period_ms;
    return rate;
}

std::string load_average()
{
    std::istringstream in(simboard::read_host_file("/proc/loadavg"));
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// ================================================================ screen and keys

namespace {

// The backgrounds the benchmark's pages are told from: the splash page,
// the work page, the calibration's start notice and progress page, the
// nozzle table.
const std::vector<std::string> kBackgrounds = {"Avvio", "SchermataDiLavoro", "TaraturaStart", "TaraturaInCorso",
                                               "schermataTabella_noButton"};

}  // namespace

// Reads screen updates until one shows the background, within limit_ms in all. It also gives up at
// the first update that cannot be read; shown_at is written only on success.
bool wait_for(rfb::Client &screen, const std::string &background, int limit_ms, Clock::time_point *shown_at)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    std::string why = "no screen read";
    for (;;) {
        const int left = static_cast<int>(ms_between(Clock::now(), deadline));
        if (left <= 0 || !screen.readUpdate(left, &why))
            break;
        // Taken before the comparison, so that the time spent recognising the page is not part of
        // the measured time.
        const auto arrived = Clock::now();
        if (screen::showsBackground(screen.screen(), background, kBackgrounds, &why)) {
            if (shown_at != nullptr)
                *shown_at = arrived;
            return true;
        }
    }
    std::fprintf(stderr, "bench_app: the screen does not show %s: %s\n", background.c_str(), why.c_str());
    if (const char *dump = std::getenv("BENCH_APP_SCREEN_DUMP"))
        screen.screen().save(QString::fromLocal8Bit(dump));
    return false;
}

int free_port()
{
    // A port below the kernel's range of ephemeral ports. A client that
    // connects again and again to a port nothing listens on yet (the
    // program under callgrind takes seconds to start) is given ephemeral
    // source ports one after the other; once it is given the very port it
    // connects to, it is connected to itself. Never the same port twice:
    // two programs started one after the other would otherwise both be
    // handed a port that is free now.
    static std::set<int> given;
    // Stays at 32768 when the file yields no text; the ports tried are then 10000 to 32767.
    int low = 32768;
    std::istringstream range(simboard::read_host_file("/proc/sys/net/ipv4/ip_local_port_range"));
    range >> low;
    const int first = 10000, count = std::max(1, low - first);
    // The search starts at a place that depends on the process id, so benchmarks running side by
    // side tend to try different ports. With 22768 ports, process 1000 starts at 10000 + 7919000 %
    // 22768 = 28504.
    static unsigned next = static_cast<unsigned>(getpid()) * 7919u;
    for (int tries = 0; tries < count; ++tries) {
        const int port = first + static_cast<int>(next++ % static_cast<unsigned>(count));
        if (given.count(port) > 0)
            continue;
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A probe only: the socket is closed again at once, and the program started later binds
        // the port itself.
        const bool free = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        close(fd);
        if (free) {
            given.insert(port);
            return port;
        }
    }
    return -1;
}

// ================================================================ the program

namespace {

// Serves both as VALGRIND_LIB and as the folder of the tool binary, so the two cannot differ.
const char kValgrindDir[] = "/usr/libexec/valgrind";

}  // namespace

void prepare(const simboard::Board &board)
{
    board.write_file("/opt/discLic.cfg", "");
    board.write_file("/opt/targetRatio.txt", simboard::utf16le("650\n"));
}

// A process counts only if it runs this executable and has this board in its environment, since
// the same program may run on several boards at once. Returns -1 when there is none, and the last
// one met when there are several.
int find_pid(const std::string &board_dir, const std::string &program)
{
    char want[PATH_MAX];
    // The exe links in /proc show resolved paths, so the program's path is resolved too before
    // they are compared.
    if (realpath(program.c_str(), want) == nullptr)
        return -1;
    const std::string marker = "SIMBOARD_DIR=" + board_dir;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return -1;
    int found = -1;
    while (dirent *e = readdir(proc)) {
        const int pid = std::atoi(e->d_name);
        // Entries that are not processes, such as "self", turn into 0 here.
        if (pid <= 0)
            continue;
        char exe[PATH_MAX];
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        // readlink writes no terminating zero; one byte is kept free for it.
        const ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
        if (n <= 0)
            continue;
        exe[n] = '\0';
        if (std::strcmp(exe, want) != 0)
            continue;
        const std::string env = simboard::read_host_file("/proc/" + std::to_string(pid) + "/environ");
        std::istringstream vars(env);
        // The variables in environ are separated by zero bytes, not by line ends.
        for (std::string v; std::getline(vars, v, '\0');)
            if (v == marker)
                found = pid;
    }
    closedir(proc);
    return found;
}

// Resident memory in kB, from a line such as "VmRSS:   5120 kB", which gives 5120: atol skips the
// blanks and stops at the unit. 0 stands for no process or no such line.
long rss_kb(int pid)
{
    if (pid <= 0)
        return 0;
    std::istringstream status(simboard::read_host_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

Viewer::Viewer(const simboard::Board &board, const ViewerOptions &options) : board_(board), options_(options)
{
    port_ = options.port > 0 ? options.port : free_port();
    simboard::RunOptions run;
    // Under callgrind the program keeps this machine's process ids: vgdb,
    // which zeroes its counts, is reached only from the same pid namespace.
    run.pidns = !options.callgrind;
    run.env = {"QT_QPA_PLATFORM=vnc:size=272x480:port=" + std::to_string(port_)};
    // BENCH_APP_VIEWER_ENV=NAME=VALUE: one more variable for the program.
    if (const char *extra = std::getenv("BENCH_APP_VIEWER_ENV"))
        run.env.push_back(extra);
    std::vector<std::string> argv;
    if (options.callgrind) {
        // The tool binary is started directly: the valgrind wrapper is a
        // script, and the stand-in library is loaded into the board's first
        // program only.
        run.env.push_back(std::string("VALGRIND_LIB=") + kValgrindDir);
        run.env.push_back("VALGRIND_LAUNCHER=/usr/bin/valgrind.bin");
        // With BENCH_APP_CALLGRIND_OUT (a folder) the profiles are kept
        // there for callgrind_annotate.
        const char *out = std::getenv("BENCH_APP_CALLGRIND_OUT");
        // The path is the one seen on the board; stop() fetches the profile from there through the
        // board's host path. Without the folder the profile is discarded, as the total is read
        // from the error output.
        argv = {std::string(kValgrindDir) + "/callgrind-amd64-linux", "--tool=callgrind",
                std::string("--callgrind-out-file=") + (out ? "/tmp/callgrind.out" : "/dev/null"),
                options.program};
    } else {
        argv = {options.program};
    }
    process_ = board.spawn(argv, run);
}

Viewer::~Viewer()
{
    if (process_ && process_->running())
        stop();
}

// One deadline covers both connecting and waiting for the page, so a slow start leaves less time
// for the page. It ends early when the program has ended. The lower bounds of 1 keep a used-up
// limit from becoming a wait of 0 or less.
bool Viewer::wait_page(const std::string &background, int limit_ms, Clock::time_point *shown_at)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    std::string why;
    // The server takes connections as soon as the platform is up, and
    // greets them once the program's event loop runs: on a loaded machine
    // under callgrind that can outlast the client's wait for a greeting,
    // which then tries again.
    while (!screen_.open(port_, std::max(1, static_cast<int>(ms_between(Clock::now(), deadline))), &why)) {
        if (Clock::now() >= deadline || !process_->running()) {
            std::fprintf(stderr, "bench_app: no screen server: %s\n", why.c_str());
            return false;
        }
    }
    return wait_for(screen_, background, std::max(1, static_cast<int>(ms_between(Clock::now(), deadline))),
                    shown_at);
}

// Under callgrind the running executable is the tool, which find_pid() would not match with the
// program, so 0 is returned without a search.
long Viewer::rss_kb() const
{
    if (options_.callgrind)
        return 0;
    return appbench::rss_kb(find_pid(board_.dir(), options_.program));
}

// Sets callgrind's counts to 0 so that stop() reports just the work done afterwards. False without
// callgrind, before its FIFO has appeared, or when vgdb fails.
bool Viewer::zero_counts()
{
    if (!options_.callgrind)
        return false;
    // callgrind's embedded gdbserver answers on FIFOs in the board's /tmp
    // named "vgdb-pipe-from-vgdb-to-PID-by-USER-on-HOST"; vgdb finds them
    // with the same prefix, user and host names.
    const std::string tmp = board_.host("/tmp");
    const std::string marker = "vgdb-pipe-from-vgdb-to-";
    std::string pid, user, host;
    if (DIR *d = opendir(tmp.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind(marker, 0) != 0)
                continue;
            // "vgdb-pipe-from-vgdb-to-4321-by-bench-on-box" splits into 4321, bench and box; both
            // separators are 4 characters long.
            const size_t by = name.find("-by-", marker.size()), on = name.rfind("-on-");
            if (by == std::string::npos || on == std::string::npos || on < by)
                continue;
            pid = name.substr(marker.size(), by - marker.size());
            user = name.substr(by + 4, on - by - 4);
            host = name.substr(on + 4);
        }
        closedir(d);
    }
    if (pid.empty())
        return false;
    // Everything the child needs is made before the fork (this process
    // has other threads).
    std::vector<std::string> args = {"vgdb", "--vgdb-prefix=" + tmp + "/vgdb-pipe", "--pid=" + pid, "zero"};
    std::vector<std::string> env = {"LOGNAME=" + user, "HOST=" + host};
    // The inherited values of the two names are left out, so each occurs just once in the new
    // environment.
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        if (var.rfind("LOGNAME=", 0) != 0 && var.rfind("HOST=", 0) != 0)
            env.push_back(var);
    }
    // These point into the strings of args and env, so neither vector may change from here until
    // the child has started.
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t child = fork();
    if (child == 0) {
        if (null >= 0) {
            // The copies made by dup2 do not inherit close-on-exec, so vgdb keeps them as its
            // output while the original descriptor closes.
            dup2(null, 1);
            dup2(null, 2);
        }
        execvpe(argv[0], argv.data(), envp.data());
        // Reached only when vgdb could not be started. _exit skips the exit handlers, so the child
        // does not delete the bus links that the parent still uses.
        _exit(127);
    }
    if (null >= 0)
        close(null);
    if (child < 0)
        return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Viewer::signal(int sig) { process_->signal(sig); }

std::string Viewer::output() const { return process_->out(); }

std::string Viewer::errors() const { return process_->err(); }

bool Viewer::expect_output(const std::string &text, int limit_ms) { return process_->expect(text, limit_ms); }

// Ends the program and returns callgrind's total, or -1 without callgrind or when no total was
// printed. The wait comes first because the total is printed as the process ends.
long long Viewer::stop()
{
    if (!process_)
        return -1;
    process_->signal(SIGTERM);
    process_->wait();
    if (!options_.callgrind)
        return -1;
    if (const char *out = std::getenv("BENCH_APP_CALLGRIND_OUT")) {
        // Process id and counter keep the profiles of several viewers and runs apart, for example
        // callgrind.out.4321.1 and callgrind.out.4321.2.
        static int kept = 0;
        const std::string to = std::string(out) + "/callgrind.out." + std::to_string(getpid()) + "." +
                               std::to_string(++kept);
        // rename cannot cross file systems, so the folder must be on the same one as the board's
        // files.
        if (std::rename(board_.host("/tmp/callgrind.out").c_str(), to.c_str()) != 0)
            std::fprintf(stderr, "bench_app: no profile kept in %s\n", to.c_str());
    }
    const std::string err = process_->err();
    // Searched from the end, so the last total counts; atoll then reads the digits up to the first
    // other character.
    const size_t at = err.rfind("Collected : ");
    if (at == std::string::npos)
        return -1;
    return std::atoll(err.c_str() + at + std::strlen("Collected : "));
}

}  // namespace appbench
