// simboard-init: the first process of a simulated board.
//
//   simboard-init --preload "LIBS" -- PROGRAM [ARGS...]
//
// Starts PROGRAM with LD_PRELOAD set to LIBS (only for it, not for this
// process), passes the usual termination and user signals on to it, reaps
// every orphan when it is the pid namespace's first process, and ends with
// the program's exit status (128 + signal number when a signal ended it).
// LIBS is also in SIMBOARD_PRELOAD, which the stand-in library leaves in
// place: a wrapper run as the program (a shell, say) hands the stand-ins
// on to the program it starts with LD_PRELOAD=$SIMBOARD_PRELOAD.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int kForwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

int usage()
{
    std::fprintf(stderr, "usage: simboard-init --preload LIBS -- PROGRAM [ARGS...]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string preload;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preload") == 0 && i + 1 < argc) {
            preload = argv[++i];
        } else if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else {
            return usage();
        }
    }
    if (i >= argc)
        return usage();

    prctl(PR_SET_PDEATHSIG, SIGKILL);

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    for (int s : kForwarded)
        sigaddset(&set, s);
    sigset_t old;
    sigprocmask(SIG_BLOCK, &set, &old);

    pid_t child = fork();
    if (child < 0) {
        std::perror("simboard-init: fork");
        return 127;
    }
    if (child == 0) {
        // The program does not outlive the board's first process (a test
        // that gives up kills that one).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        if (!preload.empty()) {
            setenv("LD_PRELOAD", preload.c_str(), 1);
            setenv("SIMBOARD_PRELOAD", preload.c_str(), 1);
        }
        execvp(argv[i], argv + i);
        std::fprintf(stderr, "simboard-init: cannot run %s: %s\n", argv[i], std::strerror(errno));
        _exit(127);
    }

    for (;;) {
        siginfo_t info;
        int sig = sigwaitinfo(&set, &info);
        if (sig < 0) {
            if (errno == EINTR)
                continue;
            std::perror("simboard-init: sigwaitinfo");
            return 127;
        }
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
