#include "syscalltrace.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

namespace {

// A process of a followed tree.
struct Followed {
    bool stopped = false;  // in a stop this tracer has seen and not ended
    bool seen = false;     // its first stop has come (a new one starts stopped)
    bool may_run = false;  // its start was answered (or it is the child)
    int signal = 0;        // the signal to pass on when it goes on
};

class Tree {
public:
    Tree(pid_t root, int limit_ms)
        : root_(root), deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms))
    {
        Followed &r = all_[root];
        r.seen = r.may_run = true;
        sigemptyset(&chld_);
        sigaddset(&chld_, SIGCHLD);
        pthread_sigmask(SIG_BLOCK, &chld_, &mask_);
    }
    ~Tree() { pthread_sigmask(SIG_SETMASK, &mask_, nullptr); }

    Outcome follow(const std::function<Then(const Start &)> &at_start)
    {
        while (!letting_go_ || !all_.empty()) {
            int status = 0;
            const pid_t pid = next(&status);
            if (pid == 0)
                return give_up("the processes did not come to their end or the answer in time");
            if (pid < 0)
                return give_up(std::string("lost the processes: ") + std::strerror(errno));
            if (pid != root_ && all_.count(pid) == 0 && (WIFEXITED(status) || WIFSIGNALED(status)))
                continue;  // none of the tree's, or one let go
            if (ended(pid, status)) {
                if (pid == killed_) {
                    killed_ = 0;
                    let_go();
                }
                continue;
            }
            Followed &f = all_[pid];
            f.stopped = true;
            f.signal = 0;
            const int event = status >> 16;
            const bool start = event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK || event == PTRACE_EVENT_CLONE;
            if (event == 0)
                f.signal = WSTOPSIG(status);  // a signal on its way to it
            if (letting_go_) {
                if (start)
                    announce(pid);
                release(pid);
                continue;
            }
            if (killed_ != 0) {
                // Each stays where it stopped until the killed one has gone.
                if (start)
                    announce(pid);
                f.seen = true;
                continue;
            }
            if (!f.seen) {
                // A new one: on once its start has been answered.
                f.seen = true;
                if (f.may_run)
                    go_on(pid);
                continue;
            }
            if (!start) {
                go_on(pid);
                continue;
            }
            const pid_t started = announce(pid);
            if (started <= 0)
                return give_up(std::string("PTRACE_GETEVENTMSG: ") + std::strerror(errno));
            switch (at_start(Start{pid, started})) {
            case Then::go_on: {
                const auto s = all_.find(started);
                if (s != all_.end()) {
                    s->second.may_run = true;
                    if (s->second.stopped)
                        go_on(started);
                }
                go_on(pid);
                break;
            }
            case Then::detach:
                let_go();
                break;
            case Then::kill:
                // (Its end may wait for the ends of others, which this
                // tracer sees first: those of its pid namespace when it is
                // the first there.)
                killed_ = pid;
                kill(pid, SIGKILL);
                break;
            }
        }
        return outcome_;
    }

private:
    // The next stop or end of a process, as waitpid gives it: 0 when none
    // comes before the deadline.
    pid_t next(int *status)
    {
        for (;;) {
            const pid_t r = waitpid(-1, status, __WALL | WNOHANG);
            if (r != 0 && !(r < 0 && errno == EINTR))
                return r;
            const auto left =
                std::chrono::duration_cast<std::chrono::nanoseconds>(deadline_ - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0)
                return 0;
            const timespec wait = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
            sigtimedwait(&chld_, nullptr, &wait);
        }
    }

    // Whether the status is the process's end (it is then forgotten).
    bool ended(pid_t pid, int status)
    {
        if (!WIFEXITED(status) && !WIFSIGNALED(status))
            return false;
        if (pid == root_) {
            // (Also let go, it is still this process's child.)
            outcome_.ended = true;
            outcome_.status = status;
        }
        all_.erase(pid);
        gone_.insert(pid);
        if (pid == root_ && !letting_go_ && killed_ == 0)
            let_go();
        return true;
    }

    // The process the stopped one has just started, known from now on.
    pid_t announce(pid_t pid)
    {
        unsigned long message = 0;
        if (ptrace(PTRACE_GETEVENTMSG, pid, nullptr, &message) != 0)
            return -1;
        const pid_t started = static_cast<pid_t>(message);
        if (gone_.count(started) == 0)
            all_[started];
        return started;
    }

    void go_on(pid_t pid)
    {
        Followed &f = all_[pid];
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(f.signal)));
        f.stopped = false;
        f.signal = 0;
    }

    void release(pid_t pid)
    {
        ptrace(PTRACE_DETACH, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(all_[pid].signal)));
        all_.erase(pid);
        gone_.insert(pid);
    }

    // Lets every process of the tree run on unfollowed: the stopped ones at
    // once, the others at their next stop (asked for).
    void let_go()
    {
        letting_go_ = true;
        std::vector<pid_t> stopped;
        for (auto &p : all_) {
            if (p.second.stopped)
                stopped.push_back(p.first);
            else if (p.second.seen)
                ptrace(PTRACE_INTERRUPT, p.first, nullptr, nullptr);
        }
        for (pid_t pid : stopped)
            release(pid);
    }

    Outcome give_up(const std::string &why)
    {
        for (auto &p : all_)
            kill(p.first, SIGKILL);
        deadline_ = std::chrono::steady_clock::time_point::max();
        while (!all_.empty()) {
            int status = 0;
            const pid_t pid = waitpid(-1, &status, __WALL);
            if (pid < 0 && errno == EINTR)
                continue;
            if (pid < 0)
                break;
            if (WIFEXITED(status) || WIFSIGNALED(status)) {
                if (pid == root_) {
                    outcome_.ended = true;
                    outcome_.status = status;
                }
                all_.erase(pid);
            }
        }
        outcome_.error = why;
        return outcome_;
    }

    const pid_t root_;
    std::chrono::steady_clock::time_point deadline_;
    std::map<pid_t, Followed> all_;
    std::set<pid_t> gone_;  // released or ended: no more of the tree
    bool letting_go_ = false;
    pid_t killed_ = 0;  // killed, not yet seen gone
    sigset_t chld_, mask_;
    Outcome outcome_;
};

}  // namespace

Outcome follow(const std::function<int()> &body, const std::function<Then(const Start &)> &at_start, int limit_ms)
{
    Outcome o;
    int start[2];
    if (pipe2(start, O_CLOEXEC) != 0) {
        o.error = std::string("pipe: ") + std::strerror(errno);
        return o;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        o.error = std::string("fork: ") + std::strerror(errno);
        close(start[0]);
        close(start[1]);
        return o;
    }
    if (pid == 0) {
        // Runs body once it is followed (the pipe's end: the tracer is
        // ready, or gone).
        close(start[1]);
        char c;
        while (read(start[0], &c, 1) < 0 && errno == EINTR) {
        }
        close(start[0]);
        _exit(body());
    }
    close(start[0]);
    o.pid = pid;
    const long options = PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC |
                         PTRACE_O_EXITKILL;
    if (ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void *>(options)) != 0) {
        const int e = errno;
        kill(pid, SIGKILL);
        close(start[1]);
        int status = 0;
        if (wait_for(pid, &status) == pid) {
            o.ended = true;
            o.status = status;
        }
        o.untraceable = true;
        o.error = std::string("PTRACE_SEIZE: ") + std::strerror(e);
        return o;
    }
    Tree tree(pid, limit_ms);
    close(start[1]);
    const Outcome followed = tree.follow(at_start);
    o.ended = followed.ended;
    o.status = followed.status;
    o.error = followed.error;
    return o;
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
