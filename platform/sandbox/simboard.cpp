// simboard: run one program on the simulated board.
//
// The program runs in a private mount namespace (bubblewrap) in which the
// board directory's trees appear at the real absolute paths the terminal's
// programs use. Nothing on the host is written: /opt, /run (so /var/run)
// and /tmp are the board's own folders, and the files laid under /etc,
// /sys, /dev, /usr and /proc/mtd are the board's copies.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: simboard [options] -- PROGRAM [ARGS...]\n"
    "\n"
    "  --board DIR      the board directory (required); created when missing\n"
    "  --fixture DIR    start the board afresh as a copy of DIR\n"
    "  --pidns          run in a pid namespace of its own\n"
    "  --netns          run in a network namespace of its own (a loopback interface\n"
    "                   only: nothing outside reaches what listens inside)\n"
    "  --no-preload     do not load the stand-in library\n"
    "  --info-fd FD     bubblewrap writes the sandbox's facts to FD as JSON; its\n"
    "                   \"child-pid\" is the host pid that passes signals on to the program\n"
    "                   (from the moment it is named: a signal sent before it runs waits)\n"
    "  --env NAME=VALUE set a variable inside the board (repeatable)\n"
    "  --shell          run an interactive shell on the board\n"
    "  --parent PID     the process id of the process that starts simboard (its\n"
    "                   parent; through a shell's exec, that shell's starter):\n"
    "                   when that one is gone already, simboard starts nothing\n"
    "\n"
    "Board directory:\n"
    "  root/      trees laid over the real paths (root/opt is /opt, root/sys/... is /sys/...)\n"
    "  bin/       stand-in commands, first on the PATH (then those of the build)\n"
    "  board.log  what the stand-ins were asked, one line each (\"module: text\")\n"
    "Inside the board SIMBOARD_DIR names the board directory, which keeps its host\n"
    "path, so that a test outside reaches the sockets and files in it.\n";

// Where the host's own trees are visible inside, for the entries put back
// beside the board's (as symbolic links: far cheaper than a mount each).
const char kHostView[] = "/.host";

std::vector<std::string> args;

void add(std::initializer_list<std::string> more) { args.insert(args.end(), more); }

bool present(const fs::path &p)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

bool real_dir(const fs::path &p)
{
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}

std::set<std::string> names(const fs::path &dir)
{
    std::set<std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec))
        out.insert(e.path().filename().string());
    return out;
}

void put_back(const fs::path &host_entry)
{
    std::error_code ec;
    if (fs::is_symlink(host_entry, ec))
        add({"--symlink", fs::read_symlink(host_entry, ec).string(), host_entry.string()});
    else
        add({"--symlink", std::string(kHostView) + host_entry.string(), host_entry.string()});
}

// Lays the board folder `fix` over the folder `target`. When `empty`, the
// sandbox has an empty folder at `target` (inside a tmpfs) and every host
// entry is put back but for those the board replaces; else the host's
// folder is mounted there. Entries the host lacks need such a tmpfs, since
// sysfs, procfs and the read-only root take no new files.
void merge(const fs::path &target, const fs::path &fix, bool empty)
{
    const std::set<std::string> mine = names(fix);
    if (!empty) {
        for (const auto &n : mine) {
            if (!present(target / n)) {
                add({"--tmpfs", target.string()});
                empty = true;
                break;
            }
        }
    }
    if (empty) {
        for (const auto &n : names(target)) {
            if (mine.count(n) == 0)
                put_back(target / n);
        }
    }
    for (const auto &n : mine) {
        fs::path f = fix / n, t = target / n;
        std::error_code ec;
        if (real_dir(f) && real_dir(t)) {
            if (empty)
                add({"--dir", t.string()});
            merge(t, f, empty);
        } else if (fs::is_symlink(f, ec)) {
            add({"--symlink", fs::read_symlink(f, ec).string(), t.string()});
        } else {
            add({"--bind", f.string(), t.string()});
        }
    }
}

[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "simboard: %s\n", what.c_str());
    std::exit(2);
}

// Starts a child that the kernel kills when this process ends; a child
// whose parent is already gone by the time it asks for that ends at once
// with orphan_status. As fork otherwise (0 in the child).
pid_t fork_tied(const char *what, int orphan_status)
{
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        die(std::string("cannot start ") + what + ": " + std::strerror(errno));
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(orphan_status);
    }
    return child;
}

// The signals that end a process by default and that a process can block:
// all of them but SIGKILL, and but 32 and 33, the lowest real-time ones,
// which the C library keeps for itself (SIGRTMIN is above them) and never
// blocks. They end the board (those the runner was not started ignoring).
//
// bwrap and the board's first process run with them blocked until the
// first process takes them: no signal sent to the run's whole group ends
// bwrap between its clone of the first process and its word that this one
// may go on (which would leave that one waiting for ever, holding all the
// run holds), and one sent to the first process as soon as it is named
// waits for it instead of being lost (as the first process of a pid
// namespace, which has no handler yet, it would otherwise drop it). A
// fault of the processor's (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGSYS) ends a process all the same while it is blocked.
const std::vector<int> &ending_signals()
{
    static const std::vector<int> all = [] {
        std::vector<int> s = {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
                              SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGSYS};
#ifdef SIGSTKFLT
        s.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
        s.push_back(SIGPWR);
#endif
        for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
            s.push_back(sig);
        return s;
    }();
    return all;
}

// The "child-pid" of bwrap's facts: the host pid of the sandbox's first process.
pid_t child_pid(const std::string &info)
{
    auto at = info.find("\"child-pid\"");
    if (at == std::string::npos || (at = info.find(':', at)) == std::string::npos)
        return -1;
    return static_cast<pid_t>(std::strtol(info.c_str() + at + 1, nullptr, 10));
}

// Ends this process by the signal, as its default action does (with no core).
[[noreturn]] void end_by(int sig)
{
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(sig, SIG_DFL);
    raise(sig);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    std::_Exit(128 + sig);
}

void write_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // This process stays the parent of bwrap and ends the board when told
    // to by a signal that ends a process by default, or when the process
    // that started it ends (told by SIGTERM, asked for at the very start; a
    // starter gone before that is caught below, by --parent). It ends the
    // board whatever bwrap was doing, by killing the sandbox's first
    // process once bwrap's facts name it; bwrap, which takes none of these
    // signals (they are held), then ends as that one does; this process
    // ends by the signal. (Those it was started ignoring stay ignored, as a
    // shell leaves SIGINT to what a script starts in the background. A
    // write of the facts to a caller whose end of the pipe is closed fails,
    // and the SIGPIPE it raises ends the board and this process so too.)
    sigset_t handled, before;
    sigemptyset(&handled);
    for (int sig : ending_signals()) {
        struct sigaction now = {};
        if (sig == SIGTERM || (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN))
            sigaddset(&handled, sig);
    }
    sigaddset(&handled, SIGCHLD);
    sigprocmask(SIG_BLOCK, &handled, &before);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // (bwrap's status is wanted, whatever this process was started with.)
    struct sigaction chld_before = {}, dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &dfl, &chld_before);

    std::string board, fixture, info_fd, parent;
    bool pidns = false, netns = false, preload = true, shell = false, parent_given = false;
    std::vector<std::string> envs;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                die("option " + a + " needs a value");
            return argv[++i];
        };
        if (a == "--board") board = value();
        else if (a == "--fixture") fixture = value();
        else if (a == "--pidns") pidns = true;
        else if (a == "--netns") netns = true;
        else if (a == "--no-preload") preload = false;
        else if (a == "--info-fd") info_fd = value();
        else if (a == "--env") envs.push_back(value());
        else if (a == "--shell") shell = true;
        else if (a == "--parent") parent = value(), parent_given = true;
        else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--") {
            ++i;
            break;
        } else {
            break;
        }
    }
    if (parent_given) {
        char *end = nullptr;
        errno = 0;
        const long starter = std::strtol(parent.c_str(), &end, 10);
        if (errno != 0 || end == parent.c_str() || *end != '\0' || starter <= 0 ||
            static_cast<long>(static_cast<pid_t>(starter)) != starter)
            die("--parent wants a process id, not " + parent);
        // Asked to be killed with the starter above: if it still is the
        // parent now, its end will kill this process; if not, it has gone.
        if (getppid() != static_cast<pid_t>(starter)) {
            std::fprintf(stderr, "simboard: the process that started it (%ld) is gone: nothing started\n", starter);
            return 128 + SIGKILL;
        }
    }
    std::vector<std::string> command(argv + i, argv + argc);
    if (shell)
        command = {"bash"};
    if (board.empty() || command.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    std::error_code ec;
    if (!fixture.empty()) {
        if (!real_dir(fixture))
            die("no fixture folder " + fixture);
        fs::remove_all(board, ec);
        fs::create_directories(board);
        fs::copy(fixture, board, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec)
            die("cannot copy " + fixture + ": " + ec.message());
    }
    for (const char *d : {"root/opt", "root/run", "root/tmp", "bin"})
        fs::create_directories(fs::path(board) / d);
    fs::permissions(fs::path(board) / "root/tmp", fs::perms::all | fs::perms::sticky_bit, ec);
    std::ofstream(fs::path(board) / "board.log", std::ios::app);
    board = fs::canonical(board).string();
    const fs::path root = fs::path(board) / "root";

    add({"bwrap", "--die-with-parent"});
    if (geteuid() != 0)
        add({"--unshare-user", "--uid", "0", "--gid", "0"});
    if (pidns)
        add({"--unshare-pid", "--as-pid-1"});
    if (netns)
        add({"--unshare-net"});

    // The root: the host's top-level entries read-only, but for what the board owns.
    const std::set<std::string> owned = {"opt", "run", "tmp", "dev", "proc"};
    for (const auto &n : names("/")) {
        if (owned.count(n) != 0 || n == kHostView + 1)
            continue;
        fs::path p = fs::path("/") / n;
        if (fs::is_symlink(p, ec))
            add({"--symlink", fs::read_symlink(p, ec).string(), p.string()});
        else
            add({"--ro-bind", p.string(), p.string()});
    }
    add({"--bind", (root / "opt").string(), "/opt", "--bind", (root / "run").string(), "/run",
         "--bind", (root / "tmp").string(), "/tmp", "--dev", "/dev", "--tmpfs", "/dev/shm"});

    // /proc: the board's files over the kernel's own (/proc/cpuinfo); those
    // this kernel lacks (/proc/mtd) the stand-in library answers.
    add({"--proc", "/proc"});
    for (const auto &n : names(root / "proc")) {
        if (present(fs::path("/proc") / n))
            add({"--bind", (root / "proc" / n).string(), "/proc/" + n});
    }

    // Everything else the board lays, merged over the host's own trees.
    for (const auto &n : names(root)) {
        if (n == "opt" || n == "run" || n == "tmp" || n == "proc")
            continue;
        fs::path top = fs::path("/") / n;
        if (n == "dev") {
            for (const auto &d : names(root / "dev"))
                add({"--bind", (root / "dev" / d).string(), "/dev/" + d});
        } else if (real_dir(top)) {
            add({"--ro-bind", top.string(), std::string(kHostView) + top.string()});
            merge(top, root / n, false);
        } else {
            die("the board lays " + n + ", which the host root lacks");
        }
    }

    // The source and build trees stay visible (read-only) even where they lie
    // in a folder the board replaces, such as /tmp; the working folder stays;
    // the board directory itself is writable at its host path. Later mounts
    // cover earlier ones, so the board comes last: a tree or working folder
    // above it must not lay it read-only.
    auto hidden = [&](const std::string &p) {
        for (const char *top : {"/opt/", "/run/", "/tmp/", "/dev/", "/proc/"})
            if (p.compare(0, std::strlen(top), top) == 0)
                return true;
        return false;
    };
    std::string cwd = fs::current_path(ec).string();
    for (const char *tree : {SIMBOARD_SOURCE_DIR, SIMBOARD_BUILD_DIR}) {
        if (hidden(tree))
            add({"--ro-bind", tree, tree});
    }
    // (A working folder that is one of the board's own, /tmp say, stays the board's.)
    if (hidden(cwd) && cwd.rfind(SIMBOARD_SOURCE_DIR, 0) != 0 && cwd.rfind(SIMBOARD_BUILD_DIR, 0) != 0 &&
        cwd.rfind(board, 0) != 0)
        add({"--ro-bind", cwd, cwd});
    add({"--bind", board, board});
    add({"--chdir", cwd});

    const char *path = std::getenv("PATH");
    add({"--setenv", "SIMBOARD_DIR", board, "--setenv", "PATH",
         board + "/bin:" SIMBOARD_COMMANDS ":" + (path ? path : "/usr/bin:/bin"), "--setenv", "HOME", "/tmp",
         "--unsetenv", "XDG_RUNTIME_DIR", "--unsetenv", "LD_PRELOAD"});
    for (const auto &kv : envs) {
        auto eq = kv.find('=');
        if (eq == std::string::npos)
            die("--env wants NAME=VALUE, not " + kv);
        add({"--setenv", kv.substr(0, eq), kv.substr(eq + 1)});
    }
    // bwrap's facts come to this process, which hands them on.
    int caller_info = -1;
    if (!info_fd.empty()) {
        char *end = nullptr;
        const long fd = std::strtol(info_fd.c_str(), &end, 10);
        if (end == info_fd.c_str() || *end != '\0' || fd < 0 || fd > 65535 || fcntl(static_cast<int>(fd), F_GETFD) < 0)
            die("--info-fd wants an open descriptor, not " + info_fd);
        caller_info = static_cast<int>(fd);
    }
    int info[2];
    if (pipe2(info, O_CLOEXEC) != 0)
        die(std::string("cannot make a pipe: ") + std::strerror(errno));
    add({"--info-fd", std::to_string(info[1])});

    std::string preload_list;
    if (preload) {
        preload_list = SIMBOARD_PRELOAD;
        if (std::strlen(SIMBOARD_ASAN_RUNTIME) != 0)
            preload_list = std::string(SIMBOARD_ASAN_RUNTIME) + " " + preload_list;
    }
    // Told to end while the board was being laid: nothing is started.
    sigset_t pending;
    if (sigpending(&pending) == 0) {
        for (int sig : ending_signals())
            if (sigismember(&handled, sig) == 1 && sigismember(&pending, sig) == 1)
                end_by(sig);
    }
    const int signals = signalfd(-1, &handled, SFD_CLOEXEC);
    if (signals < 0)
        die(std::string("cannot take signals: ") + std::strerror(errno));
    // The signals held for the first process that the caller had not
    // blocked: the first process unblocks them for its program.
    sigset_t held = before;
    std::string unblock;
    for (int sig : ending_signals()) {
        if (sigismember(&before, sig) == 1)
            continue;
        sigaddset(&held, sig);
        unblock += (unblock.empty() ? "" : ",") + std::to_string(sig);
    }
    const pid_t sandbox = fork_tied("bwrap", 128 + SIGKILL);
    if (sandbox == 0) {
        sigaction(SIGCHLD, &chld_before, nullptr);
        sigprocmask(SIG_SETMASK, &held, nullptr);
        if (caller_info >= 0)
            close(caller_info);
        fcntl(info[1], F_SETFD, 0);

        // The board's first process asks to be killed when bwrap ends, but
        // bwrap may already have ended by then (a run stopped while bwrap
        // was still laying the board). So it also watches a pipe whose
        // write end only a watcher holds, a process of ours that the kernel
        // kills when this one (bwrap by then) ends: the pipe's end tells the
        // board that bwrap is gone.
        int alive[2];
        if (pipe(alive) != 0)
            die(std::string("cannot make a pipe: ") + std::strerror(errno));
        if (fork_tied("the watcher", 0) == 0) {
            for (int fd = 0; fd < 1024; ++fd)
                if (fd != alive[1])
                    close(fd);
            for (;;)
                pause();
        }
        close(alive[1]);
        add({"--", SIMBOARD_INIT, "--preload", preload_list, "--parent-fd", std::to_string(alive[0])});
        if (!unblock.empty())
            add({"--unblock", unblock});
        add({"--"});
        args.insert(args.end(), command.begin(), command.end());

        std::vector<char *> av;
        for (auto &a : args)
            av.push_back(a.data());
        av.push_back(nullptr);
        execvp(av[0], av.data());
        if (errno == ENOENT)
            die("bubblewrap (bwrap) is not installed");
        die(std::string("cannot run bwrap: ") + std::strerror(errno));
    }
    close(info[1]);
    fcntl(info[0], F_SETFL, O_NONBLOCK);

    // Hands bwrap's facts on as they come; once they name the sandbox's
    // first process (bwrap writes them right after the clone), an ending
    // signal kills that one, and so the board; ends as bwrap ends, by that
    // signal when it came.
    std::string facts;
    bool reading = true;
    int ending = 0;
    bool passed_on = false;
    int status = 0;
    // (The caller's descriptor is closed once the facts are whole, as bwrap
    // closes its own: the sandbox's first process may hold bwrap's.)
    auto take_facts = [&] {
        char buf[512];
        ssize_t n;
        while ((n = read(info[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
            if (n <= 0)
                continue;
            facts.append(buf, static_cast<size_t>(n));
            if (caller_info >= 0)
                write_all(caller_info, buf, static_cast<size_t>(n));
        }
        if (n == 0 || errno != EAGAIN)
            reading = false;
        if (caller_info >= 0 && (!reading || facts.find('}') != std::string::npos)) {
            close(caller_info);
            caller_info = -1;
        }
    };
    for (;;) {
        pollfd p[2] = {{signals, POLLIN, 0}, {info[0], POLLIN, 0}};
        if (poll(p, reading ? 2 : 1, -1) < 0 && errno != EINTR) {
            kill(sandbox, SIGKILL);
            die(std::string("cannot wait: ") + std::strerror(errno));
        }
        if (reading && p[1].revents != 0)
            take_facts();
        signalfd_siginfo si;
        if (p[0].revents != 0 && read(signals, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
            if (si.ssi_signo == SIGCHLD) {
                if (waitpid(sandbox, &status, WNOHANG) == sandbox)
                    break;
            } else if (ending == 0) {
                ending = static_cast<int>(si.ssi_signo);
            }
        }
        const bool named = facts.find('}') != std::string::npos;
        if (ending != 0 && !passed_on && (named || !reading)) {
            // (Facts that end before they name it come from a bwrap that
            // ended, or ends, by itself.)
            const pid_t first = child_pid(facts);
            if (first > 0)
                kill(first, SIGKILL);
            passed_on = true;
        }
    }
    if (reading)
        take_facts();
    if (caller_info >= 0)
        close(caller_info);

    if (passed_on)
        end_by(ending);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    end_by(WTERMSIG(status));
}
