// Wall-clock module of the stand-in library: the system clock of the board,
// which a test can step as an administrator or a time service would.
//
// With SIMBOARD_WALLCLOCK=1 in the program's environment, its wall clock
// (clock_gettime of CLOCK_REALTIME and CLOCK_REALTIME_COARSE, gettimeofday,
// time) is the host's moved by the offset in <board>/wallclock: signed
// whole seconds, read at every query, so that replacing the file steps the
// clock at once. Without the file the offset is 0. The monotonic clocks
// are never moved. Without the variable the calls go to the C library
// untouched.
#include "preload.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>

namespace {

template <typename Fn>
Fn next_symbol(const char *name)
{
    void *sym = dlsym(RTLD_NEXT, name);
    if (sym == nullptr) {
        static const char msg[] = "simboard preload: a C library clock function is missing\n";
        (void)!::write(2, msg, sizeof msg - 1);
        abort();
    }
    return reinterpret_cast<Fn>(sym);
}

bool enabled()
{
    static const bool on = [] {
        const char *v = std::getenv("SIMBOARD_WALLCLOCK");
        return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
    }();
    return on;
}

// The offset in seconds; 0 without the file or a number in it.
long long offset_seconds()
{
    static const std::string &path = *new std::string(simboard::board_path("wallclock"));  // never destroyed
    if (path.empty())
        return 0;
    int fd = simboard::real::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[32];
    ssize_t n = simboard::real::read(fd, text, sizeof text - 1);
    simboard::real::close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    return std::strtoll(text, nullptr, 10);
}

bool is_wall_clock(clockid_t id) { return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE; }

}  // namespace

// The C library declares the time pointers of clock_gettime and
// gettimeofday never null.
extern "C" int clock_gettime(clockid_t id, struct timespec *ts) __THROW
{
    using fn_t = int (*)(clockid_t, struct timespec *);
    static const fn_t real = next_symbol<fn_t>("clock_gettime");
    int r = real(id, ts);
    if (r == 0 && is_wall_clock(id) && enabled())
        ts->tv_sec += static_cast<time_t>(offset_seconds());
    return r;
}

extern "C" int gettimeofday(struct timeval *__restrict tv, void *__restrict tz) __THROW
{
    using fn_t = int (*)(struct timeval *, void *);
    static const fn_t real = next_symbol<fn_t>("gettimeofday");
    int r = real(tv, tz);
    if (r == 0 && enabled())
        tv->tv_sec += static_cast<time_t>(offset_seconds());
    return r;
}

extern "C" time_t time(time_t *t) __THROW
{
    using fn_t = time_t (*)(time_t *);
    static const fn_t real = next_symbol<fn_t>("time");
    time_t now = real(nullptr);
    if (now != static_cast<time_t>(-1) && enabled())
        now += static_cast<time_t>(offset_seconds());
    if (t != nullptr)
        *t = now;
    return now;
}
