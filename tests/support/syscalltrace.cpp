#include "syscalltrace.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace syscalltrace {

namespace {

pid_t wait_for(pid_t pid, int *status)
{
    for (;;) {
        const pid_t r = waitpid(pid, status, 0);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

// Waits for the child's end; it is no longer stopped for a tracer, or it
// was killed.
void reap(pid_t pid, Outcome *o)
{
    int status = 0;
    for (;;) {
        if (wait_for(pid, &status) != pid) {
            o->error = std::string("lost the child: ") + std::strerror(errno);
            return;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            o->ended = true;
            o->status = status;
            return;
        }
    }
}

void give_up(pid_t pid, Outcome *o, const std::string &why)
{
    kill(pid, SIGKILL);
    reap(pid, o);
    o->error = why;
}

}  // namespace

Outcome run(const std::function<int()> &body, const std::function<Then(const Stop &)> &at_stop)
{
    Outcome o;
    const pid_t pid = fork();
    if (pid < 0) {
        o.error = std::string("fork: ") + std::strerror(errno);
        return o;
    }
    if (pid == 0) {
        // Refused: the error number is the status, below any status of a
        // signal, and the child never stops.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(errno & 0x7F);
        raise(SIGSTOP);
        _exit(body());
    }

    // Its first stop is the SIGSTOP it raised; a signal that reached it
    // before is passed on.
    int status = 0;
    for (;;) {
        if (wait_for(pid, &status) != pid) {
            o.error = std::string("lost the child: ") + std::strerror(errno);
            return o;
        }
        if (WIFEXITED(status)) {
            o.ended = true;
            o.status = status;
            o.untraceable = true;
            o.error = std::string("PTRACE_TRACEME: ") + std::strerror(WEXITSTATUS(status));
            return o;
        }
        if (WIFSIGNALED(status)) {
            o.ended = true;
            o.status = status;
            o.error = "the child ended before it stopped for tracing";
            return o;
        }
        if (WSTOPSIG(status) == SIGSTOP)
            break;
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(WSTOPSIG(status))));
    }
    // A program it execs stops at the exec as an event, not with a SIGTRAP
    // that would end it.
    if (ptrace(PTRACE_SETOPTIONS, pid, nullptr,
               reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL)) != 0) {
        give_up(pid, &o, std::string("PTRACE_SETOPTIONS: ") + std::strerror(errno));
        return o;
    }

    int pending = 0;  // a signal to pass on to the child
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(pending))) != 0) {
            give_up(pid, &o, std::string("PTRACE_SYSCALL: ") + std::strerror(errno));
            return o;
        }
        pending = 0;
        if (wait_for(pid, &status) != pid) {
            o.error = std::string("lost the child: ") + std::strerror(errno);
            return o;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            o.ended = true;
            o.status = status;
            return o;
        }
        if (!WIFSTOPPED(status))
            continue;
        if (WSTOPSIG(status) == SIGTRAP && (status >> 16) != 0)
            continue;  // an event (the exec)
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pending = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void *>(sizeof info), &info) <= 0) {
            const int e = errno;
            give_up(pid, &o, std::string("PTRACE_GET_SYSCALL_INFO: ") + std::strerror(e));
            // A kernel without it does not know the request.
            o.untraceable = e == EIO;
            return o;
        }
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY && info.op != PTRACE_SYSCALL_INFO_EXIT)
            continue;
        switch (at_stop(Stop{pid, info})) {
        case Then::go_on:
            break;
        case Then::detach:
            if (ptrace(PTRACE_DETACH, pid, nullptr, nullptr) != 0) {
                give_up(pid, &o, std::string("PTRACE_DETACH: ") + std::strerror(errno));
                return o;
            }
            reap(pid, &o);
            return o;
        case Then::kill:
            kill(pid, SIGKILL);
            reap(pid, &o);
            return o;
        }
    }
}

std::string child_string(pid_t pid, unsigned long long address, size_t max)
{
    std::string s;
    while (s.size() < max) {
        errno = 0;
        const uintptr_t at = static_cast<uintptr_t>(address + s.size());
        const long word = ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void *>(at), nullptr);
        if (errno != 0)
            break;
        char bytes[sizeof word];
        std::memcpy(bytes, &word, sizeof word);
        for (char c : bytes) {
            if (c == '\0' || s.size() == max)
                return s;
            s += c;
        }
    }
    return s;
}

}  // namespace syscalltrace
