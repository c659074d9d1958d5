// scripts/simulate as a user runs it without a display: the screen over
// VNC on the loopback interface only, on the first free port from 5900 or
// the one asked for, one run at a time on a board, a refused run that
// leaves the last board alone, a run that carries on with the board of the
// previous one, the implement's command FIFO, which takes commands while a
// run lasts and leaves nothing that waits for a reader after it, and a run
// whose terminal closes, which ends whole every time.
// The script uses this build as it stands (SIMULATE_BUILD) and a board of
// the test's own (SIMULATE_BOARD).
#include "board.h"
#include "rfbclient.h"
#include "screen.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A board folder of this test case, none there yet.
std::string freshBoard(const std::string &name)
{
    const std::string dir = std::string(SIMBOARD_BOARDS) + "/simulate-" +
                            testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return dir;
}

// One run of the script, its standard output and error read together;
// env: more NAME=VALUE for its environment.
class Simulation {
public:
    Simulation(const std::string &board, const std::vector<std::string> &args,
               const std::vector<std::string> &env = {})
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            // A group of its own: whatever of the run is left when the test
            // gives up can be ended at once.
            setpgid(0, 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            unsetenv("DISPLAY");
            setenv("SIMULATE_BUILD", BUILD_DIR, 1);
            setenv("SIMULATE_BOARD", board.c_str(), 1);
            for (const auto &kv : env)
                putenv(const_cast<char *>(kv.c_str()));
            std::vector<char *> argv = {const_cast<char *>("bash"), const_cast<char *>(SIMULATE_SCRIPT)};
            for (const auto &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execvp("bash", argv.data());
            _exit(127);
        }
        // (Here too, so that the group is there for a hang-up at once.)
        if (pid_ > 0)
            setpgid(pid_, pid_);
        close(out[1]);
        reader_ = std::thread([this, fd = out[0]] {
            char buf[4096];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (n > 0)
                    out_.append(buf, static_cast<size_t>(n));
                changed_.notify_all();
            }
            close(fd);
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
            changed_.notify_all();
        });
    }
    ~Simulation()
    {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGINT);
            if (wait() < 0 && status_ < 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        // A process of the run that outlived it holds the output open.
        bool closed;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed = closed_;
        }
        if (pid_ > 0 && !closed)
            killpg(pid_, SIGKILL);
        if (reader_.joinable())
            reader_.join();
    }

    // Waits until the output holds the text; what follows it up to the next
    // blank or line end ("" when the text never comes).
    std::string expect(const std::string &text)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(simboard::wait_limit_ms()), [&] {
            return wordAfter(text).second || closed_;
        });
        return wordAfter(text).first;
    }
    std::string out()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return out_;
    }
    // The port it serves the screen on (-1: none).
    int port()
    {
        const std::string p = expect("served over VNC at 127.0.0.1:");
        return p.empty() || p.find_first_not_of("0123456789") != std::string::npos ? -1 : std::stoi(p);
    }
    // As Ctrl-C does.
    void interrupt() { kill(pid_, SIGINT); }
    // As closing the terminal it runs in does: SIGHUP to its whole group.
    void hangUp() { killpg(pid_, SIGHUP); }
    // A signal to the script alone.
    void end(int sig) { kill(pid_, sig); }
    // Its exit status; -1 when it, or a process it started, does not end
    // within the limit.
    int wait(int limit_ms = simboard::wait_limit_ms())
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
        while (status_ < 0 && Clock::now() < deadline) {
            int st = 0;
            pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_)
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // What it printed last may still be in the pipe: out() holds all of
        // it once the reader has met the end of the output.
        if (status_ >= 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!changed_.wait_until(lock, deadline, [&] { return closed_; }))
                return -1;
        }
        return status_;
    }

private:
    // What follows the text in the output, up to a blank or the line end,
    // and whether the text and its end are there; the caller holds mutex_.
    std::pair<std::string, bool> wordAfter(const std::string &text) const
    {
        const size_t at = out_.find(text);
        if (at == std::string::npos)
            return {std::string(), false};
        const size_t from = at + text.size();
        const size_t end = out_.find_first_of(" \n", from);
        if (end == std::string::npos)
            return {std::string(), false};
        return {out_.substr(from, end - from), true};
    }

    pid_t pid_ = -1;
    int status_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_;
    bool closed_ = false;
};

// Whether something answers on this TCP port at the address.
bool answers(const sockaddr *addr, socklen_t len)
{
    int fd = socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = connect(fd, addr, len) == 0;
    close(fd);
    return ok;
}

// This machine's addresses other than the loopback ones, with the port.
std::vector<sockaddr_storage> outsideAddresses(int port)
{
    std::vector<sockaddr_storage> out;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr)
            continue;
        sockaddr_storage a{};
        if (i->ifa_addr->sa_family == AF_INET) {
            auto *in = reinterpret_cast<sockaddr_in *>(&a);
            *in = *reinterpret_cast<sockaddr_in *>(i->ifa_addr);
            if ((ntohl(in->sin_addr.s_addr) >> 24) == 127)
                continue;
            in->sin_port = htons(static_cast<uint16_t>(port));
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&a);
            *in6 = *reinterpret_cast<sockaddr_in6 *>(i->ifa_addr);
            if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr))
                continue;
            in6->sin6_port = htons(static_cast<uint16_t>(port));
        } else {
            continue;
        }
        out.push_back(a);
    }
    freeifaddrs(list);
    return out;
}

socklen_t lengthOf(const sockaddr_storage &a)
{
    return a.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

// A listening socket on 127.0.0.1 that the test holds.
struct HeldPort {
    HeldPort()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(fd, 1) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~HeldPort() { close(fd); }
    int fd = -1;
    int port = -1;
};

// A shell command line as a user types it in another shell, started.
pid_t startShell(const std::string &line)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

// The status of a shell started so, or -1 when it has not ended within the
// limit (it is then killed).
int shellStatus(pid_t pid)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(simboard::wait_limit_ms());
    int st = 0;
    while (waitpid(pid, &st, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// A shell command line run to its end: its status, or -1 as above.
int shell(const std::string &line) { return shellStatus(startShell(line)); }

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits until the file holds the text.
bool waitForText(const std::string &path, const std::string &text)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(simboard::wait_limit_ms());
    while (readFile(path).find(text) == std::string::npos) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The command lines of the processes of this machine that have the file
// open, by what their descriptors are (device and inode).
std::vector<std::string> openedBy(const std::string &path)
{
    std::vector<std::string> out;
    struct stat file {};
    if (stat(path.c_str(), &file) != 0)
        return out;
    std::error_code ec;
    for (const auto &proc : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = proc.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code fdEc;
        for (const auto &fd : std::filesystem::directory_iterator(proc.path() / "fd", fdEc)) {
            struct stat st {};
            if (stat(fd.path().c_str(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino) {
                std::string cmdline = readFile(proc.path().string() + "/cmdline");
                std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
                out.push_back(pid + ": " + cmdline);
                break;
            }
        }
    }
    return out;
}

std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    return names;
}

}  // namespace

// Two simulations at once, each on its own board: each serves its screen
// on its own free port from 5900, reachable on the loopback interface
// only; a second run on a board in use is refused.
TEST(Simulate, EachRunServesItsScreenOnItsOwnLoopbackPort)
{
    const std::string a = freshBoard("a"), b = freshBoard("b");
    Simulation first(a, {});
    const int port = first.port();
    ASSERT_GE(port, 5900) << first.out();
    ASSERT_LE(port, 5999);
    EXPECT_NE(first.out().find("A fresh board: " + a), std::string::npos) << first.out();
    EXPECT_EQ(screen::waitForBackground(port, "Disclaimer"), "Disclaimer");

    // The port answers on the machine's other addresses to nobody.
    for (const sockaddr_storage &a : outsideAddresses(port)) {
        char name[INET6_ADDRSTRLEN] = "";
        const void *ip = a.ss_family == AF_INET
                             ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in *>(&a)->sin_addr)
                             : static_cast<const void *>(&reinterpret_cast<const sockaddr_in6 *>(&a)->sin6_addr);
        inet_ntop(a.ss_family, ip, name, sizeof name);
        EXPECT_FALSE(answers(reinterpret_cast<const sockaddr *>(&a), lengthOf(a))) << name;
    }

    Simulation again(a, {});
    EXPECT_EQ(again.wait(), 1);
    EXPECT_NE(again.out().find("the board " + a + " is in use by another run of scripts/simulate"),
              std::string::npos)
        << again.out();

    // The first one's port is taken: the next run takes another.
    Simulation second(b, {});
    const int other = second.port();
    ASSERT_GE(other, 5900) << second.out();
    EXPECT_NE(other, port);
    EXPECT_EQ(screen::waitForBackground(other, "Disclaimer"), "Disclaimer");

    first.interrupt();
    second.interrupt();
    EXPECT_EQ(first.wait(), 130) << first.out();
    EXPECT_EQ(second.wait(), 130) << second.out();
}

// A port asked for is served when free and refused, saying so, when taken.
TEST(Simulate, APortAskedForIsServedOrRefusedWhenTaken)
{
    const std::string a = freshBoard("a");
    HeldPort held;
    ASSERT_GT(held.port, 0);
    Simulation refused(a, {"--port", std::to_string(held.port)});
    EXPECT_EQ(refused.wait(), 1);
    EXPECT_NE(refused.out().find("port " + std::to_string(held.port) + " of 127.0.0.1 is taken"), std::string::npos)
        << refused.out();

    Simulation bad(a, {"--port", "70000"});
    EXPECT_EQ(bad.wait(), 2);
    EXPECT_NE(bad.out().find("--port wants a port number"), std::string::npos) << bad.out();

    const int free = rfb::freePort();
    Simulation served(a, {"--port", std::to_string(free)});
    EXPECT_EQ(served.port(), free) << served.out();
    EXPECT_EQ(screen::waitForBackground(free, "Disclaimer"), "Disclaimer");
    served.interrupt();
    EXPECT_EQ(served.wait(), 130);
}

// The notice accepted (Escape) in one run: with --continue the next run
// carries on with that board and starts on the work page; without, a run
// starts on a fresh board with the notice again.
TEST(Simulate, ARunCarriesOnWithThePreviousBoardWhenAsked)
{
    const std::string board = freshBoard("a");
    const std::string notice = board + "/root/opt/discLic.cfg";
    {
        Simulation run(board, {"--continue"});
        const int port = run.port();
        ASSERT_GT(port, 0) << run.out();
        EXPECT_NE(run.out().find("No board of a previous run at " + board), std::string::npos) << run.out();
        ASSERT_EQ(screen::waitForBackground(port, "Disclaimer"), "Disclaimer");
        std::string error;
        ASSERT_TRUE(rfb::pressKeys(port, {rfb::keyEscape}, &error)) << error;
        EXPECT_EQ(screen::waitForBackground(port, "SchermataDiLavoro"), "SchermataDiLavoro");
        EXPECT_TRUE(std::filesystem::exists(notice));
        run.interrupt();
        EXPECT_EQ(run.wait(), 130);
    }
    {
        Simulation run(board, {"--continue"});
        const int port = run.port();
        ASSERT_GT(port, 0) << run.out();
        EXPECT_NE(run.out().find("Carrying on with the board of the previous run: " + board), std::string::npos)
            << run.out();
        EXPECT_EQ(screen::waitForBackground(port, "SchermataDiLavoro"), "SchermataDiLavoro");
        run.interrupt();
        EXPECT_EQ(run.wait(), 130);
    }
    Simulation fresh(board, {});
    const int port = fresh.port();
    ASSERT_GT(port, 0) << fresh.out();
    EXPECT_EQ(screen::waitForBackground(port, "Disclaimer"), "Disclaimer");
    EXPECT_FALSE(std::filesystem::exists(notice));
    fresh.interrupt();
    EXPECT_EQ(fresh.wait(), 130);
}

// Every check that can refuse a run comes before the board is touched: a
// run refused for its port leaves the last run's board (language, accepted
// notice) as it was, with or without --continue.
TEST(Simulate, ARefusedRunLeavesTheLastBoardAsItWas)
{
    const std::string board = freshBoard("a");
    const std::string opt = board + "/root/opt";
    std::filesystem::create_directories(opt);
    const std::string language = simboard::utf16le("de\n");
    std::ofstream(opt + "/language.cfg", std::ios::binary) << language;
    std::ofstream(opt + "/discLic.cfg");
    HeldPort held;
    ASSERT_GT(held.port, 0);
    const std::vector<std::vector<std::string>> refusedRuns = {
        {"--port", std::to_string(held.port)},
        {"--continue", "--port", std::to_string(held.port)},
    };
    for (const auto &args : refusedRuns) {
        Simulation refused(board, args);
        EXPECT_EQ(refused.wait(), 1) << args.front();
        EXPECT_NE(refused.out().find("port " + std::to_string(held.port) + " of 127.0.0.1 is taken"),
                  std::string::npos)
            << refused.out();
        EXPECT_EQ(refused.out().find("A fresh board"), std::string::npos) << refused.out();
        EXPECT_EQ(readFile(opt + "/language.cfg"), language) << args.front();
        EXPECT_TRUE(std::filesystem::exists(opt + "/discLic.cfg")) << args.front();
    }
}

// The address printed is 127.0.0.1 (localhost also names ::1, where another
// user's listener may wait), and the application's own line names the same
// port; Qt says nothing of a runtime folder and leaves none in the
// system's temporary folder (TMPDIR here) nor in the board's /tmp. The run
// serves a port other than 5900, Qt's own default, so that an application
// listening there whatever it is told cannot name the same port by chance.
TEST(Simulate, TheRunNamesTheAddressToUseAndLeavesNoRuntimeFolderBehind)
{
    const std::string board = freshBoard("a");
    const std::string tmp = freshBoard("tmp");
    std::filesystem::create_directories(tmp);
    const int asked = rfb::freePort();
    ASSERT_GT(asked, 0);
    ASSERT_NE(asked, 5900);
    Simulation run(board, {"--port", std::to_string(asked)}, {"TMPDIR=" + tmp});
    const int port = run.port();
    ASSERT_EQ(port, asked) << run.out();
    EXPECT_EQ(run.expect("for example: vncviewer -MenuKey=F12 "), "127.0.0.1::" + std::to_string(port)) << run.out();
    EXPECT_EQ(run.expect("QVncServer created on port "), std::to_string(port)) << run.out();
    EXPECT_EQ(screen::waitForBackground(port, "Disclaimer"), "Disclaimer");
    run.interrupt();
    EXPECT_EQ(run.wait(), 130);
    EXPECT_EQ(run.out().find("localhost"), std::string::npos) << run.out();
    EXPECT_EQ(run.out().find("XDG_RUNTIME_DIR"), std::string::npos) << run.out();
    EXPECT_TRUE(entries(tmp).empty()) << entries(tmp).front();
    for (const std::string &name : entries(board + "/root/tmp"))
        EXPECT_NE(name.rfind("runtime-", 0), 0u) << name;
}

// The README's example, from another shell: while the run lasts the
// implement takes it, and only the implement's side of the run has the
// FIFO open (not the application's runner, nor what it starts); once the
// run has ended, however it ended (Ctrl-C, or
// SIGKILL, which leaves the script no chance to clean up), the same line
// ends at once instead of waiting for ever for a reader of the FIFO. So
// does a shell that writes command after command while the run ends: it
// outlives a broken pipe (SIGPIPE ignored), so it comes back to open the
// FIFO once the implement has gone and waits there for a reader, until
// the removal of the FIFO lets it go. The run's output ends only when
// every process of it has, the one that removes the FIFO included.
TEST(Simulate, TheImplementTakesCommandsWhileTheRunLastsAndAWriteAfterItEndsAtOnce)
{
    const struct {
        int signal;
        int status;
    } ends[] = {{SIGINT, 130}, {SIGKILL, 128 + SIGKILL}};
    for (const auto &end : ends) {
        SCOPED_TRACE(strsignal(end.signal));
        const std::string board = freshBoard("a");
        const std::string fifo = board + "/implement.in";
        const std::string command = "echo 'speed 30' > " + fifo;
        Simulation run(board, {});
        ASSERT_GT(run.port(), 0) << run.out();
        EXPECT_EQ(run.expect("(its answers: "), board + "/implement.log)") << run.out();
        EXPECT_NE(run.out().find("> " + fifo + " "), std::string::npos) << run.out();
        EXPECT_EQ(shell(command), 0);
        EXPECT_TRUE(waitForText(board + "/implement.log", "ok: speed 30")) << readFile(board + "/implement.log");
        // Ended once the application runs on its board: a runner killed
        // with the script before its bwrap has asked to end with its parent
        // would outlive the run.
        EXPECT_FALSE(run.expect("QVncServer created on port ").empty()) << run.out();
        for (const std::string &holder : openedBy(fifo))
            EXPECT_EQ(holder.find("mzrviewer"), std::string::npos) << holder;
        const pid_t writer = startShell("trap '' PIPE; while [ -p " + fifo + " ]; do echo 'speed 31' > " + fifo +
                                        "; done 2>/dev/null");
        EXPECT_TRUE(waitForText(board + "/implement.log", "ok: speed 31")) << readFile(board + "/implement.log");
        run.end(end.signal);
        EXPECT_EQ(run.wait(), end.status) << run.out();

        struct stat st {};
        EXPECT_FALSE(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the FIFO is left";
        EXPECT_NE(shell(command), -1) << "the write waits for a reader";
        EXPECT_NE(shellStatus(writer), -1) << "the writer waits for a reader";
    }
}

// Closing the terminal a run was started from (its window, an SSH session)
// sends SIGHUP to the run's whole process group, the script and the
// runners at once. Run after run, the script ends within a few seconds
// (a clean end takes a few dozen milliseconds; its fallback, when a
// process of the run does not end, waits 10 s), leaving no FIFO and no
// process of the run (the board's lock, which every one of them holds, is
// free), and the next run starts. Every other run hangs up once the script
// has started everything (its last line), while the application may still
// be starting; the runs between hang up at moments spread over the
// start-up, from the launch to the last line. A run that stayed in its
// exit path came now and then, not every time: hence the many runs.
TEST(Simulate, AHangUpEndsTheWholeRunEveryTime)
{
    const std::string board = freshBoard("a");
    const std::string fifo = board + "/implement.in";
    const std::string lockFree = "flock -n " + board + ".lock true";
    const int spread = 20;
    Clock::duration startup{};
    for (int i = 1; i <= 2 * spread; ++i) {
        const bool lastLine = i % 2 == 1;
        const int moment = i / 2 - 1;
        SCOPED_TRACE("run " + std::to_string(i) +
                     (lastLine ? std::string(", after the last line")
                               : ", at " + std::to_string(moment) + "/" + std::to_string(spread - 1) +
                                     " of the start-up"));
        const auto launched = Clock::now();
        Simulation run(board, {"--continue"});
        if (lastLine) {
            ASSERT_EQ(run.expect("Ctrl-C ends the "), "simulation.") << run.out();
            startup = Clock::now() - launched;
        } else {
            std::this_thread::sleep_until(launched + startup * moment / (spread - 1));
        }
        run.hangUp();
        ASSERT_EQ(run.wait(simboard::end_limit_ms()), 128 + SIGHUP) << run.out();
        struct stat st {};
        ASSERT_FALSE(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the FIFO is left";
        ASSERT_EQ(shell(lockFree), 0) << "a process of the run is left";
    }
}

// As a last resort nothing of a run outlives it: a process of the run that
// ignores every signal but SIGKILL (here one that a runner leaves behind)
// still holds the board's lock when the script's exit path has waited its
// bound; it is killed then, and the script ends, with the lock free. Only
// what holds the lock is killed: this test keeps the lock file open (but
// does not hold the lock) all the while.
TEST(Simulate, AProcessOfTheRunThatDoesNotEndIsKilledAtTheEnd)
{
    const std::string board = freshBoard("a");
    const std::string build = freshBoard("build");
    std::filesystem::create_directories(build + "/platform");
    std::filesystem::create_directories(build + "/app");
    std::filesystem::create_symlink(std::string(BUILD_DIR) + "/platform/simboard-relay",
                                    build + "/platform/simboard-relay");
    std::filesystem::create_symlink(std::string(BUILD_DIR) + "/app/mzrviewer", build + "/app/mzrviewer");
    const std::string left = build + "/left.pid";
    {
        std::ofstream runner(build + "/simboard");
        runner << "#!/bin/sh\n"
                  "case \" $* \" in *\" simimplement \"*)\n"
                  "  (trap '' HUP INT QUIT TERM; exec sleep 100000) &\n"
                  "  echo $! > '" << left << "' ;;\n"
                  "esac\n"
                  "exec '" BUILD_DIR "/simboard' \"$@\"\n";
    }
    std::filesystem::permissions(build + "/simboard", std::filesystem::perms::owner_all);

    Simulation run(board, {}, {"SIMULATE_BUILD=" + build});
    ASSERT_EQ(run.expect("Ctrl-C ends the "), "simulation.") << run.out();
    const int lockFile = open((board + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lockFile, 0);
    const pid_t leftover = static_cast<pid_t>(std::atoi(readFile(left).c_str()));
    ASSERT_GT(leftover, 0);
    run.interrupt();
    EXPECT_EQ(run.wait(), 130) << run.out();
    EXPECT_EQ(shell("flock -n " + board + ".lock true"), 0) << "a process of the run is left";
    // (Gone, or dead and not yet reaped by whoever took it over.)
    const std::string stat = readFile("/proc/" + std::to_string(leftover) + "/stat");
    const size_t state = stat.rfind(") ");
    EXPECT_TRUE(state == std::string::npos || stat.compare(state + 2, 1, "Z") == 0) << "still there: " << stat;
    close(lockFile);
}
