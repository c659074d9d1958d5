// The simulated board's stand-in library, loaded with LD_PRELOAD into a
// program that runs on the simulated board (see platform/sandbox/simboard).
//
// The core (core.cpp) catches the system calls a program makes on files,
// devices and sockets and hands those that concern a simulated device to
// the module that models it. Each module is one source file of this
// library that registers, from a static object's constructor:
//   - the device paths it answers (exact, or every path below a prefix),
//   - the socket families it answers,
// and attaches a Device to every descriptor it hands out. Calls on other
// descriptors and paths go to the C library untouched.
//
// A module's descriptor is a real descriptor (a file of the board, one end
// of a socketpair, an eventfd, ...), so that poll, select, fcntl and fstat
// work natively; the Device only answers the calls it overrides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>

namespace simboard {

// What a module's descriptor answers. Every default passes the call on to
// the C library for the same descriptor. Offsets have 64 bits whatever the
// width of off_t (the plain calls and their 64 variants both come here).
class Device {
public:
    virtual ~Device();
    virtual ssize_t read(int fd, void *buf, size_t n);
    virtual ssize_t write(int fd, const void *buf, size_t n);
    virtual ssize_t pread(int fd, void *buf, size_t n, off64_t off);
    virtual ssize_t pwrite(int fd, const void *buf, size_t n, off64_t off);
    virtual off64_t lseek(int fd, off64_t off, int whence);
    virtual int ioctl(int fd, unsigned long request, void *arg);
    virtual void *mmap(void *addr, size_t len, int prot, int flags, int fd, off64_t off);
    // Called for the descriptor's last close; the default closes it.
    virtual int close(int fd);
    // Sockets.
    virtual int bind(int fd, const sockaddr *addr, socklen_t len);
    virtual int connect(int fd, const sockaddr *addr, socklen_t len);
    virtual int setsockopt(int fd, int level, int name, const void *val, socklen_t len);
    virtual int getsockopt(int fd, int level, int name, void *val, socklen_t *len);
    virtual ssize_t sendto(int fd, const void *buf, size_t n, int flags, const sockaddr *addr,
                           socklen_t len);
    virtual ssize_t recvfrom(int fd, void *buf, size_t n, int flags, sockaddr *addr,
                             socklen_t *len);
    virtual ssize_t sendmsg(int fd, const msghdr *msg, int flags);
    virtual ssize_t recvmsg(int fd, msghdr *msg, int flags);
    // Told once a poll that watched the descriptor has returned: the
    // time-out it was given (ms), its result, and when it was entered and
    // when it returned (monotonic clock, microseconds). The default does
    // nothing.
    virtual void polled(int fd, int timeout_ms, int result, int64_t entered_us, int64_t returned_us);
};

// Holds the calling thread's cancellation off for a scope; a cancellation
// that comes meanwhile is acted on at the thread's next cancellation point.
//
// A program may cancel a thread that is in a device's call. The core makes
// each call on a device the cancellation point the board's C library makes
// of it, and no more: a call that is one there (open, close, write, ...)
// acts on a cancellation pending when it is entered, then does the device's
// work whole; a call that is none (ioctl, lseek, the close within fclose,
// ...) never acts on one. A call that may wait for the device (read, recv,
// poll) stays a cancellation point while it waits: once the device has
// taken something for it (an event, a frame), the device holds cancellation
// off until the call returns, so that what was taken reaches the program.
class CancelHold {
public:
    CancelHold() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state_); }
    ~CancelHold() { pthread_setcancelstate(state_, nullptr); }
    CancelHold(const CancelHold &) = delete;
    CancelHold &operator=(const CancelHold &) = delete;

private:
    int state_ = PTHREAD_CANCEL_ENABLE;
};

// A path handler's answer when it leaves the open to the C library.
constexpr int kPass = -2;

// Opens a device path; returns a descriptor with a Device attached, -1 with
// errno set, or kPass.
using OpenHandler = int (*)(const char *path, int flags, mode_t mode);
// Opens a socket of a registered family; same results.
using SocketHandler = int (*)(int domain, int type, int protocol);

// Registration, from a module's static constructor.
void register_path(const char *path, OpenHandler handler);    // exactly this path
void register_prefix(const char *prefix, OpenHandler handler);  // every path starting so
void register_socket(int domain, SocketHandler handler);

// Descriptor registry.
void attach(int fd, std::shared_ptr<Device> device);
std::shared_ptr<Device> lookup(int fd);
void detach(int fd);

// The board directory (SIMBOARD_DIR), or an empty string off the board.
const std::string &board_dir();
// A path inside the board directory; empty off the board.
std::string board_path(const char *relative);

// Appends one line "module: text" to the board's log (board.log). Lines
// from several processes never interleave. Off the board: nothing.
void log(const char *module, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The C library's own functions, for modules that need the real call (with
// 64-bit offsets: pread64, pwrite64, lseek64, mmap64).
namespace real {
int open(const char *path, int flags, mode_t mode = 0);
int close(int fd);
ssize_t read(int fd, void *buf, size_t n);
ssize_t write(int fd, const void *buf, size_t n);
ssize_t pread(int fd, void *buf, size_t n, off64_t off);
ssize_t pwrite(int fd, const void *buf, size_t n, off64_t off);
off64_t lseek(int fd, off64_t off, int whence);
int ioctl(int fd, unsigned long request, void *arg);
void *mmap(void *addr, size_t len, int prot, int flags, int fd, off64_t off);
int socket(int domain, int type, int protocol);
int bind(int fd, const sockaddr *addr, socklen_t len);
int connect(int fd, const sockaddr *addr, socklen_t len);
int setsockopt(int fd, int level, int name, const void *val, socklen_t len);
int getsockopt(int fd, int level, int name, void *val, socklen_t *len);
ssize_t sendto(int fd, const void *buf, size_t n, int flags, const sockaddr *addr, socklen_t len);
ssize_t recvfrom(int fd, void *buf, size_t n, int flags, sockaddr *addr, socklen_t *len);
ssize_t sendmsg(int fd, const msghdr *msg, int flags);
ssize_t recvmsg(int fd, msghdr *msg, int flags);
int poll(pollfd *fds, nfds_t nfds, int timeout_ms);
}  // namespace real

}  // namespace simboard
