// The simulated board: programs see the board's trees at the real paths,
// their writes land in the board, the stand-in library answers its device
// paths, commands and signals reach where they should.
#include "board.h"
#include "syscalltrace.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using simboard::Board;
using simboard::RunOptions;

namespace {

std::string probe() { return std::getenv("BOARDPROBE"); }

bool host_has(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

Board probe_board() { return Board(simboard::fixture("tests/platform/fixtures/probe")); }

// Reads the descriptor into `said` until the text has come (true) or the
// output has ended (false; true when the text is empty), within the limit.
bool read_until(int fd, std::string *said, const std::string &text, int limit_ms = simboard::wait_limit_ms())
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        if (!text.empty() && said->find(text) != std::string::npos)
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text.empty();
        said->append(buf, static_cast<size_t>(n));
    }
}

// The harness program boardholder, run beside the test: it prints its
// board's folder, and what it finds of its board when its input ends.
class Holder {
public:
    Holder()
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // As a program started from a shell: the signals at their
            // default action, whatever this process was started with.
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execl(BOARDHOLDER, BOARDHOLDER, static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Holder()
    {
        if (in_ >= 0)
            close(in_);
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }

    // Its next line ("" when none comes in time).
    std::string line()
    {
        if (!read_until(out_, &said_, "\n"))
            return std::string();
        const size_t end = said_.find('\n');
        const std::string text = said_.substr(0, end);
        said_.erase(0, end + 1);
        return text;
    }
    // Ends it by the signal: its status once its output has ended, -1 when
    // it does not end within the wait limit.
    int end(int sig)
    {
        kill(pid_, sig);
        return read_until(out_, &said_, "") ? reap() : -1;
    }
    // Ends its input: what it then says of its board, and its status.
    std::string finish(int *status)
    {
        close(in_);
        in_ = -1;
        const std::string said = line();
        *status = reap();
        return said;
    }

private:
    // Waits for its end: its status.
    int reap()
    {
        int st = 0;
        if (waitpid(pid_, &st, 0) == pid_)
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    int status_ = -1;
    std::string said_;  // read, not yet taken as a line
};

// This process as the reaper of every orphan of the runs a test starts
// (a runner once its starter is gone, what a runner started once the
// runner is gone), so that the test sees how they end and that nothing of
// them is left.
class OrphanReaper {
public:
    OrphanReaper()
    {
        sigemptyset(&chld_);
        sigaddset(&chld_, SIGCHLD);
        sigprocmask(SIG_BLOCK, &chld_, &mask_);
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    ~OrphanReaper()
    {
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        sigprocmask(SIG_SETMASK, &mask_, nullptr);
    }
    // The signal mask to start programs with.
    const sigset_t &mask() const { return mask_; }
    // Reaps children until none is left (true), within the wait limit.
    bool none_left()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(simboard::wait_limit_ms());
        for (;;) {
            const pid_t r = waitpid(-1, nullptr, WNOHANG);
            if (r > 0)
                continue;
            if (r < 0)
                return errno == ECHILD;
            const auto left =
                std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0)
                return false;
            const timespec wait = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
            sigtimedwait(&chld_, nullptr, &wait);
        }
    }

private:
    sigset_t chld_, mask_;
};

// A process that starts the runner, as scripts/simulate or a harness
// program does: "--parent" and its own pid, then the arguments. The runner
// starts once go() is called; the starter ends when end_starter() is.
class StartedRun {
public:
    StartedRun(const std::vector<std::string> &args, const OrphanReaper &reaper, const std::string &path = std::string())
    {
        int go[2], release[2], told[2], out[2];
        if (pipe2(go, O_CLOEXEC) || pipe2(release, O_CLOEXEC) || pipe2(told, O_CLOEXEC) || pipe2(out, O_CLOEXEC))
            return;
        starter = fork();
        if (starter == 0) {
            close(go[1]);
            close(release[1]);
            close(told[0]);
            close(out[0]);
            std::vector<std::string> argv = {SIMBOARD_RUNNER_PATH, "--parent", std::to_string(getpid())};
            argv.insert(argv.end(), args.begin(), args.end());
            const pid_t started = fork();
            if (started == 0) {
                char c;
                ssize_t n;
                while ((n = read(go[0], &c, 1)) != 0 && (n > 0 || errno == EINTR)) {
                }
                dup2(out[1], 1);
                dup2(out[1], 2);
                if (!path.empty())
                    setenv("PATH", path.c_str(), 1);
                sigprocmask(SIG_SETMASK, &reaper.mask(), nullptr);
                std::vector<char *> av;
                for (auto &a : argv)
                    av.push_back(a.data());
                av.push_back(nullptr);
                execv(av[0], av.data());
                _exit(126);
            }
            close(out[1]);
            if (write(told[1], &started, sizeof started) != static_cast<ssize_t>(sizeof started))
                _exit(1);
            char c;
            ssize_t n;
            while ((n = read(release[0], &c, 1)) != 0 && (n > 0 || errno == EINTR)) {
            }
            _exit(0);
        }
        close(go[0]);
        close(release[0]);
        close(told[1]);
        close(out[1]);
        go_ = go[1];
        release_ = release[1];
        out_ = out[0];
        if (starter > 0 && read(told[0], &runner, sizeof runner) != static_cast<ssize_t>(sizeof runner))
            runner = -1;
        close(told[0]);
    }
    ~StartedRun()
    {
        for (int fd : {go_, release_, out_})
            if (fd >= 0)
                close(fd);
    }
    void go()
    {
        close(go_);
        go_ = -1;
    }
    // Ends the starter; true once it is gone and reaped (its children then
    // this process's).
    bool end_starter()
    {
        close(release_);
        release_ = -1;
        return waitpid(starter, nullptr, 0) == starter;
    }
    // Reads the runner's output and errors until the text has come, or
    // until they end when the text is empty.
    bool read_until(const std::string &text) { return ::read_until(out_, &said, text); }

    pid_t starter = -1, runner = -1;
    std::string said;

private:
    int go_ = -1, release_ = -1, out_ = -1;
};

// Whether no process holds a lock on the file.
bool lock_free(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0)
        close(fd);
    return free;
}

// The runner started as a shell starts a job: in a process group of its
// own, which bwrap and the board's processes join; "--parent" this
// process, then the arguments. Its output and errors go to one pipe, its
// facts (--info-fd 3) to another. Every process of the run holds the lock
// on the file `lock` (descriptor 9), as scripts/simulate hands its board's
// lock on.
class GroupRun {
public:
    GroupRun(const std::string &lock, const std::vector<std::string> &args)
    {
        std::vector<std::string> argv = {SIMBOARD_RUNNER_PATH, "--parent", std::to_string(getpid()), "--info-fd", "3"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char *> av;
        for (auto &a : argv)
            av.push_back(a.data());
        av.push_back(nullptr);
        const int held = open(lock.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        int out[2], info[2];
        if (held < 0 || flock(held, LOCK_EX) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(info, O_CLOEXEC) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            for (int sig = 1; sig < NSIG; ++sig)
                signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            dup2(out[1], 1);
            dup2(out[1], 2);
            dup2(info[1], 3);
            dup2(held, 9);
            execv(av[0], av.data());
            _exit(126);
        }
        if (pid > 0)
            setpgid(pid, pid);
        close(held);
        close(out[1]);
        close(info[1]);
        out_ = out[0];
        info_ = info[0];
    }
    ~GroupRun()
    {
        if (pid > 0 && status_ < 0) {
            killpg(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : {out_, info_})
            if (fd >= 0)
                close(fd);
    }

    // Reads its output until the text has come.
    bool read_until(const std::string &text) { return ::read_until(out_, &said, text); }
    // Waits until its facts begin to come: bwrap has cloned the board's
    // first process.
    bool facts_begin()
    {
        std::string facts;
        return ::read_until(info_, &facts, "{");
    }
    // Its status (128 + the signal that ended it) once it and every
    // process that holds its output have ended; -1 when they have not
    // within the limit.
    int end(int limit_ms)
    {
        if (!::read_until(out_, &said, "", limit_ms))
            return -1;
        int st = 0;
        if (waitpid(pid, &st, 0) != pid)
            return -1;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
    }

    pid_t pid = -1;
    std::string said;

private:
    int out_ = -1, info_ = -1;
    int status_ = -1;
};

// The program that runs as the process: whether it is that file.
bool runs(pid_t pid, const struct stat &program)
{
    struct stat exe;
    const std::string path = "/proc/" + std::to_string(pid) + "/exe";
    return stat(path.c_str(), &exe) == 0 && exe.st_dev == program.st_dev && exe.st_ino == program.st_ino;
}

// The first file of that name on the PATH ("" when none is).
std::string on_path(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string file = (dir.empty() ? "." : dir) + "/" + name;
        if (access(file.c_str(), X_OK) == 0)
            return file;
    }
    return std::string();
}

// Why a run of bwrap cannot be followed here ("" when it can): a traced
// program runs without its set-user-ID, and bwrap set-user-ID root, which
// an ordinary user then runs, has no rights to lay a board without it.
std::string bwrap_untraceable()
{
    struct stat st;
    if (geteuid() != 0 && stat(on_path("bwrap").c_str(), &st) == 0 && (st.st_mode & S_ISUID) != 0)
        return "bwrap is set-user-ID root here: traced, it cannot lay a board";
    return std::string();
}

// The runner started as GroupRun starts it (in a process group of its
// own, "--parent" this process, then the arguments; its output and errors
// to one pipe; every process of the run holding the lock on `lock`) and
// followed with all it starts (syscalltrace::follow) until at_start()
// lets them go.
class FollowedRun {
public:
    FollowedRun(const std::string &lock, const std::vector<std::string> &args, const OrphanReaper &reaper,
                const std::function<syscalltrace::Then(const syscalltrace::Start &)> &at_start)
    {
        std::vector<std::string> argv = {SIMBOARD_RUNNER_PATH, "--parent", std::to_string(getpid())};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char *> av;
        for (auto &a : argv)
            av.push_back(a.data());
        av.push_back(nullptr);
        const int held = open(lock.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        int out[2];
        if (held < 0 || flock(held, LOCK_EX) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            outcome.error = std::string("cannot set the run up: ") + std::strerror(errno);
            if (held >= 0)
                close(held);
            return;
        }
        outcome = syscalltrace::follow(
            [&] {
                setpgid(0, 0);
                for (int sig = 1; sig < NSIG; ++sig)
                    signal(sig, SIG_DFL);
                sigprocmask(SIG_SETMASK, &reaper.mask(), nullptr);
                dup2(out[1], 1);
                dup2(out[1], 2);
                dup2(held, 9);
                execv(av[0], av.data());
                return 126;
            },
            at_start, simboard::wait_limit_ms());
        close(held);
        close(out[1]);
        out_ = out[0];
    }
    ~FollowedRun()
    {
        if (out_ >= 0)
            close(out_);
    }

    // Its status (128 + the signal that ended it) once it and every
    // process that holds its output have ended; -1 when they have not
    // within the limit (they are then killed).
    int end(int limit_ms)
    {
        if (outcome.pid <= 0)
            return -1;
        const bool ended = ::read_until(out_, &said, "", limit_ms);
        if (!ended)
            killpg(outcome.pid, SIGKILL);
        int st = outcome.status;
        if (!outcome.ended && waitpid(outcome.pid, &st, 0) != outcome.pid)
            return -1;
        outcome.ended = true;
        outcome.status = st;
        if (!ended)
            return -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }

    syscalltrace::Outcome outcome;
    std::string said;

private:
    int out_ = -1;
};

}  // namespace

TEST(SimBoard, ProgramReadsBoardFilesAtRealPaths)
{
    Board b = probe_board();
    struct Case {
        const char *how;
        const char *path;
        const char *content;
    } cases[] = {
        {"cat", "/etc/simtest.conf", "setting=42\n"},
        {"fcat", "/etc/simtest.conf", "setting=42\n"},
        {"cat", "/sys/class/simtest/value", "7\n"},
        {"cat", "/proc/mtd", "mtd0: 00100000 00020000 \"nand.bootlogo\"\n"},
        {"fcat", "/proc/mtd", "mtd0: 00100000 00020000 \"nand.bootlogo\"\n"},
        {"cat", "/proc/cpuinfo", "Hardware\t: Simulated Board\n"},
        {"cat", "/dev/simdev", "fake\n"},
    };
    for (const auto &c : cases) {
        auto r = b.run({probe(), c.how, c.path});
        EXPECT_EQ(r.status, 0) << c.how << " " << c.path << ": " << r.out << r.err;
        EXPECT_NE(r.out.find(c.content), std::string::npos) << c.how << " " << c.path << ": " << r.out;
    }
}

TEST(SimBoard, HostEntriesStayVisibleBesideBoardEntries)
{
    Board b = probe_board();
    // /etc, /sys and /proc got board entries; the host's own stay readable.
    for (const char *path : {"/etc/passwd", "/proc/self/status", "/proc/version"}) {
        auto r = b.run({probe(), "cat", path});
        EXPECT_EQ(r.status, 0) << path << ": " << r.out << r.err;
        EXPECT_FALSE(r.out.empty()) << path;
    }
    auto r = b.run({probe(), "run", "ls", "/sys/class"});
    EXPECT_NE(r.out.find("simtest"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("net"), std::string::npos) << r.out;
}

TEST(SimBoard, WritesLandInTheBoardNotOnTheHost)
{
    Board b = probe_board();
    struct Case {
        const char *path;
        const char *board_path;
    } cases[] = {
        {"/opt/written.txt", "/opt/written.txt"},
        {"/var/run/written.pid", "/run/written.pid"},
        {"/tmp/written.tmp", "/tmp/written.tmp"},
        {"/etc/simtest.conf", "/etc/simtest.conf"},
        {"/sys/class/simtest/value", "/sys/class/simtest/value"},
    };
    for (const auto &c : cases) {
        bool before = host_has(c.path);
        auto r = b.run({probe(), "write", c.path, "new"});
        EXPECT_EQ(r.status, 0) << c.path << ": " << r.out << r.err;
        EXPECT_EQ(b.read_file(c.board_path), "new") << c.path;
        EXPECT_EQ(host_has(c.path), before) << c.path << " appeared on the host";
    }
    // The repository's fixture is never written.
    EXPECT_FALSE(host_has(simboard::fixture("tests/platform/fixtures/probe/root/opt/written.txt")));
}

TEST(SimBoard, StandInLibraryAnswersItsDevicePaths)
{
    Board b = probe_board();
    for (const char *how : {"cat", "fcat"}) {
        auto r = b.run({probe(), how, "/dev/simboard"});
        EXPECT_EQ(r.status, 0) << how << ": " << r.err;
        EXPECT_EQ(r.out, "simboard\n") << how;
    }
    EXPECT_NE(b.log().find("core: open /dev/simboard"), std::string::npos) << b.log();

    RunOptions bare;
    bare.preload = false;
    auto r = b.run({probe(), "cat", "/dev/simboard"}, "", bare);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("No such file or directory"), std::string::npos) << r.out;
}

TEST(SimBoard, StandInCommandsRunFromPathAndAbsolutePaths)
{
    Board b = probe_board();
    auto r = b.run({probe(), "run", "ifconfig", "can0", "down"});
    EXPECT_EQ(r.out, "status 0\n") << r.err;
    r = b.run({probe(), "run", "/usr/bin/simtool", "--flag", "x"});
    EXPECT_EQ(r.out, "status 4\n") << r.err;
    // The host's own commands beside the laid one are still there.
    r = b.run({probe(), "run", "/usr/bin/env", "true"});
    EXPECT_EQ(r.out, "status 0\n") << r.err;
    EXPECT_TRUE(b.wait_log("cmd: ifconfig can0 down"));
    EXPECT_TRUE(b.wait_log("cmd: simtool --flag x"));
}

TEST(SimBoard, CommandsOfTheProgramRunWithoutTheStandIns)
{
    Board b = probe_board();
    auto r = b.run({probe(), "run", "sh", "-c", "test -z \"$LD_PRELOAD\" && test -n \"$SIMBOARD_DIR\""});
    EXPECT_EQ(r.out, "status 0\n") << r.err;
}

TEST(SimBoard, SignalsReachTheProgramWithAndWithoutPidNamespace)
{
    Board b = probe_board();
    for (bool pidns : {false, true}) {
        RunOptions o;
        o.pidns = pidns;
        auto p = b.spawn({probe(), "term"}, o);
        ASSERT_TRUE(p->expect("ready")) << p->err();
        if (pidns) {
            EXPECT_NE(p->out().find("ready pid 2\n"), std::string::npos) << p->out();
        }
        p->signal(SIGTERM);
        EXPECT_TRUE(p->expect("terminated"));
        EXPECT_EQ(p->wait(), 3);
    }
}

// The program runs with the signal mask its runner was started with: the
// signals that bwrap and the board's first process keep blocked until the
// first process takes them are unblocked for it, and those the runner's
// caller had blocked stay blocked.
TEST(SimBoard, TheProgramRunsWithTheSignalMaskOfItsRunnersCaller)
{
    Board b = probe_board();
    const std::vector<std::vector<int>> masks = {{}, {SIGUSR1, SIGTERM}, {SIGHUP, SIGQUIT, SIGPIPE}};
    for (const auto &blocked : masks) {
        for (bool pidns : {false, true}) {
            sigset_t set, old;
            sigemptyset(&set);
            unsigned long long expected = 0;
            for (int sig : blocked) {
                sigaddset(&set, sig);
                expected |= 1ULL << (sig - 1);
            }
            RunOptions o;
            o.pidns = pidns;
            // (The runner is a child of this thread: it starts with its mask.)
            pthread_sigmask(SIG_BLOCK, &set, &old);
            auto r = b.run({probe(), "cat", "/proc/self/status"}, "", o);
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            const size_t at = r.out.find("SigBlk:");
            ASSERT_NE(at, std::string::npos) << r.out << r.err;
            EXPECT_EQ(std::strtoull(r.out.c_str() + at + 7, nullptr, 16), expected)
                << (pidns ? "pid namespace, " : "") << blocked.size() << " blocked: " << r.out.substr(at, 30);
        }
    }
}

// The host pid of the board's first process ("child-pid" of --info-fd)
// takes signals from the moment it is named, before that process runs its
// own code: a SIGTERM sent then waits for it, is passed on to the program,
// and the board ends. (The first process of a pid namespace drops a signal
// it has no handler for: it would be lost, the board would run on.) One
// that it does not pass on, such as SIGALRM, also waits for it, and then
// ends it as it ends any process, and so the board; but in a pid namespace
// of its own, where it has no handler for it.
TEST(SimBoard, TheFirstProcessTakesSignalsFromTheMomentItIsNamed)
{
    Board b = probe_board();
    struct Case {
        int sig;
        bool pidns;
    } cases[] = {{SIGTERM, false}, {SIGTERM, true}, {SIGALRM, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.pidns ? ", pid namespace" : ""));
        RunOptions o;
        o.pidns = c.pidns;
        auto p = b.spawn({"sleep", "100000"}, o);
        p->signal(c.sig);
        EXPECT_EQ(p->wait(simboard::end_limit_ms()), 128 + c.sig) << p->err();
    }
}

// The board's first process starts its program only while the runner's
// bwrap still lives: a run stopped while bwrap was still laying the board
// (before the first process could ask to be ended with it) leaves nothing
// running that no one would end.
TEST(SimBoard, TheFirstProcessOfABoardWhoseRunnerIsGoneStartsNothing)
{
    for (bool parent_lives : {true, false}) {
        SCOPED_TRACE(parent_lives ? "runner there" : "runner gone");
        char dir[] = "/tmp/simboard-init-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string started = std::string(dir) + "/started";
        int alive[2];
        ASSERT_EQ(pipe(alive), 0);
        const std::string end = std::to_string(alive[0]);
        // A runner gone is gone before the first process starts.
        if (!parent_lives) {
            close(alive[1]);
            alive[1] = -1;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            if (alive[1] >= 0)
                close(alive[1]);
            execl(SIMBOARD_INIT_PATH, SIMBOARD_INIT_PATH, "--preload", "", "--parent-fd", end.c_str(), "--",
                  "touch", started.c_str(), static_cast<char *>(nullptr));
            _exit(126);
        }
        close(alive[0]);
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        if (alive[1] >= 0)
            close(alive[1]);
        EXPECT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), parent_lives ? 0 : 128 + SIGKILL);
        EXPECT_EQ(host_has(started), parent_lives);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}

// While the program runs, the board's first process still watches the
// runner: as when the runner's bwrap ended before the first process could
// ask to be ended with it, and the watcher holding the pipe (a process the
// kernel kills with the runner) ended only once the program ran. The end of
// that watcher ends the program, which would otherwise run on with no one
// to end it.
TEST(SimBoard, TheProgramOfABoardEndsWhenItsRunnerEndsWhileItRuns)
{
    int alive[2], out[2];
    ASSERT_EQ(pipe(alive), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    // The runner's watcher: it only holds the pipe's write end.
    const pid_t test = getpid();
    const pid_t watcher = fork();
    ASSERT_GE(watcher, 0);
    if (watcher == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != test)
            _exit(0);
        close(alive[0]);
        close(out[0]);
        close(out[1]);
        for (;;)
            pause();
    }
    const std::string end = std::to_string(alive[0]);
    const std::string program = probe();
    const pid_t init = fork();
    ASSERT_GE(init, 0);
    if (init == 0) {
        close(alive[1]);
        dup2(out[1], 1);
        execl(SIMBOARD_INIT_PATH, SIMBOARD_INIT_PATH, "--preload", "", "--parent-fd", end.c_str(), "--",
              program.c_str(), "term", static_cast<char *>(nullptr));
        _exit(126);
    }
    close(alive[0]);
    close(alive[1]);
    close(out[1]);

    std::string said;
    const bool started = read_until(out[0], &said, "ready pid ");
    EXPECT_TRUE(started) << said;
    const pid_t running = started ? static_cast<pid_t>(std::atoi(said.c_str() + said.find("ready pid ") + 10)) : 0;

    kill(watcher, SIGKILL);
    ASSERT_EQ(waitpid(watcher, nullptr, 0), watcher);
    // The program's output ends when both it and the first process are gone.
    const bool ended = started && read_until(out[0], &said, "");
    EXPECT_TRUE(ended) << "the program still runs after its runner ended";
    if (!ended) {
        if (running > 0)
            kill(running, SIGKILL);
        kill(init, SIGKILL);
    }
    int st = 0;
    ASSERT_EQ(waitpid(init, &st, 0), init);
    if (ended) {
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 128 + SIGKILL) << st;
    }
    close(out[0]);
}

// The program runs only while the board's first process lives: a first
// process killed right after it forked the program's process (a runner
// told to end kills it with SIGKILL at any moment, also then) leaves no
// program running, with its parent gone, holding what the run holds. Here
// the first process is stopped right after that fork and killed there,
// before the new process runs any of its own code; the program (which
// would print its "ready" line and run on) never runs, and the run ends
// whole, with and without a pid namespace (in one of its own, the kernel
// ends every process in it with its first).
TEST(SimBoard, TheProgramNeverRunsWhenTheFirstProcessIsKilledRightAfterItsFork)
{
    const std::string untraceable = bwrap_untraceable();
    if (!untraceable.empty())
        GTEST_SKIP() << untraceable;
    struct stat init = {};
    ASSERT_EQ(stat(SIMBOARD_INIT_PATH, &init), 0);
    OrphanReaper reaper;
    Board b = probe_board();
    const std::string lock = b.dir() + "/run.lock";
    for (bool pidns : {false, true}) {
        SCOPED_TRACE(pidns ? "pid namespace" : "no pid namespace");
        std::vector<std::string> args = {"--board", b.dir(), "--", probe(), "term"};
        if (pidns)
            args.insert(args.begin(), "--pidns");
        bool killed = false;
        FollowedRun run(lock, args, reaper, [&](const syscalltrace::Start &start) {
            // The start by the board's first process: the program's process.
            if (!runs(start.pid, init))
                return syscalltrace::Then::go_on;
            killed = true;
            return syscalltrace::Then::kill;
        });
        if (run.outcome.untraceable)
            GTEST_SKIP() << "processes cannot be followed here: " << run.outcome.error;
        EXPECT_TRUE(run.outcome.error.empty()) << run.outcome.error;
        EXPECT_TRUE(killed) << "the board's first process never started the program's";
        // bwrap ends as its first process did, and the runner as bwrap.
        EXPECT_EQ(run.end(simboard::end_limit_ms()), 128 + SIGKILL)
            << "the run, or a process of its board, is still there: " << run.said;
        EXPECT_EQ(run.said.find("ready pid "), std::string::npos) << "the program ran: " << run.said;
        EXPECT_TRUE(reaper.none_left()) << "a process of the run is left";
        EXPECT_TRUE(lock_free(lock)) << "a process of the board still holds its lock";
    }
}

// Every signal that ends a process by default, sent to the runner's group
// right as bwrap has cloned the board's first process, before bwrap has
// said a word of it (its facts, its word to that process to go on), ends
// the whole board through the runner, which then ends by it: bwrap ended
// there would leave the first process waiting for ever, holding all the
// run holds (in a pid namespace of its own no signal from outside but
// SIGKILL reaches it). Here bwrap is stopped right after that clone, and
// the signal sent there.
TEST(SimBoard, AnySignalThatEndsAProcessEndsTheWholeBoardAsBwrapClonesItsFirstProcess)
{
    const std::string untraceable = bwrap_untraceable();
    if (!untraceable.empty())
        GTEST_SKIP() << untraceable;
    struct stat bwrap = {};
    ASSERT_EQ(stat(on_path("bwrap").c_str(), &bwrap), 0);
    OrphanReaper reaper;
    Board b = probe_board();
    const std::string lock = b.dir() + "/run.lock";
    for (bool pidns : {true, false}) {
        for (int sig : {SIGHUP, SIGTERM, SIGUSR1, SIGALRM, SIGPWR, SIGVTALRM, SIGXCPU, SIGPIPE, SIGRTMIN + 2,
                        SIGRTMAX}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + (pidns ? ", pid namespace" : ""));
            std::vector<std::string> args = {"--board", b.dir(), "--", probe(), "term"};
            if (pidns)
                args.insert(args.begin(), "--pidns");
            bool sent = false;
            FollowedRun run(lock, args, reaper, [&](const syscalltrace::Start &start) {
                if (!runs(start.pid, bwrap))
                    return syscalltrace::Then::go_on;
                killpg(getpgid(start.pid), sig);
                sent = true;
                return syscalltrace::Then::detach;
            });
            if (run.outcome.untraceable)
                GTEST_SKIP() << "processes cannot be followed here: " << run.outcome.error;
            EXPECT_TRUE(run.outcome.error.empty()) << run.outcome.error;
            EXPECT_TRUE(sent) << "bwrap never cloned the board's first process: " << run.said;
            EXPECT_EQ(run.end(simboard::end_limit_ms()), 128 + sig)
                << "the run, or a process of its board, is still there: " << run.said;
            EXPECT_TRUE(reaper.none_left()) << "a process of the run is left";
            EXPECT_TRUE(lock_free(lock)) << "a process of the board still holds its lock";
        }
    }
}

// A runner started a moment before its starter is killed (scripts/simulate
// or a harness program ended by SIGKILL) may ask to be ended with its
// starter only once the starter is gone: it would run its program for ever,
// serving its ports and holding its board, with no one left to end it.
// Given its starter's process id (--parent), it starts nothing then; with
// its starter there it runs the program, and ends it when the starter ends.
TEST(SimBoard, ARunnerWhoseStarterIsGoneStartsNothing)
{
    OrphanReaper reaper;
    Board b = probe_board();
    for (bool starter_lives : {false, true}) {
        SCOPED_TRACE(starter_lives ? "starter there" : "starter gone");
        StartedRun run({"--board", b.dir(), "--", probe(), "term"}, reaper);
        ASSERT_GT(run.runner, 0);
        if (!starter_lives) {
            ASSERT_TRUE(run.end_starter());
        }
        run.go();
        const bool started = run.read_until("ready pid ");
        EXPECT_EQ(started, starter_lives) << run.said;
        if (started && !starter_lives)
            kill(run.runner, SIGKILL);  // (what the board would otherwise keep)
        if (starter_lives) {
            ASSERT_TRUE(run.end_starter());
        }
        // The runner's output ends when it and its board are gone.
        const bool ended = run.read_until("");
        EXPECT_TRUE(ended) << "the program still runs after its starter ended: " << run.said;
        if (!ended)
            kill(run.runner, SIGKILL);
        int st = 0;
        ASSERT_EQ(waitpid(run.runner, &st, 0), run.runner);
        if (starter_lives) {
            // Told by SIGTERM that its starter ended, it ended the board and itself.
            EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << st << ": " << run.said;
        } else {
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 128 + SIGKILL) << st << ": " << run.said;
            EXPECT_NE(run.said.find("simboard: the process that started it (" + std::to_string(run.starter) +
                                    ") is gone: nothing started"),
                      std::string::npos)
                << run.said;
            // Nothing else of the run was ever started: no other child.
            errno = 0;
            EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
            EXPECT_EQ(errno, ECHILD);
        }
        // Whatever the run started ends with it.
        EXPECT_TRUE(reaper.none_left()) << "a process of the run is left";
    }
}

// bwrap killed a moment after it cloned the sandbox's first process leaves
// that process waiting for ever for bwrap's word to go on, before it asks
// to end with bwrap. A runner whose starter ends then ends that process
// too (and so bwrap, which ends as its first process does). Here a bwrap
// (first on the runner's PATH) stops at that point for good: its first
// process is a program that never asks to end with it.
TEST(SimBoard, ARunnerEndsTheSandboxItStartedWhereverBwrapWas)
{
    char dir[] = "/tmp/simboard-bwrap-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    {
        std::ofstream fake(std::string(dir) + "/bwrap");
        fake << "#!/bin/sh\n"
                "while [ $# -gt 0 ] && [ \"$1\" != --info-fd ]; do shift; done\n"
                "sleep 100000 &\n"
                "[ $# -gt 1 ] && printf '{\\n    \"child-pid\": %d\\n}\\n' $! > /proc/self/fd/$2\n"
                "echo cloned $!\n"
                "wait $!\n";
    }
    chmod((std::string(dir) + "/bwrap").c_str(), 0755);

    OrphanReaper reaper;
    Board b;
    const char *path = std::getenv("PATH");
    StartedRun run({"--board", b.dir(), "--", "true"}, reaper, std::string(dir) + ":" + (path ? path : "/usr/bin:/bin"));
    ASSERT_GT(run.runner, 0);
    run.go();
    ASSERT_TRUE(run.read_until("cloned ")) << run.said;
    ASSERT_TRUE(run.read_until("\n")) << run.said;
    const pid_t first = static_cast<pid_t>(std::atoi(run.said.c_str() + run.said.find("cloned ") + 7));
    ASSERT_TRUE(run.end_starter());
    // The output ends when the runner, bwrap and the first process are gone.
    const bool ended = run.read_until("");
    EXPECT_TRUE(ended) << "the sandbox's first process still runs after the runner's starter ended: " << run.said;
    if (!ended && first > 0)
        kill(first, SIGKILL);
    int st = 0;
    ASSERT_EQ(waitpid(run.runner, &st, 0), run.runner);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << st << ": " << run.said;
    EXPECT_TRUE(reaper.none_left()) << "a process of the run is left";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Closing the terminal a runner was started from (SIGHUP), or a SIGTERM
// to its job (kill -- -PGID), reaches the runner and bwrap at once,
// whenever it comes in the start-up: from the launch, through bwrap's
// laying of the board and its clone of the board's first process (its
// facts come then), to the program's first line. bwrap ended right after
// that clone would leave the first process waiting for ever for its word
// to go on, holding all the run holds; in a pid namespace of its own no
// signal from outside but SIGKILL reaches it there. Each time, the runner
// ends by the signal within a few seconds, and so does every process of
// its board (none holds the run's lock any more): many times, at moments
// spread over the start-up, with and without a pid namespace. The other
// signals that end a process by default do the same: some of them (a
// timer's, a power failure's, a real-time one) sent as the facts come,
// bwrap's moment.
TEST(SimBoard, ASignalToTheRunnersGroupEndsTheWholeBoardWheneverItComes)
{
    Board b = probe_board();
    const std::string lock = b.dir() + "/run.lock";
    const std::vector<std::string> program = {"--", probe(), "term"};
    // The start-up, from the launch to the program's first line.
    std::chrono::steady_clock::duration startup;
    {
        const auto launched = std::chrono::steady_clock::now();
        GroupRun run(lock, {"--board", b.dir(), "--pidns", "--", probe(), "term"});
        ASSERT_TRUE(run.read_until("ready pid ")) << run.said;
        startup = std::chrono::steady_clock::now() - launched;
        killpg(run.pid, SIGHUP);
        ASSERT_EQ(run.end(simboard::end_limit_ms()), 128 + SIGHUP) << run.said;
        ASSERT_TRUE(lock_free(lock)) << "a process of the board is left";
    }
    // The moments: when the facts begin to come (-1), and 32nds of the
    // start-up from the launch.
    std::vector<int> moments = {-1};
    for (int m = 0; m <= 32; ++m)
        moments.push_back(m);
    for (bool pidns : {true, false, true}) {
        for (int moment : moments) {
            std::vector<int> signals = {SIGHUP, SIGTERM};
            if (moment < 0)
                signals.insert(signals.end(), {SIGALRM, SIGPWR, SIGRTMIN + 2, SIGALRM, SIGPWR, SIGRTMAX});
            for (int sig : signals) {
                SCOPED_TRACE(std::string(strsignal(sig)) + (pidns ? ", pid namespace, " : ", ") +
                             (moment < 0 ? std::string("as the facts come") : std::to_string(moment) + "/32"));
                std::vector<std::string> args = {"--board", b.dir(), "--", probe(), "term"};
                if (pidns)
                    args.insert(args.begin(), "--pidns");
                GroupRun run(lock, args);
                ASSERT_GT(run.pid, 0);
                if (moment < 0)
                    ASSERT_TRUE(run.facts_begin());
                else
                    std::this_thread::sleep_for(startup * moment / 32);
                killpg(run.pid, sig);
                ASSERT_EQ(run.end(simboard::end_limit_ms()), 128 + sig)
                    << "the run, or a process of its board, is still there: " << run.said;
                ASSERT_TRUE(lock_free(lock)) << "a process of the board is left";
            }
        }
    }
}

TEST(SimBoard, ExitStatusOfAMissingProgramIs127)
{
    Board b;
    auto r = b.run({"/nonexistent/program"});
    EXPECT_EQ(r.status, 127);
}

// Wherever the runner is started from, the board directory is writable at
// its host path (where the stand-ins keep their sockets and files): also
// from a folder above the board that the board's own /tmp replaces inside.
TEST(SimBoard, TheBoardIsWritableWhereverTheRunnerIsStartedFrom)
{
    char top[] = "/tmp/simboard-cwd-XXXXXX";
    ASSERT_NE(mkdtemp(top), nullptr);
    const std::string board = std::string(top) + "/boards/probe";
    for (const std::string &cwd : {std::string(top), std::string(top) + "/boards"}) {
        std::filesystem::create_directories(cwd);
        const std::string out = std::string(top) + "/out";
        const std::string command = "cd '" + cwd + "' && '" SIMBOARD_RUNNER_PATH "' --board '" + board +
                                    "' --fixture '" + simboard::fixture("tests/platform/fixtures/probe") + "' -- '" +
                                    probe() + "' write '" + board + "/written.txt' new >'" + out + "' 2>&1";
        const int status = std::system(command.c_str());
        std::ostringstream said;
        said << std::ifstream(out).rdbuf();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "from " << cwd << ": " << said.str();
        std::ostringstream written;
        written << std::ifstream(board + "/written.txt").rdbuf();
        EXPECT_EQ(written.str(), "new") << "from " << cwd;
    }
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
}

// Harness programs that make boards outside a GoogleTest test (benchmarks)
// each get a board folder of their own: two at once keep their boards, and
// each folder goes when its program ends.
TEST(Harness, EachProgramOutsideATestHasABoardFolderOfItsOwn)
{
    Holder first;
    const std::string a = first.line();
    Holder second;
    const std::string b = second.line();
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    for (const std::string &dir : {a, b})
        EXPECT_EQ(std::filesystem::path(dir).parent_path(), std::filesystem::path(SIMBOARD_BOARDS)) << dir;
    int status = -1;
    EXPECT_EQ(first.finish(&status), "kept");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(second.finish(&status), "kept");
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(std::filesystem::exists(a)) << a;
    EXPECT_FALSE(std::filesystem::exists(b)) << b;
}

// A harness program ended by SIGINT (Ctrl-C) or SIGTERM removes its board
// folder on its way out and still ends by the signal; one ended by SIGKILL
// cannot, and a later harness program has removed the folder it left by the
// time it has made its own first board.
TEST(Harness, ABoardFolderGoesHoweverItsProgramEnds)
{
    for (int sig : {SIGINT, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        Holder ended;
        const std::string dir = ended.line();
        ASSERT_FALSE(dir.empty());
        EXPECT_EQ(ended.end(sig), 128 + sig);
        if (sig == SIGKILL) {
            Holder later;
            EXPECT_FALSE(later.line().empty());
            int status = -1;
            EXPECT_EQ(later.finish(&status), "kept");
        }
        EXPECT_FALSE(std::filesystem::exists(dir)) << dir;
    }
}

// A later harness program removes only the folders of processes that are
// gone: none whose lock a process holds (a live harness program's, wherever
// it runs), none whose process id names a live process (a folder is made a
// moment before its lock is taken).
TEST(Harness, ALaterProgramRemovesOnlyTheFoldersOfProcessesThatAreGone)
{
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    struct Case {
        const char *what;
        pid_t pid;
        bool locked;
        bool removed;
        std::string dir;
        int fd;
    } cases[] = {
        {"process gone, lock free", gone, false, true, "", -1},
        {"process gone, lock held", gone, true, false, "", -1},
        {"process there, lock free", getpid(), false, false, "", -1},
    };
    std::filesystem::create_directories(SIMBOARD_BOARDS);
    for (auto &c : cases) {
        std::string name = std::string(SIMBOARD_BOARDS) + "/board-" + std::to_string(c.pid) + "-XXXXXX";
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        c.dir = name;
        std::filesystem::create_directories(c.dir + "/root/opt");
        std::ofstream(c.dir + "/root/opt/left") << "left\n";
        if (c.locked) {
            c.fd = open(c.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_EQ(flock(c.fd, LOCK_EX), 0);
        }
    }
    Holder later;
    EXPECT_FALSE(later.line().empty());
    int status = -1;
    EXPECT_EQ(later.finish(&status), "kept");
    for (auto &c : cases) {
        EXPECT_EQ(std::filesystem::exists(c.dir), !c.removed) << c.what;
        if (c.fd >= 0)
            close(c.fd);
        std::error_code ec;
        std::filesystem::remove_all(c.dir, ec);
    }
}
