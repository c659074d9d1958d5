// Stand-in for the board's hardware-abstraction library (regulators).
//
// The regulators and their events live in the simulated board's folder
// (SIMBOARD_DIR):
//   halvorix/regulators/NAME  the regulator NAME exists; its text is its
//                             state: "on" or "1", "off" or "0", anything
//                             else reads as unknown (a negative result)
//   halvorix/events           a FIFO, made when a notifier is opened; each
//                             line "NAME enable", "NAME disable" or
//                             "NAME undef" written to it is one event
// A regulator's event id is derived from its name, so an event line may
// also name a regulator that does not exist (an id nobody knows).
// What a program asked is logged to board.log ("halvorix: ...").
#include "halvorix.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

std::string board_dir()
{
    const char *dir = getenv("SIMBOARD_DIR");
    return dir != nullptr ? dir : "";
}

void log(const char *format, ...) __attribute__((format(printf, 1, 2)));

void log(const char *format, ...)
{
    std::string dir = board_dir();
    if (dir.empty())
        return;
    char line[512];
    int n = snprintf(line, sizeof line, "halvorix: ");
    va_list ap;
    va_start(ap, format);
    int m = vsnprintf(line + n, sizeof line - static_cast<size_t>(n) - 1, format, ap);
    va_end(ap);
    size_t len = static_cast<size_t>(n) + (m < 0 ? 0 : static_cast<size_t>(m));
    if (len > sizeof line - 2)
        len = sizeof line - 2;
    line[len++] = '\n';
    int saved = errno;
    int fd = open((dir + "/board.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        // One write on an O_APPEND file: lines never mix.
        ssize_t ignored = write(fd, line, len);
        (void)ignored;
        close(fd);
    }
    errno = saved;
}

// A regulator name is one path component.
bool valid_name(const char *name)
{
    if (name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr)
        return false;
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && strlen(name) < 256;
}

std::string regulator_path(const char *name) { return board_dir() + "/halvorix/regulators/" + name; }

std::string events_path() { return board_dir() + "/halvorix/events"; }

// FNV-1a of the name; never the value 0xFFFFFFFF.
u_int32_t id_of(const std::string &name)
{
    u_int32_t h = 2166136261u;
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return h == 0xFFFFFFFFu ? 0xFFFFFFFEu : h;
}

struct Notifier {
    u_int16_t id;
    std::string partial;  // a line read in part
};

std::mutex g_mutex;
std::map<int, Notifier> g_notifiers;
u_int16_t g_next_id = 1;

bool parse_event(const std::string &line, vorix_regulator_event *event, std::string *name, std::string *type)
{
    char n[256], t[32];
    if (sscanf(line.c_str(), "%255s %31s", n, t) != 2)
        return false;
    *name = n;
    *type = t;
    event->id = id_of(*name);
    if (*type == "enable" || *type == "1")
        event->type = VORIX_REGULATOR_EVENT_ENABLE;
    else if (*type == "disable" || *type == "2")
        event->type = VORIX_REGULATOR_EVENT_DISABLE;
    else if (*type == "undef" || *type == "0")
        event->type = VORIX_REGULATOR_EVENT_UNDEF;
    else
        return false;
    return true;
}

long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

extern "C" {

int vorix_regulator_get_state(const char *name)
{
    if (!valid_name(name) || board_dir().empty()) {
        log("state %s: no such regulator", name != nullptr ? name : "(null)");
        return VORIX_ERROR_NOT_FOUND;
    }
    int fd = open(regulator_path(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        log("state %s: no such regulator", name);
        return VORIX_ERROR_NOT_FOUND;
    }
    char text[64];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n < 0)
        return VORIX_ERROR_SYS;
    text[n] = '\0';
    char *s = text;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r')
        ++s;
    size_t len = strlen(s);
    while (len > 0 && (s[len - 1] == ' ' || s[len - 1] == '\t' || s[len - 1] == '\n' || s[len - 1] == '\r'))
        s[--len] = '\0';
    int state = VORIX_ERROR_BROKEN_DATA;
    if (strcmp(s, "on") == 0 || strcmp(s, "1") == 0)
        state = VORIX_REGULATOR_ON;
    else if (strcmp(s, "off") == 0 || strcmp(s, "0") == 0)
        state = VORIX_REGULATOR_OFF;
    log("state %s = %d", name, state);
    return state;
}

int vorix_regulator_get_event_id(const char *name, u_int32_t *id)
{
    if (id == nullptr)
        return VORIX_ERROR_INVALID;
    struct stat st;
    if (!valid_name(name) || board_dir().empty() || stat(regulator_path(name).c_str(), &st) != 0) {
        log("event id %s: no such regulator", name != nullptr ? name : "(null)");
        return VORIX_ERROR_NOT_FOUND;
    }
    *id = id_of(name);
    log("event id %s", name);
    return VORIX_ERROR_SUCCESS;
}

int vorix_regulator_open_event_notifier(u_int16_t *notify_id)
{
    if (notify_id == nullptr)
        return VORIX_ERROR_INVALID;
    if (board_dir().empty())
        return VORIX_ERROR_NOT_FOUND;
    std::string dir = board_dir() + "/halvorix";
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        return VORIX_ERROR_SYS;
    std::string path = events_path();
    if (mkfifo(path.c_str(), 0666) != 0 && errno != EEXIST)
        return VORIX_ERROR_SYS;
    // Read and write: the FIFO never reads as ended, and writers can open it.
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return VORIX_ERROR_SYS;
    std::lock_guard<std::mutex> lock(g_mutex);
    u_int16_t id = g_next_id++;
    g_notifiers[fd] = Notifier{id, std::string()};
    *notify_id = id;
    log("notifier open");
    return fd;
}

int vorix_regulator_wait_event(int fd, u_int16_t notify_id, struct vorix_regulator_event *event, int timeout)
{
    if (event == nullptr)
        return VORIX_ERROR_INVALID;
    const long long deadline = timeout > 0 ? now_ms() + timeout : 0;
    std::unique_lock<std::mutex> lock(g_mutex);
    auto it = g_notifiers.find(fd);
    if (it == g_notifiers.end() || it->second.id != notify_id)
        return VORIX_ERROR_INVALID;
    for (;;) {
        // Byte by byte, so that only whole lines are taken and the FIFO
        // stays readable while events are pending.
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n == 1) {
            if (c != '\n') {
                it->second.partial += c;
                continue;
            }
            std::string line;
            line.swap(it->second.partial);
            std::string name, type;
            if (!parse_event(line, event, &name, &type)) {
                log("bad event line '%s'", line.c_str());
                continue;
            }
            log("event %s %s", name.c_str(), type.c_str());
            return VORIX_ERROR_SUCCESS;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return VORIX_ERROR_SYS;
        long long left = timeout < 0 ? -1 : deadline - now_ms();
        if (timeout == 0 || (timeout > 0 && left <= 0))
            return VORIX_ERROR_TIMEOUT;
        lock.unlock();
        pollfd p = {fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
        lock.lock();
        it = g_notifiers.find(fd);
        if (it == g_notifiers.end())
            return VORIX_ERROR_INVALID;
    }
}

int vorix_regulator_close_event_notifier(int fd)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_notifiers.find(fd);
    if (it == g_notifiers.end())
        return VORIX_ERROR_INVALID;
    g_notifiers.erase(it);
    close(fd);
    log("notifier close");
    return VORIX_ERROR_SUCCESS;
}

}  // extern "C"
