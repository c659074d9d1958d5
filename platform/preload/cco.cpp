// Camera control output stand-in: the camera input's switched output,
// answered at the device paths named in SIMBOARD_DIR/cco.conf (read when
// the program starts; without the file the board has no such output):
//   device PATH...                  the output's device paths (one output)
//   fail REQUEST [ERRNO] [after=N]  open, read, write, wait
//
// The output's state is one byte: 0 off, 1 on. A write of one byte 0 or 1
// switches it (any other length or value fails with EINVAL); a read of at
// least one byte returns it, wherever the file position stands. The state
// is the board's: SIMBOARD_DIR/cco/NAME (NAME the first path's last part)
// holds it as a decimal number, read when the program first opens the
// output and written at every change; a test may put a value there that
// the driver never reports.
//
// The blocking wait request (read direction, type 0xE0, number 0x21, two
// bytes) waits for the next change of the output after it was made and
// returns the event bits (bit 0: changed) and the state after the change.
// Changes come from writes of the program's own descriptors.
//
// Logged to board.log ("cco: ...").
#include "board_conf.h"
#include "preload.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace simboard {
namespace {

const char kModule[] = "cco";

// The wait request: _IOR(0xE0, 0x21, two bytes).
constexpr unsigned long kWaitEvent = (2UL << 30) | (2UL << 16) | (0xE0UL << 8) | 0x21UL;
static_assert(kWaitEvent == 0x8002E021UL, "wait request number");
constexpr unsigned char kEventChanged = 0x01;

struct Failure {
    int error = EIO;
    long long after = 0;
};

struct Output {
    std::vector<std::string> paths;
    std::map<std::string, Failure> fail;

    std::mutex mutex;
    std::condition_variable changed;
    bool loaded = false;
    unsigned char state = 0;
    unsigned long changes = 0;  // counts the changes since the program started
};

Output &output()
{
    static Output *o = [] {
        auto *out = new Output;
        int number = 0;
        for (const auto &line : conf::read("cco.conf")) {
            ++number;
            if (line[0] == "device" && line.size() >= 2) {
                out->paths.insert(out->paths.end(), line.begin() + 1, line.end());
            } else if (line[0] == "fail" && line.size() >= 2) {
                Failure f;
                for (size_t i = 2; i < line.size(); ++i) {
                    if (line[i].compare(0, 6, "after=") == 0)
                        f.after = conf::number_or(line[i].substr(6), 0);
                    else
                        f.error = conf::error_number(line[i], EIO);
                }
                out->fail[line[1]] = f;
            } else {
                log(kModule, "cco.conf line %d not understood", number);
            }
        }
        return out;
    }();
    return *o;
}

std::string state_file()
{
    const std::string &first = output().paths.front();
    size_t slash = first.rfind('/');
    return board_path("cco") + "/" + first.substr(slash == std::string::npos ? 0 : slash + 1);
}

// Called with the output's mutex held.
bool failing(Output &o, const char *request, int *error)
{
    auto it = o.fail.find(request);
    if (it == o.fail.end())
        return false;
    if (it->second.after > 0) {
        --it->second.after;
        return false;
    }
    *error = it->second.error;
    return true;
}

// Called with the output's mutex held.
void load_state(Output &o)
{
    if (o.loaded)
        return;
    o.loaded = true;
    char buf[32] = {};
    int fd = real::open(state_file().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t n = real::read(fd, buf, sizeof buf - 1);
    real::close(fd);
    long long v = 0;
    std::string text(buf, n > 0 ? static_cast<size_t>(n) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (conf::number(text, &v))
        o.state = static_cast<unsigned char>(v);
}

void store_state(const Output &o)
{
    mkdir(board_path("cco").c_str(), 0755);
    std::string file = state_file();
    std::string tmp = file + ".tmp";
    int fd = real::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    std::string text = std::to_string(o.state) + "\n";
    (void)!real::write(fd, text.data(), text.size());
    real::close(fd);
    rename(tmp.c_str(), file.c_str());
}

const char *name_of(unsigned char state) { return state == 0 ? "off" : state == 1 ? "on" : "unknown"; }

class CcoDevice : public Device {
public:
    explicit CcoDevice(std::string path) : path_(std::move(path)) {}

    ssize_t read(int, void *buf, size_t n) override
    {
        Output &o = output();
        std::lock_guard<std::mutex> lock(o.mutex);
        int error = 0;
        if (failing(o, "read", &error)) {
            log(kModule, "%s read fails with error %d", path_.c_str(), error);
            errno = error;
            return -1;
        }
        if (n == 0)
            return 0;
        // Not logged: a program that polls the state would flood the log.
        static_cast<unsigned char *>(buf)[0] = o.state;
        return 1;
    }

    ssize_t write(int, const void *buf, size_t n) override
    {
        Output &o = output();
        std::lock_guard<std::mutex> lock(o.mutex);
        int error = 0;
        if (failing(o, "write", &error)) {
            log(kModule, "%s write fails with error %d", path_.c_str(), error);
            errno = error;
            return -1;
        }
        unsigned char v = n > 0 ? static_cast<const unsigned char *>(buf)[0] : 0;
        if (n != 1 || v > 1) {
            log(kModule, "%s write of %zu byte(s) refused", path_.c_str(), n);
            errno = EINVAL;
            return -1;
        }
        log(kModule, "%s write %u", path_.c_str(), v);
        if (v != o.state) {
            o.state = v;
            ++o.changes;
            store_state(o);
            log(kModule, "%s switched %s", path_.c_str(), name_of(v));
            o.changed.notify_all();
        }
        return 1;
    }

    ssize_t pread(int fd, void *buf, size_t n, off64_t) override { return read(fd, buf, n); }
    ssize_t pwrite(int fd, const void *buf, size_t n, off64_t) override { return write(fd, buf, n); }

    off64_t lseek(int, off64_t, int) override { return 0; }

    int ioctl(int, unsigned long request, void *arg) override
    {
        Output &o = output();
        std::unique_lock<std::mutex> lock(o.mutex);
        if (request != kWaitEvent) {
            log(kModule, "%s ioctl 0x%lx: not supported", path_.c_str(), request);
            errno = ENOTTY;
            return -1;
        }
        int error = 0;
        if (failing(o, "wait", &error)) {
            log(kModule, "%s wait fails with error %d", path_.c_str(), error);
            errno = error;
            return -1;
        }
        log(kModule, "%s wait", path_.c_str());
        const unsigned long before = o.changes;
        o.changed.wait(lock, [&] { return o.changes != before; });
        unsigned char event[2] = {kEventChanged, o.state};
        std::memcpy(arg, event, sizeof event);
        log(kModule, "%s event changed, state %s", path_.c_str(), name_of(o.state));
        return 0;
    }

    int close(int fd) override
    {
        log(kModule, "close %s", path_.c_str());
        return real::close(fd);
    }

private:
    std::string path_;
};

int open_cco(const char *path, int flags, mode_t)
{
    Output &o = output();
    std::lock_guard<std::mutex> lock(o.mutex);
    int error = 0;
    if (failing(o, "open", &error)) {
        log(kModule, "open %s fails with error %d", path, error);
        errno = error;
        return -1;
    }
    load_state(o);
    int fd = real::open("/dev/null", (flags & O_ACCMODE) | (flags & O_CLOEXEC));
    if (fd < 0)
        return -1;
    attach(fd, std::make_shared<CcoDevice>(path));
    log(kModule, "open %s as descriptor %d, state %u", path, fd, o.state);
    return fd;
}

struct Register {
    Register()
    {
        for (const auto &p : output().paths)
            register_path(p.c_str(), open_cco);
    }
} register_cco;

}  // namespace
}  // namespace simboard
