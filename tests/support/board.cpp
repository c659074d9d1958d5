#include "board.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace simboard {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The folder of a process that makes boards outside a GoogleTest test (a
// benchmark, say) is "board-PID-XXXXXX": one of its own, so that two such
// processes of a build never share one. Its process holds a lock on it as
// long as it lives, and removes it when it ends normally or by SIGINT or
// SIGTERM; a folder left by a process ended otherwise (SIGKILL) goes at a
// later process's first board.
const char kOwnPrefix[] = "board-";

// Removes the entry `name` of the folder `at`, with all it holds when it is
// a folder, by calls that a signal handler may make (no memory is taken).
void remove_entry(int at, const char *name, int depth)
{
    if (unlinkat(at, name, 0) == 0 || errno != EISDIR || depth > 32)
        return;
    const int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    alignas(dirent64) char buf[2048];
    ssize_t n;
    while ((n = getdents64(fd, buf, sizeof buf)) > 0) {
        for (ssize_t off = 0; off < n;) {
            const auto *e = reinterpret_cast<const dirent64 *>(buf + off);
            off += e->d_reclen;
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                remove_entry(fd, e->d_name, depth + 1);
        }
    }
    ::close(fd);
    unlinkat(at, name, AT_REMOVEDIR);
}

char g_own_path[4096];

// SIGINT and SIGTERM (reset to their default action on the way in): the
// folder goes, then the signal ends the process as it would have. Programs
// of its boards that were still writing as it went may have laid a file
// again: a few passes.
void end_by_signal(int sig)
{
    const int saved = errno;
    for (int pass = 0; pass < 3 && access(g_own_path, F_OK) == 0; ++pass)
        remove_entry(AT_FDCWD, g_own_path, 0);
    errno = saved;
    raise(sig);
}

// Removes the folders of processes that are gone: those whose lock no
// process holds, and whose process id names no process either (a folder is
// made a moment before its lock is taken).
void remove_left_folders()
{
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(SIMBOARD_BOARDS, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(kOwnPrefix, 0) == 0)
            names.push_back(name);
    }
    for (const auto &name : names) {
        char *end = nullptr;
        const long pid = std::strtol(name.c_str() + std::strlen(kOwnPrefix), &end, 10);
        if (pid <= 0 || *end != '-')
            continue;
        const std::string dir = std::string(SIMBOARD_BOARDS) + "/" + name;
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            fs::remove_all(dir, ec);
        ::close(fd);
    }
}

const std::string &own_folder()
{
    static const std::string *dir = [] {
        fs::create_directories(SIMBOARD_BOARDS);
        std::string name = std::string(SIMBOARD_BOARDS) + "/" + kOwnPrefix + std::to_string(getpid()) + "-XXXXXX";
        if (mkdtemp(name.data()) == nullptr || name.size() >= sizeof g_own_path)
            fail("cannot make a board folder in " SIMBOARD_BOARDS);
        // Held, never closed, until the process ends.
        const int lock = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (lock < 0 || flock(lock, LOCK_EX) != 0)
            fail("cannot lock " + name);
        std::memcpy(g_own_path, name.c_str(), name.size() + 1);
        const auto *made = new std::string(name);
        // (Kept for ever, it is never destroyed before the handler runs.)
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(own_folder(), ec);
        });
        // Only where the program left the signal's default action.
        for (int sig : {SIGINT, SIGTERM}) {
            struct sigaction old = {};
            if (sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL) {
                struct sigaction sa = {};
                sa.sa_handler = end_by_signal;
                sa.sa_flags = SA_RESETHAND;
                sigemptyset(&sa.sa_mask);
                sigaction(sig, &sa, nullptr);
            }
        }
        return made;
    }();
    return *dir;
}

// The folder of a fresh board, emptied: the running test case's, else the
// process's own. The first one of a process removes what processes that
// are gone left.
std::string fresh_folder()
{
    static const bool swept = (remove_left_folders(), true);
    (void)swept;
    std::error_code ec;
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr) {
        const std::string &dir = own_folder();
        std::vector<fs::path> left;
        for (const auto &e : fs::directory_iterator(dir, ec))
            left.push_back(e.path());
        for (const auto &p : left)
            fs::remove_all(p, ec);
        return dir;
    }
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char &c : name) {
        if (c == '/')
            c = '_';
    }
    const std::string dir = std::string(SIMBOARD_BOARDS) + "/" + name;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir;
}

}  // namespace

std::string read_host_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string utf16le(const std::string &ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

int wait_limit_ms()
{
    const char *v = std::getenv("SIMBOARD_WAIT_LIMIT_MS");
    return v ? std::atoi(v) : 60000;
}

int end_limit_ms() { return 5000; }

std::string source_dir() { return SIMBOARD_SOURCE_DIR; }

std::string fixture(const std::string &relative) { return source_dir() + "/" + relative; }

// ---------------------------------------------------------------- Board

Board::Board(const std::string &fixture_dir)
{
    dir_ = fresh_folder();
    if (!fixture_dir.empty())
        fs::copy(fixture_dir, dir_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(dir_ + "/root/opt");
    fs::create_directories(dir_ + "/root/run");
    fs::create_directories(dir_ + "/root/tmp");
    fs::create_directories(dir_ + "/bin");
    std::ofstream(dir_ + "/board.log", std::ios::app);
}

std::string Board::host(const std::string &board_path) const
{
    if (board_path.empty() || board_path[0] != '/')
        throw std::invalid_argument("not an absolute path: " + board_path);
    return dir_ + "/root" + board_path;
}

void Board::write_file(const std::string &board_path, const std::string &content) const
{
    fs::path p = host(board_path);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        fail("cannot write " + p.string());
}

std::string Board::read_file(const std::string &board_path) const { return read_host_file(host(board_path)); }

bool Board::exists(const std::string &board_path) const
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(host(board_path), ec));
}

void Board::add_command(const std::string &name, const std::string &script) const
{
    std::string p = dir_ + "/bin/" + name;
    {
        std::ofstream out(p, std::ios::trunc);
        out << script;
    }
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
}

std::string Board::log() const { return read_host_file(dir_ + "/board.log"); }

bool Board::wait_log(const std::string &text, int limit_ms) const
{
    const std::string file = dir_ + "/board.log";
    int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0)
        fail("inotify");
    inotify_add_watch(fd, file.c_str(), IN_MODIFY);
    auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    bool found = false;
    for (;;) {
        if (read_host_file(file).find(text) != std::string::npos) {
            found = true;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) > 0) {
            char buf[4096];
            while (::read(fd, buf, sizeof buf) > 0) {
            }
        }
    }
    ::close(fd);
    return found;
}

Result Board::run(const std::vector<std::string> &argv, const std::string &input,
                  const RunOptions &opts) const
{
    auto p = spawn(argv, opts);
    if (!input.empty())
        p->send(input);
    p->close_input();
    Result r;
    r.status = p->wait();
    r.out = p->out();
    r.err = p->err();
    return r;
}

std::unique_ptr<Process> Board::spawn(const std::vector<std::string> &argv, const RunOptions &opts) const
{
    // The runner is this process's child (Process::start): one whose start
    // comes after this process's end starts nothing.
    std::vector<std::string> cmd = {SIMBOARD_RUNNER, "--parent", std::to_string(getpid()), "--board", dir_,
                                    "--info-fd", "3"};
    if (opts.pidns)
        cmd.push_back("--pidns");
    if (!opts.preload)
        cmd.push_back("--no-preload");
    for (const auto &kv : opts.env) {
        cmd.push_back("--env");
        cmd.push_back(kv);
    }
    cmd.push_back("--");
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    std::unique_ptr<Process> p(new Process);
    p->start(cmd);
    return p;
}

// ---------------------------------------------------------------- Process

void Process::start(const std::vector<std::string> &runner_argv)
{
    int in[2], out[2], err[2], info[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC) || pipe2(info, O_CLOEXEC))
        fail("pipe");
    runner_ = fork();
    if (runner_ < 0)
        fail("fork");
    if (runner_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        dup2(info[1], 3);
        std::vector<char *> args;
        for (const auto &a : runner_argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::close(info[1]);
    in_ = in[1];

    // The runner reports the host pid of the board's first process.
    std::string json;
    char buf[512];
    ssize_t n;
    while (json.find('}') == std::string::npos && (n = ::read(info[0], buf, sizeof buf)) > 0)
        json.append(buf, static_cast<size_t>(n));
    ::close(info[0]);
    auto at = json.find("\"child-pid\"");
    if (at != std::string::npos) {
        at = json.find(':', at);
        target_ = static_cast<pid_t>(std::strtol(json.c_str() + at + 1, nullptr, 10));
    }

    open_streams_ = 2;
    readers_.emplace_back(&Process::pump, this, out[0], &out_);
    readers_.emplace_back(&Process::pump, this, err[0], &err_);
}

void Process::pump(int fd, std::string *into)
{
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::lock_guard<std::mutex> lock(mutex_);
        into->append(buf, static_cast<size_t>(n));
        cond_.notify_all();
    }
    ::close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    --open_streams_;
    cond_.notify_all();
}

Process::~Process()
{
    if (!done_ && runner_ > 0) {
        if (target_ > 0)
            kill(target_, SIGKILL);
        kill(runner_, SIGKILL);
        wait(wait_limit_ms());
    }
    if (in_ >= 0)
        ::close(in_);
    for (auto &t : readers_) {
        if (t.joinable())
            t.join();
    }
}

void Process::send(const std::string &text)
{
    if (in_ < 0)
        return;
    size_t off = 0;
    while (off < text.size()) {
        ssize_t n = ::write(in_, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // the program closed its input
        off += static_cast<size_t>(n);
    }
}

void Process::close_input()
{
    if (in_ >= 0) {
        ::close(in_);
        in_ = -1;
    }
}

bool Process::expect(const std::string &text, int limit_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::milliseconds(limit_ms), [&] {
        return out_.find(text) != std::string::npos || open_streams_ == 0;
    }) && out_.find(text) != std::string::npos;
}

bool Process::expect_err(const std::string &text, int limit_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::milliseconds(limit_ms), [&] {
        return err_.find(text) != std::string::npos || open_streams_ == 0;
    }) && err_.find(text) != std::string::npos;
}

std::string Process::out() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
}

std::string Process::err() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return err_;
}

void Process::signal(int sig)
{
    if (target_ > 0)
        kill(target_, sig);
}

std::vector<pid_t> Process::threads() const
{
    std::vector<pid_t> tids;
    if (target_ <= 0)
        return tids;
    std::ifstream children("/proc/" + std::to_string(target_) + "/task/" + std::to_string(target_) + "/children");
    pid_t program = 0;
    if (!(children >> program))
        return tids;
    DIR *dir = opendir(("/proc/" + std::to_string(program) + "/task").c_str());
    if (dir == nullptr)
        return tids;
    tids.push_back(program);
    while (const dirent *e = readdir(dir)) {
        const pid_t tid = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
        if (tid > 0 && tid != program)
            tids.push_back(tid);
    }
    closedir(dir);
    return tids;
}

bool Process::running() const { return !done_; }

int Process::wait(int limit_ms)
{
    if (done_)
        return status_;
    auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    // The runner's end closes its output; wait for that, then reap it.
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait_until(lock, deadline, [&] { return open_streams_ == 0; });
    }
    int status = 0;
    pid_t r = waitpid(runner_, &status, open_streams_ == 0 ? 0 : WNOHANG);
    if (r == 0) {
        // Limit reached: end it.
        if (target_ > 0)
            kill(target_, SIGKILL);
        kill(runner_, SIGKILL);
        waitpid(runner_, &status, 0);
        done_ = true;
        status_ = -1;
        return -1;
    }
    done_ = true;
    if (WIFEXITED(status))
        status_ = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        status_ = 128 + WTERMSIG(status);
    return status_;
}

}  // namespace simboard
