// A child process followed system call by system call (ptrace), or with
// all the processes it starts from start to start, for tests that act at
// a chosen moment of a run: kill it there, as a power loss would, or
// change a file as another process racing it would.
#pragma once

#include <functional>
#include <string>
#include <sys/ptrace.h>
#include <sys/types.h>

namespace syscalltrace {

// A stop of the child at the entry or the exit of one of its system calls.
struct Stop {
    pid_t pid;
    // op is PTRACE_SYSCALL_INFO_ENTRY (entry.nr, entry.args) or
    // PTRACE_SYSCALL_INFO_EXIT (exit.rval: the result, or -errno).
    const __ptrace_syscall_info &info;
};

// What the child does after a stop.
enum class Then {
    go_on,   // on to its next stop
    detach,  // runs on untraced, to its end
    kill,    // is killed there: the call it entered does not run
};

struct Outcome {
    bool ended = false;  // the child ended (by itself, or killed)
    int status = 0;      // its end as waitpid() gives it
    // Why the child could not be followed; empty when it was.
    std::string error;
    // This system allows no such tracing (error says why).
    bool untraceable = false;
    // The child (follow).
    pid_t pid = -1;
};

// Forks a child that runs body() and ends with its result (body may exec
// another program). The child is stopped at the entry and the exit of each
// of its system calls (not those of the processes it starts), and
// at_stop() is called at each, until it answers otherwise or the child
// ends. Signals that reach the child are passed on to it. Returns once the
// child has ended.
Outcome run(const std::function<int()> &body, const std::function<Then(const Stop &)> &at_stop);

// A process of a followed tree (see follow) stopped right after it started
// another: a process or a thread (fork, vfork, clone).
struct Start {
    pid_t pid;      // the one that started it
    pid_t started;  // the new one, held before its first instruction
};

// Forks a child that runs body() (which may exec another program) and
// follows it and every process and thread it starts, and they start:
// each is stopped right after it started another, and at_start() is
// called there. Its answer:
//   go_on:  both run on, still followed;
//   detach: every process of the tree runs on, no longer followed;
//   kill:   the one that started the other is killed there, before the
//           new one runs any of its own code; once it is gone (and what it
//           started has a new parent), every other process of the tree
//           runs on, no longer followed.
// Signals that reach them are passed on. Returns once the tree runs on
// unfollowed (`pid` is the child, which the caller then reaps unless
// `ended`) or once the child has ended; when neither has come within
// limit_ms, every process of the tree is killed and `error` says so.
// It waits for the end of any child of the calling process (those that
// are no processes of the tree are reaped unseen), and takes SIGCHLD in
// the calling thread: other threads must keep it blocked.
Outcome follow(const std::function<int()> &body, const std::function<Then(const Start &)> &at_start, int limit_ms);

// A NUL-terminated string of the stopped child's memory, such as a path
// argument: at most `max` bytes; what could be read when the memory ends.
std::string child_string(pid_t pid, unsigned long long address, size_t max = 4096);

}  // namespace syscalltrace
