// simboard-init: the first process of a simulated board.
//
//   simboard-init --preload "LIBS" [--parent-fd R] [--unblock SIGNALS] -- PROGRAM [ARGS...]
//
// Starts PROGRAM with LD_PRELOAD set to LIBS (only for it, not for this
// process), passes the usual termination and user signals on to it, reaps
// every orphan when it is the pid namespace's first process, and ends with
// the program's exit status (128 + signal number when a signal ended it).
// The runner starts this process with every signal that ends a process by
// default blocked, so that one sent before it ran waits for it; SIGNALS
// (numbers, comma-separated) are those of them that the runner's caller had
// not blocked. The program gets them unblocked, and so does this process
// (at once, before it starts the program) but for those it passes on.
// LIBS is also in SIMBOARD_PRELOAD, which the stand-in library leaves in
// place: a wrapper run as the program (a shell, say) hands the stand-ins
// on to the program it starts with LD_PRELOAD=$SIMBOARD_PRELOAD.
// R: the read end of a pipe whose write end lives as long as the runner's
// bwrap does; when the pipe is at its end, the board ends (its program is
// killed), also when bwrap was already gone before this process could ask
// to be killed with it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int kForwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

int usage()
{
    std::fprintf(stderr, "usage: simboard-init --preload LIBS [--parent-fd R] [--unblock SIGNALS] -- PROGRAM [ARGS...]\n");
    return 2;
}

// Adds the comma-separated signal numbers to the set; false when one is
// not a signal number.
bool add_signals(const char *list, sigset_t *set)
{
    for (const char *at = list;;) {
        char *end = nullptr;
        errno = 0;
        const long sig = std::strtol(at, &end, 10);
        if (errno != 0 || end == at || sig < 1 || sig >= NSIG || sigaddset(set, static_cast<int>(sig)) != 0)
            return false;
        if (*end == '\0')
            return true;
        if (*end != ',')
            return false;
        at = end + 1;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    std::string preload;
    int parent = -1;
    sigset_t unblock;
    sigemptyset(&unblock);
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preload") == 0 && i + 1 < argc) {
            preload = argv[++i];
        } else if (std::strcmp(argv[i], "--parent-fd") == 0 && i + 1 < argc) {
            parent = std::atoi(argv[++i]);
            if (parent < 0 || fcntl(parent, F_SETFD, FD_CLOEXEC) != 0)
                return usage();
        } else if (std::strcmp(argv[i], "--unblock") == 0 && i + 1 < argc) {
            if (!add_signals(argv[++i], &unblock))
                return usage();
        } else if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else {
            return usage();
        }
    }
    if (i >= argc)
        return usage();

    // Killed with bwrap from now on. A bwrap gone before this request is
    // not caught by the parent process id (in a pid namespace of its own
    // the parent is outside it, 0 here, whether bwrap lives or not) but by
    // the pipe, whose end comes whenever bwrap ends, before or after, and
    // which is watched as long as this process lives.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (parent >= 0) {
        pollfd p = {parent, POLLIN, 0};
        if (poll(&p, 1, 0) > 0)
            return 128 + SIGKILL;  // bwrap is gone already: start nothing
    }

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    for (int s : kForwarded)
        sigaddset(&set, s);
    sigset_t old;
    sigprocmask(SIG_BLOCK, &set, &old);
    for (int s = 1; s < NSIG; ++s)
        if (sigismember(&unblock, s) == 1)
            sigdelset(&old, s);
    // The other signals held for this process until now take their course
    // with it from here: one that came while it was held (sent to the run's
    // group, say, while the runner ends the board) ends it by its default
    // action, before the program is started; as the first process of a pid
    // namespace, which has no handler for it, this process is spared it.
    sigset_t own = old;
    for (int s = 1; s < NSIG; ++s)
        if (sigismember(&set, s) == 1)
            sigaddset(&own, s);
    sigprocmask(SIG_SETMASK, &own, nullptr);

    // (In a pid namespace of its own this process is 1 there, and so its
    // child's parent as long as it lives.)
    const pid_t self = getpid();
    pid_t child = fork();
    if (child < 0) {
        std::perror("simboard-init: fork");
        return 127;
    }
    if (child == 0) {
        // The program does not outlive the board's first process (a test
        // that gives up kills that one, and so does a runner told to end,
        // at any moment, right after this fork too): killed with it, or,
        // when it is gone already, never started.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != self)
            _exit(128 + SIGKILL);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        if (!preload.empty()) {
            setenv("LD_PRELOAD", preload.c_str(), 1);
            setenv("SIMBOARD_PRELOAD", preload.c_str(), 1);
        }
        execvp(argv[i], argv + i);
        std::fprintf(stderr, "simboard-init: cannot run %s: %s\n", argv[i], std::strerror(errno));
        _exit(127);
    }

    const int signals = signalfd(-1, &set, SFD_CLOEXEC);
    if (signals < 0) {
        std::perror("simboard-init: signalfd");
        kill(child, SIGKILL);
        return 127;
    }
    for (;;) {
        pollfd p[2] = {{signals, POLLIN, 0}, {parent, POLLIN, 0}};
        if (poll(p, parent >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("simboard-init: poll");
            kill(child, SIGKILL);
            return 127;
        }
        if (parent >= 0 && p[1].revents != 0) {
            // Nobody writes to the pipe: it is at its end, bwrap is gone.
            kill(child, SIGKILL);
            return 128 + SIGKILL;
        }
        signalfd_siginfo info;
        if (read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            continue;
        const int sig = static_cast<int>(info.ssi_signo);
        if (sig != SIGCHLD) {
            kill(child, sig);
            continue;
        }
        int status = 0;
        pid_t pid;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
            if (pid != child)
                continue;
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            if (WIFSIGNALED(status))
                return 128 + WTERMSIG(status);
        }
    }
}
