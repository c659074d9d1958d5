// racer: runs a program and puts something at a path at the moment the
// program has cleared it, as another local user racing it would, without
// depending on who runs first.
//
//   racer --after removed|missing PATH --put FROM -- PROGRAM ARGS...
//
// The program runs traced system call by system call. Once a removal of
// PATH (unlink, unlinkat) has succeeded (`removed`), or a look-up of PATH
// (stat, lstat, fstatat, statx) has found nothing there (`missing`), FROM
// is renamed to PATH, so that what the test laid there keeps its inode,
// owner and content; the program then goes on untraced. The racer says
// "racer: FROM put at PATH" on standard error, or that the moment never
// came, and ends with the program's status (128 + the signal that ended
// it). Status 77: system calls cannot be traced here (the line says why);
// 125: the racer itself failed.
//
// On the simulated board the program gets the stand-in library, which is
// not handed on by itself (LD_PRELOAD=$SIMBOARD_PRELOAD).
#include "syscalltrace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: racer --after removed|missing PATH --put FROM -- PROGRAM ARGS...\n");
    return 125;
}

// The path argument of a call that removes a file (removal) or looks one up;
// -1 for other calls.
int path_argument(unsigned long long nr, bool removal)
{
    if (removal) {
#ifdef SYS_unlink
        if (nr == SYS_unlink)
            return 0;
#endif
        if (nr == SYS_unlinkat)
            return 1;
        return -1;
    }
#ifdef SYS_stat
    if (nr == SYS_stat)
        return 0;
#endif
#ifdef SYS_lstat
    if (nr == SYS_lstat)
        return 0;
#endif
#ifdef SYS_stat64
    if (nr == SYS_stat64)
        return 0;
#endif
#ifdef SYS_lstat64
    if (nr == SYS_lstat64)
        return 0;
#endif
#ifdef SYS_newfstatat
    if (nr == SYS_newfstatat)
        return 1;
#endif
#ifdef SYS_fstatat64
    if (nr == SYS_fstatat64)
        return 1;
#endif
#ifdef SYS_statx
    if (nr == SYS_statx)
        return 1;
#endif
    return -1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 8 || std::strcmp(argv[1], "--after") != 0 || std::strcmp(argv[4], "--put") != 0 ||
        std::strcmp(argv[6], "--") != 0)
        return usage();
    const std::string moment = argv[2];
    if (moment != "removed" && moment != "missing")
        return usage();
    const bool removal = moment == "removed";
    const std::string path = argv[3];
    const std::string from = argv[5];
    char **program = argv + 7;

    bool watching = false;  // the call entered names the path
    bool put = false;
    std::string failure;
    const syscalltrace::Outcome o = syscalltrace::run(
        [&] {
            if (const char *libs = std::getenv("SIMBOARD_PRELOAD"))
                setenv("LD_PRELOAD", libs, 1);
            execvp(program[0], program);
            std::fprintf(stderr, "racer: cannot run %s: %s\n", program[0], std::strerror(errno));
            return 127;
        },
        [&](const syscalltrace::Stop &stop) {
            if (stop.info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                const int arg = path_argument(stop.info.entry.nr, removal);
                watching = arg >= 0 && syscalltrace::child_string(stop.pid, stop.info.entry.args[arg]) == path;
                return syscalltrace::Then::go_on;
            }
            if (!watching)
                return syscalltrace::Then::go_on;
            watching = false;
            const long long result = stop.info.exit.rval;
            if (removal ? result != 0 : result != -ENOENT)
                return syscalltrace::Then::go_on;
            if (rename(from.c_str(), path.c_str()) != 0) {
                failure = "cannot put " + from + " at " + path + ": " + std::strerror(errno);
                return syscalltrace::Then::kill;
            }
            std::fprintf(stderr, "racer: %s put at %s\n", from.c_str(), path.c_str());
            put = true;
            return syscalltrace::Then::detach;
        });
    if (o.untraceable) {
        std::fprintf(stderr, "racer: system calls cannot be traced here: %s\n", o.error.c_str());
        return 77;
    }
    if (!o.error.empty() || !failure.empty() || !o.ended) {
        std::fprintf(stderr, "racer: %s\n", failure.empty() ? o.error.c_str() : failure.c_str());
        return 125;
    }
    if (!put)
        std::fprintf(stderr, "racer: %s was never %s: nothing was put there\n", path.c_str(),
                     removal ? "removed" : "found missing");
    return WIFEXITED(o.status) ? WEXITSTATUS(o.status) : 128 + WTERMSIG(o.status);
}
