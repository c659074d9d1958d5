// RTC stand-in: the board's real-time clock with its wake alarm.
//
// The clock and the alarm are the board's, shared by every program on it,
// and kept in the board folder (SIMBOARD_DIR/rtc/):
//   clock    written by tests: the RTC's time as decimal seconds since the
//            epoch (UTC). The clock stands at that time until it is set or
//            moved again. Without the file the RTC follows the host clock.
//   alarm    the alarm registers, written by RTC_WKALM_SET
//   noalarm  written by tests: when present, the RTC has no alarm
//            interrupt (the alarm requests fail with ENOTTY)
//   stuck    written by tests: when present, a set request cannot clear the
//            enable flag of an enabled alarm (a faulty driver); the new
//            alarm time is still taken
// Files are replaced whole (written aside and renamed), so readers never
// see half a file.
//
// /dev/rtc and /dev/rtcN are answered when the board has a file at that
// path. Their descriptor is one end of a socket pair: when the clock reaches
// an enabled alarm, a thread of the program writes the alarm interrupt
// record to the other end, so that a read returns it and poll and select
// wake, as with the real device. A read asks for 4 bytes or the size of an
// unsigned long, and returns the count of interrupts in its upper bits and
// RTC_AF | RTC_IRQF in its lowest byte.
//
// Requests answered: RTC_RD_TIME, RTC_WKALM_SET, RTC_WKALM_RD; others fail
// with ENOTTY. Each is logged to board.log ("rtc: ...").
#include "preload.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/rtc.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace simboard {
namespace {

const char kModule[] = "rtc";

std::string rtc_dir() { return board_path("rtc"); }

bool read_text(const std::string &path, std::string *text)
{
    int fd = real::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[256];
    ssize_t n = real::read(fd, buf, sizeof buf - 1);
    real::close(fd);
    if (n < 0)
        return false;
    text->assign(buf, static_cast<size_t>(n));
    return true;
}

// Replaces the file whole.
bool write_text(const std::string &path, const std::string &text)
{
    std::string tmp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(gettid());
    int fd = real::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = real::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    real::close(fd);
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The RTC's time in seconds since the epoch, and whether it stands still.
long long rtc_now(bool *stopped = nullptr)
{
    std::string text;
    if (read_text(rtc_dir() + "/clock", &text)) {
        char *end = nullptr;
        long long t = std::strtoll(text.c_str(), &end, 10);
        if (end != text.c_str()) {
            if (stopped)
                *stopped = true;
            return t;
        }
    }
    if (stopped)
        *stopped = false;
    return static_cast<long long>(time(nullptr));
}

// The same, with the milliseconds past the second when it follows the host
// clock; kept apart, as the RTC's furthest years have more seconds than a
// count of milliseconds holds.
long long rtc_now_precise(bool *stopped, int *ms)
{
    *ms = 0;
    long long s = rtc_now(stopped);
    if (*stopped)
        return s;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    *ms = static_cast<int>(ts.tv_nsec / 1000000);
    return static_cast<long long>(ts.tv_sec);
}

struct Alarm {
    int enabled = 0;
    rtc_time time = {0, 0, 0, 1, 0, 70, -1, -1, -1};
    unsigned long gen = 0;  // counts the alarms set
};

Alarm read_alarm()
{
    Alarm a;
    std::string text;
    if (read_text(rtc_dir() + "/alarm", &text)) {
        rtc_time &t = a.time;
        std::sscanf(text.c_str(), "%d %d %d %d %d %d %d %lu", &a.enabled, &t.tm_year, &t.tm_mon, &t.tm_mday,
                    &t.tm_hour, &t.tm_min, &t.tm_sec, &a.gen);
    }
    return a;
}

bool write_alarm(const Alarm &a)
{
    char text[128];
    const rtc_time &t = a.time;
    std::snprintf(text, sizeof text, "%d %d %d %d %d %d %d %lu\n", a.enabled, t.tm_year, t.tm_mon, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, a.gen);
    return write_text(rtc_dir() + "/alarm", text);
}

long long seconds_of(const rtc_time &t)
{
    struct tm c;
    std::memset(&c, 0, sizeof c);
    c.tm_sec = t.tm_sec;
    c.tm_min = t.tm_min;
    c.tm_hour = t.tm_hour;
    c.tm_mday = t.tm_mday;
    c.tm_mon = t.tm_mon;
    c.tm_year = t.tm_year;
    return static_cast<long long>(timegm(&c));
}

bool valid(const rtc_time &t)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.tm_year < 70 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1)
        return false;
    const long long year = t.tm_year + 1900LL;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int dim = days[t.tm_mon] + (t.tm_mon == 1 && leap ? 1 : 0);
    return t.tm_mday <= dim && t.tm_hour >= 0 && t.tm_hour < 24 && t.tm_min >= 0 && t.tm_min < 60 &&
           t.tm_sec >= 0 && t.tm_sec < 60;
}

std::string text_of(const rtc_time &t)
{
    char s[96];  // room for every field at its widest
    std::snprintf(s, sizeof s, "%04lld-%02lld-%02d %02d:%02d:%02d", t.tm_year + 1900LL, t.tm_mon + 1LL, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return s;
}

class RtcDevice : public Device {
public:
    RtcDevice(std::string path, int peer) : path_(std::move(path)), peer_(peer)
    {
        std::string dir = rtc_dir();
        inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (inotify_ >= 0)
            inotify_add_watch(inotify_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE);
        stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // An alarm that rang before the device was opened is gone.
        Alarm a = read_alarm();
        if (a.enabled && rtc_now() >= seconds_of(a.time))
            rang_ = a.gen;
        ringer_ = std::thread(&RtcDevice::ring, this);
    }

    ~RtcDevice() override { stop(); }

    ssize_t read(int fd, void *buf, size_t n) override
    {
        if (n != sizeof(unsigned int) && n < sizeof(unsigned long)) {
            errno = EINVAL;
            return -1;
        }
        unsigned long data = 0;
        ssize_t r = real::read(fd, &data, sizeof data);
        if (r < 0)
            return r;
        log(kModule, "read %s: 0x%lx", path_.c_str(), data);
        if (n == sizeof(unsigned int)) {
            unsigned int d = static_cast<unsigned int>(data);
            std::memcpy(buf, &d, sizeof d);
            return sizeof d;
        }
        std::memcpy(buf, &data, sizeof data);
        return sizeof data;
    }

    int ioctl(int, unsigned long request, void *arg) override
    {
        switch (request) {
        case RTC_RD_TIME: {
            time_t now = static_cast<time_t>(rtc_now());
            struct tm c;
            gmtime_r(&now, &c);
            rtc_time t = {c.tm_sec, c.tm_min, c.tm_hour, c.tm_mday, c.tm_mon, c.tm_year, c.tm_wday, c.tm_yday, 0};
            std::memcpy(arg, &t, sizeof t);
            log(kModule, "RTC_RD_TIME %s", text_of(t).c_str());
            return 0;
        }
        case RTC_WKALM_SET: {
            rtc_wkalrm w;
            std::memcpy(&w, arg, sizeof w);
            if (exists(rtc_dir() + "/noalarm")) {
                log(kModule, "RTC_WKALM_SET: no alarm interrupt");
                errno = ENOTTY;
                return -1;
            }
            if (!valid(w.time)) {
                log(kModule, "RTC_WKALM_SET enabled=%d %s: invalid time", w.enabled, text_of(w.time).c_str());
                errno = EINVAL;
                return -1;
            }
            if (w.enabled && seconds_of(w.time) <= rtc_now()) {
                log(kModule, "RTC_WKALM_SET enabled=%d %s: in the past", w.enabled, text_of(w.time).c_str());
                errno = ETIME;
                return -1;
            }
            Alarm a = read_alarm();
            const bool stuck = a.enabled && !w.enabled && exists(rtc_dir() + "/stuck");
            a.enabled = w.enabled || stuck ? 1 : 0;
            a.time = w.time;
            a.time.tm_wday = a.time.tm_yday = a.time.tm_isdst = -1;
            ++a.gen;
            if (!write_alarm(a)) {
                errno = EIO;
                return -1;
            }
            log(kModule, "RTC_WKALM_SET enabled=%d %s%s", a.enabled, text_of(a.time).c_str(),
                stuck ? ": enable flag stuck" : "");
            return 0;
        }
        case RTC_WKALM_RD: {
            if (exists(rtc_dir() + "/noalarm")) {
                log(kModule, "RTC_WKALM_RD: no alarm interrupt");
                errno = ENOTTY;
                return -1;
            }
            Alarm a = read_alarm();
            rtc_wkalrm w;
            std::memset(&w, 0, sizeof w);
            w.enabled = static_cast<unsigned char>(a.enabled);
            w.pending = a.enabled && rtc_now() >= seconds_of(a.time) ? 1 : 0;
            w.time = a.time;
            std::memcpy(arg, &w, sizeof w);
            log(kModule, "RTC_WKALM_RD enabled=%d %s", a.enabled, text_of(a.time).c_str());
            return 0;
        }
        default:
            log(kModule, "ioctl 0x%lx: not supported", request);
            errno = ENOTTY;
            return -1;
        }
    }

    int close(int fd) override
    {
        stop();
        log(kModule, "close %s", path_.c_str());
        return real::close(fd);
    }

private:
    // Rings each alarm once when the clock reaches it; waits for changes of
    // the clock or the alarm, or for the host clock to reach a following
    // RTC's alarm.
    void ring()
    {
        for (;;) {
            Alarm a = read_alarm();
            bool stopped = false;
            int now_ms = 0;
            const long long now = rtc_now_precise(&stopped, &now_ms);
            const long long at = seconds_of(a.time);
            bool armed = a.enabled && a.gen != rang_;
            if (armed && now >= at) {
                // Logged before the descriptor turns readable: whatever the
                // program does on the alarm comes after this line.
                log(kModule, "alarm rang %s", text_of(a.time).c_str());
                unsigned long data = (1UL << 8) | RTC_AF | RTC_IRQF;
                (void)!::send(peer_, &data, sizeof data, MSG_NOSIGNAL | MSG_DONTWAIT);
                rang_ = a.gen;
                armed = false;
            }
            int wait_ms = -1;
            if (armed && !stopped)
                wait_ms = at - now > 60 ? 60000 : static_cast<int>((at - now) * 1000 - now_ms);
            pollfd p[2] = {{stop_, POLLIN, 0}, {inotify_, POLLIN, 0}};
            int r = poll(p, inotify_ >= 0 ? 2 : 1, wait_ms);
            if (r < 0 && errno != EINTR)
                return;
            if (p[0].revents != 0)
                return;
            char buf[4096];
            while (inotify_ >= 0 && real::read(inotify_, buf, sizeof buf) > 0) {
            }
        }
    }

    void stop()
    {
        if (ringer_.joinable()) {
            uint64_t one = 1;
            (void)!real::write(stop_, &one, sizeof one);
            ringer_.join();
        }
        for (int *fd : {&peer_, &inotify_, &stop_}) {
            if (*fd >= 0)
                real::close(*fd);
            *fd = -1;
        }
    }

    std::string path_;
    int peer_ = -1;
    int inotify_ = -1;
    int stop_ = -1;
    unsigned long rang_ = 0;  // the last alarm this device rang
    std::thread ringer_;
};

bool is_rtc_path(const char *path)
{
    const char *p = path + std::strlen("/dev/rtc");
    while (*p >= '0' && *p <= '9')
        ++p;
    return *p == '\0';
}

int open_rtc(const char *path, int flags, mode_t)
{
    if (!is_rtc_path(path) || !exists(path) || board_dir().empty())
        return kPass;  // the board has no such RTC
    mkdir(rtc_dir().c_str(), 0755);
    int sv[2];
    int type = SOCK_SEQPACKET | ((flags & O_CLOEXEC) ? SOCK_CLOEXEC : 0);
    if (socketpair(AF_UNIX, type, 0, sv) != 0)
        return -1;
    if (flags & O_NONBLOCK)
        fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
    fcntl(sv[1], F_SETFD, FD_CLOEXEC);
    attach(sv[0], std::make_shared<RtcDevice>(path, sv[1]));
    log(kModule, "open %s", path);
    return sv[0];
}

struct Register {
    Register() { register_prefix("/dev/rtc", open_rtc); }
} register_rtc;

}  // namespace
}  // namespace simboard
