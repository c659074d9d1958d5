// Input event device stand-in: /dev/input/* (the touchscreen, the wake
// button, ...), answered when the board has a file at that path.
//
// Events come from the board folder: SIMBOARD_DIR/input/NAME is a FIFO,
// made when the device NAME is opened, and each line "TYPE CODE VALUE"
// (decimal) written to it becomes one struct input_event (stamped with the
// time it is read). A write of whole lines is taken whole. While nobody
// has the device open the FIFO has no reader, and a writer that opens it
// without blocking gets ENXIO: tests wait for the "input: open ..." line.
//
// A read asks for at least one record (else EINVAL) and returns as many
// whole records as are waiting and fit, blocking for the first unless the
// descriptor is non-blocking (a line written in part after them waits for
// the next read). EVIOCGRAB is answered (a second grab fails
// with EBUSY, a release without a grab with EINVAL) and logged to board.log
// ("input: ...").
#include "preload.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace simboard {
namespace {

const char kModule[] = "input";
const char kPrefix[] = "/dev/input/";

// Which descriptor holds the grab of each device.
std::mutex g_grab_mutex;
std::map<std::string, int> g_grabs;

class InputDevice : public Device {
public:
    explicit InputDevice(std::string path) : path_(std::move(path)) {}

    // A program may cancel a thread that waits in here (the power daemon
    // does at its end). The unwinding that follows leaves this frame's
    // stack shadow as it was, and the sanitizer runtime of this compiler
    // then reports its own next stack use as an overflow; an uninstrumented
    // frame leaves nothing behind.
    __attribute__((no_sanitize_address)) ssize_t read(int fd, void *buf, size_t n) override
    {
        const size_t size = sizeof(struct input_event);
        if (n < size) {
            errno = EINVAL;
            return -1;
        }
        const size_t max = n / size;
        size_t count = 0;
        // The wait for the first record is the call's cancellation point;
        // records taken from the FIFO are the program's (see CancelHold).
        std::optional<CancelHold> taken;
        for (;;) {
            // Past the first record only what is already waiting (the rest
            // of a line written in part waits in partial_ for the next read).
            if (count > 0) {
                pollfd p = {fd, POLLIN, 0};
                if (poll(&p, 1, 0) <= 0)
                    break;
            }
            char c;
            ssize_t r = real::read(fd, &c, 1);
            if (r == 1) {
                if (c != '\n') {
                    partial_ += c;
                    continue;
                }
                struct input_event event;
                if (parse(&event)) {
                    if (!taken)
                        taken.emplace();
                    std::memcpy(static_cast<char *>(buf) + count * size, &event, size);
                    if (++count == max)
                        break;
                }
                continue;
            }
            if (count > 0)
                break;
            return r;  // -1 with errno (EAGAIN, EINTR), or 0
        }
        return static_cast<ssize_t>(count * size);
    }

    int ioctl(int fd, unsigned long request, void *arg) override
    {
        if (request != EVIOCGRAB) {
            log(kModule, "ioctl %s 0x%lx: not supported", path_.c_str(), request);
            errno = ENOTTY;
            return -1;
        }
        int grab = static_cast<int>(reinterpret_cast<intptr_t>(arg));
        std::lock_guard<std::mutex> lock(g_grab_mutex);
        auto it = g_grabs.find(path_);
        if (grab != 0) {
            if (it != g_grabs.end()) {
                errno = EBUSY;
                return -1;
            }
            g_grabs[path_] = fd;
        } else {
            if (it == g_grabs.end() || it->second != fd) {
                errno = EINVAL;
                return -1;
            }
            g_grabs.erase(it);
        }
        log(kModule, "grab %s %d", path_.c_str(), grab != 0 ? 1 : 0);
        return 0;
    }

    int close(int fd) override
    {
        {
            std::lock_guard<std::mutex> lock(g_grab_mutex);
            auto it = g_grabs.find(path_);
            if (it != g_grabs.end() && it->second == fd) {
                g_grabs.erase(it);
                log(kModule, "grab %s 0", path_.c_str());
            }
        }
        log(kModule, "close %s", path_.c_str());
        return real::close(fd);
    }

private:
    __attribute__((noinline)) bool parse(struct input_event *event)
    {
        std::string line;
        line.swap(partial_);
        unsigned type = 0, code = 0;
        int value = 0;
        if (std::sscanf(line.c_str(), "%u %u %d", &type, &code, &value) != 3) {
            log(kModule, "%s: bad event line '%s'", path_.c_str(), line.c_str());
            return false;
        }
        std::memset(event, 0, sizeof *event);
        struct timeval now;
        gettimeofday(&now, nullptr);
        event->input_event_sec = now.tv_sec;
        event->input_event_usec = now.tv_usec;
        event->type = static_cast<__u16>(type);
        event->code = static_cast<__u16>(code);
        event->value = value;
        log(kModule, "event %s %u %u %d", path_.c_str(), type, code, value);
        return true;
    }

    std::string path_;
    std::string partial_;  // a line read in part
};

int open_input(const char *path, int flags, mode_t)
{
    struct stat st;
    const char *name = path + std::strlen(kPrefix);
    if (*name == '\0' || std::strchr(name, '/') != nullptr || std::strcmp(name, "..") == 0 ||
        stat(path, &st) != 0 || board_dir().empty())
        return kPass;  // the board has no such device
    std::string dir = board_path("input");
    mkdir(dir.c_str(), 0755);
    std::string fifo = dir + "/" + name;
    if (mkfifo(fifo.c_str(), 0666) != 0 && errno != EEXIST)
        return -1;
    // Read and write: the FIFO never reads as ended, and writers can open it.
    int fd = real::open(fifo.c_str(), O_RDWR | O_NONBLOCK | (flags & O_CLOEXEC));
    if (fd < 0)
        return -1;
    if ((flags & O_NONBLOCK) == 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    attach(fd, std::make_shared<InputDevice>(path));
    log(kModule, "open %s", path);
    return fd;
}

struct Register {
    Register() { register_prefix(kPrefix, open_input); }
} register_input;

}  // namespace
}  // namespace simboard
