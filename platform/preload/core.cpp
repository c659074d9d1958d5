// Core of the stand-in library: the catch-all hooks, the descriptor
// registry, the path and socket-family registries, the board log.
#include "preload.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace simboard {

namespace {

// ---------------------------------------------------------------- the C library's functions

template <typename Fn>
Fn next_symbol(const char *name)
{
    void *sym = dlsym(RTLD_NEXT, name);
    if (sym == nullptr) {
        static const char msg[] = "simboard preload: a C library function is missing\n";
        ::write(2, msg, sizeof msg - 1);
        abort();
    }
    return reinterpret_cast<Fn>(sym);
}

#define NEXT(type, name)                                    \
    static const auto fn_##name = next_symbol<type>(#name); \
    auto &fn = fn_##name

using open_fn = int (*)(const char *, int, ...);
using openat_fn = int (*)(int, const char *, int, ...);
using open2_fn = int (*)(const char *, int);
using openat2_fn = int (*)(int, const char *, int);
using fopen_fn = FILE *(*)(const char *, const char *);
using fclose_fn = int (*)(FILE *);
using close_fn = int (*)(int);
using read_fn = ssize_t (*)(int, void *, size_t);
using readchk_fn = ssize_t (*)(int, void *, size_t, size_t);
using write_fn = ssize_t (*)(int, const void *, size_t);
using pread_fn = ssize_t (*)(int, void *, size_t, off64_t);
using pwrite_fn = ssize_t (*)(int, const void *, size_t, off64_t);
using lseek_fn = off64_t (*)(int, off64_t, int);
using ioctl_fn = int (*)(int, unsigned long, ...);
using mmap_fn = void *(*)(void *, size_t, int, int, int, off64_t);
using socket_fn = int (*)(int, int, int);
using bind_fn = int (*)(int, const sockaddr *, socklen_t);
using setsockopt_fn = int (*)(int, int, int, const void *, socklen_t);
using getsockopt_fn = int (*)(int, int, int, void *, socklen_t *);
using sendto_fn = ssize_t (*)(int, const void *, size_t, int, const sockaddr *, socklen_t);
using recvfrom_fn = ssize_t (*)(int, void *, size_t, int, sockaddr *, socklen_t *);
using recvfromchk_fn = ssize_t (*)(int, void *, size_t, size_t, int, sockaddr *, socklen_t *);
using recvchk_fn = ssize_t (*)(int, void *, size_t, size_t, int);
using sendmsg_fn = ssize_t (*)(int, const msghdr *, int);
using recvmsg_fn = ssize_t (*)(int, msghdr *, int);
using poll_fn = int (*)(pollfd *, nfds_t, int);
using sync_fn = void (*)();

// ---------------------------------------------------------------- registries

constexpr int kFastFds = 1 << 16;

struct Registry {
    std::mutex mutex;
    std::unordered_map<int, std::shared_ptr<Device>> devices;
    std::atomic<uint8_t> used[kFastFds] = {};
    struct PathEntry {
        std::string path;
        bool prefix;
        OpenHandler handler;
    };
    std::vector<PathEntry> paths;
    std::atomic<bool> have_paths{false};
    std::unordered_map<int, SocketHandler> sockets;
    std::atomic<bool> have_sockets{false};
};

Registry &registry()
{
    // Never destroyed: hooks run until the very end of the process.
    static Registry *r = new Registry;
    return *r;
}

OpenHandler match_path(const char *path)
{
    if (path == nullptr || path[0] != '/')
        return nullptr;
    Registry &r = registry();
    if (!r.have_paths.load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto &e : r.paths) {
        if (e.prefix ? std::strncmp(path, e.path.c_str(), e.path.size()) == 0 : e.path == path)
            return e.handler;
    }
    return nullptr;
}

SocketHandler match_socket(int domain)
{
    Registry &r = registry();
    if (!r.have_sockets.load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.sockets.find(domain);
    return it == r.sockets.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- cancellation (see CancelHold)

// A device at work on one call, with cancellation held off. The device is
// let go within the same hold: when another thread closed its descriptor
// meanwhile, its destructor runs here, and a destructor must never meet a
// cancellation point.
class Work {
public:
    explicit Work(std::shared_ptr<Device> device) : device_(std::move(device)) {}
    ~Work()
    {
        int saved = errno;
        device_.reset();
        errno = saved;
    }
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;
    Device *operator->() const { return device_.get(); }

private:
    CancelHold hold_;  // made before the device is taken, ended after it is let go
    std::shared_ptr<Device> device_;
};

// Lets a device go after a call that may have waited for it, as Work does.
void let_go(std::shared_ptr<Device> &device)
{
    CancelHold hold;
    int saved = errno;
    device.reset();
    errno = saved;
}

// Acts on a pending cancellation, as the C library's call does when it is
// entered. In the sanitizer build the unwinding would leave the stack
// shadow of the program's frames that have nothing to clean up as it was,
// and the runtime would take its own next use of that stack (at the
// thread's end) for an overflow: the shadow is cleared first, as for a
// throw.
void cancellation_point()
{
#if defined(__SANITIZE_ADDRESS__)
    try {
        pthread_testcancel();
    } catch (...) {  // the cancellation's unwinding, passed on
        __asan_handle_no_return();
        throw;
    }
#else
    pthread_testcancel();
#endif
}

// Closes a descriptor, and its device with it, as no cancellation point.
int close_held(int fd);

// ---------------------------------------------------------------- streams over devices

ssize_t stream_read(void *cookie, char *buf, size_t n);
ssize_t stream_write(void *cookie, const char *buf, size_t n);
int stream_seek(void *cookie, off64_t *pos, int whence);
int stream_close(void *cookie);

int flags_of_mode(const char *mode)
{
    int flags = 0;
    switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return -1;
    }
    for (const char *m = mode + 1; *m != '\0' && *m != ','; ++m) {
        if (*m == '+')
            flags = (flags & ~O_ACCMODE) | O_RDWR;
        else if (*m == 'e')
            flags |= O_CLOEXEC;
        else if (*m == 'x')
            flags |= O_EXCL;
    }
    return flags;
}

// A stdio stream whose every call goes through the descriptor's Device
// (glibc's stdio reads and writes internally, past any hook).
FILE *device_stream(const char *path, const char *mode, OpenHandler handler)
{
    int flags = flags_of_mode(mode);
    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    // The C library's fopen is a cancellation point where it opens.
    cancellation_point();
    CancelHold hold;
    int fd = handler(path, flags, 0666);
    if (fd == kPass)
        return nullptr;  // caller falls back to the C library
    if (fd < 0)
        return nullptr;
    cookie_io_functions_t io = {stream_read, stream_write, stream_seek, stream_close};
    FILE *f = fopencookie(reinterpret_cast<void *>(static_cast<intptr_t>(fd)), mode, io);
    if (f == nullptr) {
        int e = errno;
        close_held(fd);
        errno = e;
    }
    return f;
}

// ---------------------------------------------------------------- the built-in probe device

// "/dev/simboard" answers "simboard\n": a program (or a test) can tell
// that it runs on the simulated board with the stand-in library loaded.
class ProbeDevice : public Device {
public:
    ssize_t read(int, void *buf, size_t n) override
    {
        static const char text[] = "simboard\n";
        size_t left = sizeof text - 1 - offset_;
        size_t k = n < left ? n : left;
        std::memcpy(buf, text + offset_, k);
        offset_ += k;
        return static_cast<ssize_t>(k);
    }
    ssize_t write(int, const void *, size_t n) override { return static_cast<ssize_t>(n); }

private:
    size_t offset_ = 0;
};

int open_probe(const char *path, int flags, mode_t)
{
    int fd = real::open("/dev/null", (flags & (O_ACCMODE | O_CLOEXEC)));
    if (fd < 0)
        return -1;
    attach(fd, std::make_shared<ProbeDevice>());
    log("core", "open %s", path);
    return fd;
}

// Files of the board's /proc that this kernel lacks (such as /proc/mtd)
// cannot be laid over procfs: they are answered from the board.
int open_board_proc(const char *path, int flags, mode_t mode)
{
    std::string file = board_path("root") + path;
    return real::open(file.c_str(), flags, mode);
}

void add_board_proc_files()
{
    std::string dir = board_path("root/proc");
    if (dir.empty())
        return;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    while (dirent *e = readdir(d)) {
        std::string path = std::string("/proc/") + e->d_name;
        if (e->d_name[0] != '.' && access(path.c_str(), F_OK) != 0) {
            register_path(path.c_str(), open_board_proc);
        }
    }
    closedir(d);
}

struct Init {
    Init()
    {
        board_dir();
        add_board_proc_files();
        // The stand-ins serve the program under test, not the commands it
        // runs (shells, cp, the stand-in tools).
        unsetenv("LD_PRELOAD");
        register_path("/dev/simboard", open_probe);
    }
} init_core;

}  // namespace

// ---------------------------------------------------------------- Device defaults

Device::~Device() = default;
ssize_t Device::read(int fd, void *buf, size_t n) { return real::read(fd, buf, n); }
ssize_t Device::write(int fd, const void *buf, size_t n) { return real::write(fd, buf, n); }
ssize_t Device::pread(int fd, void *buf, size_t n, off64_t off) { return real::pread(fd, buf, n, off); }
ssize_t Device::pwrite(int fd, const void *buf, size_t n, off64_t off)
{
    return real::pwrite(fd, buf, n, off);
}
off64_t Device::lseek(int fd, off64_t off, int whence) { return real::lseek(fd, off, whence); }
int Device::ioctl(int fd, unsigned long request, void *arg) { return real::ioctl(fd, request, arg); }
void *Device::mmap(void *addr, size_t len, int prot, int flags, int fd, off64_t off)
{
    return real::mmap(addr, len, prot, flags, fd, off);
}
int Device::close(int fd) { return real::close(fd); }
int Device::bind(int fd, const sockaddr *a, socklen_t l) { return real::bind(fd, a, l); }
int Device::connect(int fd, const sockaddr *a, socklen_t l) { return real::connect(fd, a, l); }
int Device::setsockopt(int fd, int level, int name, const void *val, socklen_t len)
{
    return real::setsockopt(fd, level, name, val, len);
}
int Device::getsockopt(int fd, int level, int name, void *val, socklen_t *len)
{
    return real::getsockopt(fd, level, name, val, len);
}
ssize_t Device::sendto(int fd, const void *buf, size_t n, int flags, const sockaddr *a, socklen_t l)
{
    return real::sendto(fd, buf, n, flags, a, l);
}
ssize_t Device::recvfrom(int fd, void *buf, size_t n, int flags, sockaddr *a, socklen_t *l)
{
    return real::recvfrom(fd, buf, n, flags, a, l);
}
ssize_t Device::sendmsg(int fd, const msghdr *msg, int flags) { return real::sendmsg(fd, msg, flags); }
ssize_t Device::recvmsg(int fd, msghdr *msg, int flags) { return real::recvmsg(fd, msg, flags); }
void Device::polled(int, int, int, int64_t, int64_t) {}

// ---------------------------------------------------------------- registration

void register_path(const char *path, OpenHandler handler)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.paths.push_back({path, false, handler});
    r.have_paths.store(true, std::memory_order_release);
}

void register_prefix(const char *prefix, OpenHandler handler)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.paths.push_back({prefix, true, handler});
    r.have_paths.store(true, std::memory_order_release);
}

void register_socket(int domain, SocketHandler handler)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.sockets[domain] = handler;
    r.have_sockets.store(true, std::memory_order_release);
}

void attach(int fd, std::shared_ptr<Device> device)
{
    if (fd < 0)
        return;
    CancelHold hold;  // for the destructor of a device replaced
    Registry &r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    // A device replaced here is destroyed after the lock is left.
    std::shared_ptr<Device> old = std::exchange(r.devices[fd], std::move(device));
    if (fd < kFastFds)
        r.used[fd].store(1, std::memory_order_release);
    lock.unlock();
}

std::shared_ptr<Device> lookup(int fd)
{
    if (fd < 0)
        return nullptr;
    Registry &r = registry();
    if (fd < kFastFds && r.used[fd].load(std::memory_order_acquire) == 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.devices.find(fd);
    return it == r.devices.end() ? nullptr : it->second;
}

void detach(int fd)
{
    if (fd < 0)
        return;
    CancelHold hold;  // for the device's destructor
    Registry &r = registry();
    std::shared_ptr<Device> old;
    std::unique_lock<std::mutex> lock(r.mutex);
    auto it = r.devices.find(fd);
    if (it != r.devices.end()) {
        old = std::move(it->second);
        r.devices.erase(it);
    }
    if (fd < kFastFds)
        r.used[fd].store(0, std::memory_order_release);
    lock.unlock();
}

// ---------------------------------------------------------------- board and log

// Never destroyed, as the registry: a device's thread (the RTC's ringer)
// may still build a path while the program's exit runs the destructors.
const std::string &board_dir()
{
    static const std::string *dir = [] {
        const char *d = getenv("SIMBOARD_DIR");
        return new std::string(d ? d : "");
    }();
    return *dir;
}

std::string board_path(const char *relative)
{
    if (board_dir().empty())
        return std::string();
    return board_dir() + "/" + relative;
}

void log(const char *module, const char *format, ...)
{
    static const std::string &file = *new std::string(board_path("board.log"));
    if (file.empty())
        return;
    char line[1024];
    int n = std::snprintf(line, sizeof line, "%s: ", module);
    va_list ap;
    va_start(ap, format);
    int m = std::vsnprintf(line + n, sizeof line - n - 1, format, ap);
    va_end(ap);
    size_t len = static_cast<size_t>(n) + (m < 0 ? 0 : static_cast<size_t>(m));
    if (len > sizeof line - 2)
        len = sizeof line - 2;
    line[len++] = '\n';
    int saved = errno;
    // The log's own calls are no cancellation points of the call they log:
    // a thread cancelled in here, once the interface's work is done (a
    // device opened, say), would never hand its result back, and the
    // program would lose what the real interface gives it.
    int cancel_state;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_state);
    int fd = real::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        // One write on an O_APPEND file: lines of several processes never mix.
        (void)!real::write(fd, line, len);
        real::close(fd);
    }
    pthread_setcancelstate(cancel_state, nullptr);
    errno = saved;
}

// ---------------------------------------------------------------- real calls

namespace real {
int open(const char *path, int flags, mode_t mode)
{
    NEXT(open_fn, open);
    return fn(path, flags, mode);
}
int close(int fd)
{
    NEXT(close_fn, close);
    return fn(fd);
}
ssize_t read(int fd, void *buf, size_t n)
{
    NEXT(read_fn, read);
    return fn(fd, buf, n);
}
ssize_t write(int fd, const void *buf, size_t n)
{
    NEXT(write_fn, write);
    return fn(fd, buf, n);
}
ssize_t pread(int fd, void *buf, size_t n, off64_t off)
{
    NEXT(pread_fn, pread64);
    return fn(fd, buf, n, off);
}
ssize_t pwrite(int fd, const void *buf, size_t n, off64_t off)
{
    NEXT(pwrite_fn, pwrite64);
    return fn(fd, buf, n, off);
}
off64_t lseek(int fd, off64_t off, int whence)
{
    NEXT(lseek_fn, lseek64);
    return fn(fd, off, whence);
}
int ioctl(int fd, unsigned long request, void *arg)
{
    NEXT(ioctl_fn, ioctl);
    return fn(fd, request, arg);
}
void *mmap(void *addr, size_t len, int prot, int flags, int fd, off64_t off)
{
    NEXT(mmap_fn, mmap64);
    return fn(addr, len, prot, flags, fd, off);
}
int socket(int domain, int type, int protocol)
{
    NEXT(socket_fn, socket);
    return fn(domain, type, protocol);
}
int bind(int fd, const sockaddr *a, socklen_t l)
{
    NEXT(bind_fn, bind);
    return fn(fd, a, l);
}
int connect(int fd, const sockaddr *a, socklen_t l)
{
    NEXT(bind_fn, connect);
    return fn(fd, a, l);
}
int setsockopt(int fd, int level, int name, const void *val, socklen_t len)
{
    NEXT(setsockopt_fn, setsockopt);
    return fn(fd, level, name, val, len);
}
int getsockopt(int fd, int level, int name, void *val, socklen_t *len)
{
    NEXT(getsockopt_fn, getsockopt);
    return fn(fd, level, name, val, len);
}
ssize_t sendto(int fd, const void *buf, size_t n, int flags, const sockaddr *a, socklen_t l)
{
    NEXT(sendto_fn, sendto);
    return fn(fd, buf, n, flags, a, l);
}
ssize_t recvfrom(int fd, void *buf, size_t n, int flags, sockaddr *a, socklen_t *l)
{
    NEXT(recvfrom_fn, recvfrom);
    return fn(fd, buf, n, flags, a, l);
}
ssize_t sendmsg(int fd, const msghdr *msg, int flags)
{
    NEXT(sendmsg_fn, sendmsg);
    return fn(fd, msg, flags);
}
ssize_t recvmsg(int fd, msghdr *msg, int flags)
{
    NEXT(recvmsg_fn, recvmsg);
    return fn(fd, msg, flags);
}
int poll(pollfd *fds, nfds_t nfds, int timeout_ms)
{
    NEXT(poll_fn, poll);
    return fn(fds, nfds, timeout_ms);
}
}  // namespace real

namespace {

// ---------------------------------------------------------------- dispatch

int open_mode_needed(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// Returns kPass when the path is not a device's. A device's open is a
// cancellation point when it is entered only: it does not wait.
int device_open(const char *path, int flags, mode_t mode)
{
    OpenHandler h = match_path(path);
    if (h == nullptr)
        return kPass;
    cancellation_point();
    CancelHold hold;
    return h(path, flags, mode);
}

ssize_t dispatch_read(int fd, void *buf, size_t n)
{
    if (auto d = lookup(fd)) {
        ssize_t r = d->read(fd, buf, n);
        let_go(d);
        return r;
    }
    return real::read(fd, buf, n);
}

ssize_t dispatch_write(int fd, const void *buf, size_t n)
{
    if (auto d = lookup(fd)) {
        cancellation_point();
        return Work(std::move(d))->write(fd, buf, n);
    }
    return real::write(fd, buf, n);
}

off64_t dispatch_lseek(int fd, off64_t off, int whence)
{
    if (auto d = lookup(fd))
        return Work(std::move(d))->lseek(fd, off, whence);
    return real::lseek(fd, off, whence);
}

bool attached(int fd)
{
    Registry &r = registry();
    if (fd < 0 || (fd < kFastFds && r.used[fd].load(std::memory_order_acquire) == 0))
        return false;
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.devices.count(fd) != 0;
}

// The C library's close acts on a cancellation pending when it is entered,
// before it closes anything; the close itself is no cancellation point.
int dispatch_close(int fd)
{
    if (!attached(fd))
        return real::close(fd);
    cancellation_point();
    return close_held(fd);
}

int close_held(int fd)
{
    CancelHold hold;
    std::shared_ptr<Device> d = lookup(fd);
    if (d == nullptr)
        return real::close(fd);
    detach(fd);
    int r = d->close(fd);
    let_go(d);
    return r;
}

ssize_t dispatch_recvfrom(int fd, void *buf, size_t n, int flags, sockaddr *a, socklen_t *l)
{
    if (auto d = lookup(fd)) {
        ssize_t r = d->recvfrom(fd, buf, n, flags, a, l);
        let_go(d);
        return r;
    }
    return real::recvfrom(fd, buf, n, flags, a, l);
}

ssize_t stream_read(void *cookie, char *buf, size_t n)
{
    return dispatch_read(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), buf, n);
}
ssize_t stream_write(void *cookie, const char *buf, size_t n)
{
    ssize_t r = dispatch_write(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), buf, n);
    return r < 0 ? 0 : r;  // stdio takes 0 as the write error
}
int stream_seek(void *cookie, off64_t *pos, int whence)
{
    off64_t r = dispatch_lseek(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), *pos, whence);
    if (r < 0)
        return -1;
    *pos = r;
    return 0;
}
// The C library's fclose closes as no cancellation point (it flushes first,
// through stream_write, and that write is one).
int stream_close(void *cookie) { return close_held(static_cast<int>(reinterpret_cast<intptr_t>(cookie))); }

int64_t monotonic_us()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// A poll that watches a device's descriptor is timed, and the device told
// of it once it has returned.
int dispatch_poll(pollfd *fds, nfds_t nfds, int timeout_ms)
{
    bool watches_device = false;
    for (nfds_t i = 0; fds != nullptr && i < nfds && !watches_device; ++i)
        watches_device = attached(fds[i].fd);
    if (!watches_device)
        return real::poll(fds, nfds, timeout_ms);
    const int64_t entered = monotonic_us();
    int r = real::poll(fds, nfds, timeout_ms);  // the cancellation point, while it waits
    const int64_t returned = monotonic_us();
    int saved = errno;
    for (nfds_t i = 0; i < nfds; ++i) {
        if (auto d = lookup(fds[i].fd))
            Work(std::move(d))->polled(fds[i].fd, timeout_ms, r, entered, returned);
    }
    errno = saved;
    return r;
}

[[noreturn]] void fortify_fail(const char *what)
{
    std::fprintf(stderr, "*** %s ***: terminated\n", what);
    abort();
}

}  // namespace
}  // namespace simboard

// ==================================================================== hooks

using namespace simboard;

#define VA_MODE(flags, mode)                  \
    mode_t mode = 0;                          \
    if (open_mode_needed(flags)) {            \
        va_list ap;                           \
        va_start(ap, flags);                  \
        mode = static_cast<mode_t>(va_arg(ap, int)); \
        va_end(ap);                           \
    }

extern "C" {

int open(const char *path, int flags, ...)
{
    VA_MODE(flags, mode);
    int fd = device_open(path, flags, mode);
    if (fd != kPass)
        return fd;
    NEXT(open_fn, open);
    return fn(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    VA_MODE(flags, mode);
    int fd = device_open(path, flags, mode);
    if (fd != kPass)
        return fd;
    NEXT(open_fn, open64);
    return fn(path, flags, mode);
}

int __open_2(const char *path, int flags)
{
    int fd = device_open(path, flags, 0);
    if (fd != kPass)
        return fd;
    NEXT(open2_fn, __open_2);
    return fn(path, flags);
}

int __open64_2(const char *path, int flags)
{
    int fd = device_open(path, flags, 0);
    if (fd != kPass)
        return fd;
    NEXT(open2_fn, __open64_2);
    return fn(path, flags);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    VA_MODE(flags, mode);
    int fd = device_open(path, flags, mode);
    if (fd != kPass)
        return fd;
    NEXT(openat_fn, openat);
    return fn(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    VA_MODE(flags, mode);
    int fd = device_open(path, flags, mode);
    if (fd != kPass)
        return fd;
    NEXT(openat_fn, openat64);
    return fn(dirfd, path, flags, mode);
}

int __openat_2(int dirfd, const char *path, int flags)
{
    int fd = device_open(path, flags, 0);
    if (fd != kPass)
        return fd;
    NEXT(openat2_fn, __openat_2);
    return fn(dirfd, path, flags);
}

int __openat64_2(int dirfd, const char *path, int flags)
{
    int fd = device_open(path, flags, 0);
    if (fd != kPass)
        return fd;
    NEXT(openat2_fn, __openat64_2);
    return fn(dirfd, path, flags);
}

FILE *fopen(const char *path, const char *mode)
{
    if (OpenHandler h = match_path(path)) {
        errno = 0;
        FILE *f = device_stream(path, mode, h);
        if (f != nullptr || errno != 0)
            return f;
    }
    NEXT(fopen_fn, fopen);
    return fn(path, mode);
}

FILE *fopen64(const char *path, const char *mode)
{
    if (OpenHandler h = match_path(path)) {
        errno = 0;
        FILE *f = device_stream(path, mode, h);
        if (f != nullptr || errno != 0)
            return f;
    }
    NEXT(fopen_fn, fopen64);
    return fn(path, mode);
}

int fclose(FILE *f)
{
    // Streams over devices end through their cookie's close; a stream that
    // a program made with fdopen over a device descriptor ends the device.
    // Neither is a cancellation point (see stream_close).
    if (f != nullptr) {
        int fd = fileno(f);
        if (fd >= 0 && attached(fd))
            detach(fd);
    }
    NEXT(fclose_fn, fclose);
    return fn(f);
}

int close(int fd) { return dispatch_close(fd); }

// Logged, so that tests see when a program flushes its files to storage.
void sync(void)
{
    simboard::log("core", "sync");
    NEXT(sync_fn, sync);
    fn();
}

ssize_t read(int fd, void *buf, size_t n) { return dispatch_read(fd, buf, n); }

ssize_t __read_chk(int fd, void *buf, size_t n, size_t buflen)
{
    if (n > buflen)
        fortify_fail("buffer overflow detected");
    return dispatch_read(fd, buf, n);
}

ssize_t write(int fd, const void *buf, size_t n) { return dispatch_write(fd, buf, n); }

// The plain calls take the width of off_t (32 bits on a 32-bit board), the
// 64 variants 64 bits (on a 64-bit machine both are the same); devices and
// the C library are always asked with 64 bits.
ssize_t pread64(int fd, void *buf, size_t n, off64_t off)
{
    if (auto d = lookup(fd)) {
        ssize_t r = d->pread(fd, buf, n, off);
        let_go(d);
        return r;
    }
    return real::pread(fd, buf, n, off);
}

ssize_t pread(int fd, void *buf, size_t n, off_t off) { return pread64(fd, buf, n, off); }

ssize_t __pread64_chk(int fd, void *buf, size_t n, off64_t off, size_t buflen)
{
    if (n > buflen)
        fortify_fail("buffer overflow detected");
    return pread64(fd, buf, n, off);
}

ssize_t __pread_chk(int fd, void *buf, size_t n, off_t off, size_t buflen)
{
    return __pread64_chk(fd, buf, n, off, buflen);
}

ssize_t pwrite64(int fd, const void *buf, size_t n, off64_t off)
{
    if (auto d = lookup(fd)) {
        cancellation_point();
        return Work(std::move(d))->pwrite(fd, buf, n, off);
    }
    return real::pwrite(fd, buf, n, off);
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t off) { return pwrite64(fd, buf, n, off); }

off64_t lseek64(int fd, off64_t off, int whence) noexcept { return dispatch_lseek(fd, off, whence); }

off_t lseek(int fd, off_t off, int whence) noexcept
{
    off64_t r = dispatch_lseek(fd, off, whence);
    if (r != static_cast<off_t>(r)) {
        errno = EOVERFLOW;  // as the C library's lseek: the position does not fit
        return -1;
    }
    return static_cast<off_t>(r);
}

int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (auto d = lookup(fd))
        return Work(std::move(d))->ioctl(fd, request, arg);
    return real::ioctl(fd, request, arg);
}

void *mmap64(void *addr, size_t len, int prot, int flags, int fd, off64_t off) noexcept
{
    if (auto d = lookup(fd))
        return Work(std::move(d))->mmap(addr, len, prot, flags, fd, off);
    return real::mmap(addr, len, prot, flags, fd, off);
}

void *mmap(void *addr, size_t len, int prot, int flags, int fd, off_t off) noexcept
{
    return mmap64(addr, len, prot, flags, fd, off);
}

int socket(int domain, int type, int protocol) noexcept
{
    if (SocketHandler h = match_socket(domain)) {
        CancelHold hold;
        int fd = h(domain, type, protocol);
        if (fd != kPass)
            return fd;
    }
    return real::socket(domain, type, protocol);
}

int bind(int fd, const sockaddr *a, socklen_t l) noexcept
{
    if (auto d = lookup(fd))
        return Work(std::move(d))->bind(fd, a, l);
    return real::bind(fd, a, l);
}

int connect(int fd, const sockaddr *a, socklen_t l)
{
    if (auto d = lookup(fd)) {
        cancellation_point();
        return Work(std::move(d))->connect(fd, a, l);
    }
    return real::connect(fd, a, l);
}

int setsockopt(int fd, int level, int name, const void *val, socklen_t len) noexcept
{
    if (auto d = lookup(fd))
        return Work(std::move(d))->setsockopt(fd, level, name, val, len);
    return real::setsockopt(fd, level, name, val, len);
}

int getsockopt(int fd, int level, int name, void *val, socklen_t *len) noexcept
{
    if (auto d = lookup(fd))
        return Work(std::move(d))->getsockopt(fd, level, name, val, len);
    return real::getsockopt(fd, level, name, val, len);
}

ssize_t sendto(int fd, const void *buf, size_t n, int flags, const sockaddr *a, socklen_t l)
{
    if (auto d = lookup(fd)) {
        cancellation_point();
        return Work(std::move(d))->sendto(fd, buf, n, flags, a, l);
    }
    return real::sendto(fd, buf, n, flags, a, l);
}

ssize_t send(int fd, const void *buf, size_t n, int flags) { return sendto(fd, buf, n, flags, nullptr, 0); }

ssize_t recvfrom(int fd, void *buf, size_t n, int flags, sockaddr *a, socklen_t *l)
{
    return dispatch_recvfrom(fd, buf, n, flags, a, l);
}

ssize_t __recvfrom_chk(int fd, void *buf, size_t n, size_t buflen, int flags, sockaddr *a, socklen_t *l)
{
    if (n > buflen)
        fortify_fail("buffer overflow detected");
    return dispatch_recvfrom(fd, buf, n, flags, a, l);
}

ssize_t recv(int fd, void *buf, size_t n, int flags) { return dispatch_recvfrom(fd, buf, n, flags, nullptr, nullptr); }

ssize_t __recv_chk(int fd, void *buf, size_t n, size_t buflen, int flags)
{
    if (n > buflen)
        fortify_fail("buffer overflow detected");
    return dispatch_recvfrom(fd, buf, n, flags, nullptr, nullptr);
}

ssize_t sendmsg(int fd, const msghdr *msg, int flags)
{
    if (auto d = lookup(fd)) {
        cancellation_point();
        return Work(std::move(d))->sendmsg(fd, msg, flags);
    }
    return real::sendmsg(fd, msg, flags);
}

ssize_t recvmsg(int fd, msghdr *msg, int flags)
{
    if (auto d = lookup(fd)) {
        ssize_t r = d->recvmsg(fd, msg, flags);
        let_go(d);
        return r;
    }
    return real::recvmsg(fd, msg, flags);
}

int poll(pollfd *fds, nfds_t nfds, int timeout_ms) { return dispatch_poll(fds, nfds, timeout_ms); }

}  // extern "C"
