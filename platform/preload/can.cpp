// CAN module of the stand-in library: PF_CAN raw and broadcast-manager
// sockets on the board's simulated bus (platform/canbus), with the kernel's
// behaviour and error returns for what the terminal's programs use.
//
// Raw sockets (SOCK_RAW, CAN_RAW): bind to one interface or to all (index
// 0), CAN_RAW_FILTER / ERR_FILTER / LOOPBACK / RECV_OWN_MSGS /
// JOIN_FILTERS / FD_FRAMES, reads of struct can_frame with the interface in
// the sender's address, writes of one struct can_frame.
// Broadcast-manager sockets (SOCK_DGRAM, CAN_BCM): connect, TX_SEND,
// TX_SETUP (cyclic transmission with SETTIMER / STARTTIMER / TX_ANNOUNCE,
// count and ival1 then ival2; a set-up without timer flags replaces the
// data and keeps the running timer), TX_DELETE. The cyclic messages are
// sent by a thread of this library in the sending process, on absolute
// deadlines of the monotonic clock. Receive operations (RX_*), TX_READ and
// CAN FD frames are not simulated (EOPNOTSUPP / EINVAL).
// SIOCGIFINDEX and SIOCGIFNAME answer can0..can3 as the board has them.
//
// With SIMBOARD_CAN_TRACE=1 in the environment, every broadcast-manager
// message is logged as hex ("can: bcm <bytes>"), and every poll a program
// makes on a raw socket with the time-out it gave, its result, and when it
// was entered and returned on the monotonic clock ("can: raw poll 500 ms:
// 0, from 81234567 to 81734612 us").
//
// <board>/can.conf, read when a raw socket is opened, makes that socket's
// bind or one of its options fail: "fail bind [ERRNO]", "fail
// CAN_RAW_FILTER [ERRNO]" (any CAN_RAW_ option by name); EIO by default.
#include "board_conf.h"
#include "bus.h"
#include "preload.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/can.h>
#include <linux/can/bcm.h>
#include <linux/can/raw.h>
#include <list>
#include <map>
#include <mutex>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using simboard::Device;
using simcan::Bus;
using Clock = std::chrono::steady_clock;

// The index sits behind the family and its padding, so 8 bytes are enough. Programs may pass less
// than a whole sockaddr_can.
constexpr socklen_t kMinNameLen = offsetof(sockaddr_can, can_ifindex) + sizeof(int);  // the kernel's CAN_REQUIRED_SIZE
constexpr size_t kHeadSize = sizeof(bcm_msg_head);
constexpr uint32_t kMaxFrames = 256;                // the kernel's MAX_NFRAMES
constexpr long kTimerSecMax = 400L * 24 * 60 * 60;  // the kernel's BCM_TIMER_SEC_MAX

bool trace_enabled()
{
    // The environment is looked at once, on the first call; later changes to the variable have no
    // effect. Unset, empty and "0" mean off.
    static const bool on = [] {
        const char *v = std::getenv("SIMBOARD_CAN_TRACE");
        return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
    }();
    return on;
}

void bus_log(const char *text) { simboard::log("can", "%s", text); }

Bus *board_bus()
{
    // The logger is in place before the bus is asked for. The result may be null: both open()
    // methods test for that, so the methods that run on an open socket use the pointer without a
    // test.
    Bus::set_logger(bus_log);
    return Bus::get(simboard::board_dir());
}

std::string iface_name(int ifindex)
{
    int n = simcan::iface_of(ifindex);
    // Meant for log lines: a negative interface number is worded as the wildcard.
    return n < 0 ? std::string("every interface") : "can" + std::to_string(n);
}

// Puts an error the way libc callers expect it. The bus and the Scheduler return negative error
// numbers instead, so their callers convert with fail(-r).
int fail(int e)
{
    errno = e;
    return -1;
}

// These strings are the keys that failure() looks up among the words of can.conf, so they must be
// spelled as the file spells them.
const char *raw_option_name(int name)
{
    switch (name) {
    case CAN_RAW_FILTER: return "CAN_RAW_FILTER";
    case CAN_RAW_ERR_FILTER: return "CAN_RAW_ERR_FILTER";
    case CAN_RAW_LOOPBACK: return "CAN_RAW_LOOPBACK";
    case CAN_RAW_RECV_OWN_MSGS: return "CAN_RAW_RECV_OWN_MSGS";
    case CAN_RAW_FD_FRAMES: return "CAN_RAW_FD_FRAMES";
    case CAN_RAW_JOIN_FILTERS: return "CAN_RAW_JOIN_FILTERS";
    default: return "";
    }
}

// A CAN address as the kernel takes it from a caller: present and long
// enough to hold the interface index, copied into a zeroed record.
bool copy_address(const sockaddr *a, socklen_t l, sockaddr_can *addr)
{
    if (a == nullptr || l < kMinNameLen)
        return false;
    // Bytes the caller did not supply read as zero, and a longer address is cut to the record. The
    // family is left for the caller to check.
    std::memset(addr, 0, sizeof *addr);
    std::memcpy(addr, a, std::min<size_t>(l, sizeof *addr));
    return true;
}

// Flattens a message's buffers.
std::vector<unsigned char> gather(const msghdr *msg)
{
    // A program may put the message head in one buffer and the frames in the next; send_bytes
    // needs them in one piece.
    std::vector<unsigned char> out;
    for (size_t i = 0; msg->msg_iov != nullptr && i < msg->msg_iovlen; ++i) {
        auto *base = static_cast<const unsigned char *>(msg->msg_iov[i].iov_base);
        out.insert(out.end(), base, base + msg->msg_iov[i].iov_len);
    }
    return out;
}

// Fills the buffers in order until n bytes are placed. Data beyond their total room is dropped, so
// the caller works out the truncation itself.
void scatter(msghdr *msg, const void *data, size_t n)
{
    auto *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; msg->msg_iov != nullptr && i < msg->msg_iovlen && n > 0; ++i) {
        size_t k = std::min(n, msg->msg_iov[i].iov_len);
        std::memcpy(msg->msg_iov[i].iov_base, p, k);
        p += k;
        n -= k;
    }
}

int put_int_option(void *val, socklen_t *len, int v)
{
    if (val == nullptr || len == nullptr)
        return fail(EFAULT);
    // *len is the room on entry and the number of bytes stored on return. A caller with room for 2
    // bytes gets the first 2 of the int.
    if (*len > sizeof(int))
        *len = sizeof(int);
    std::memcpy(val, &v, *len);
    return 0;
}

int get_int_option(const void *val, socklen_t len, int *v)
{
    // The length must match exactly, and it is tested before the pointer: a null value with a
    // wrong length gives EINVAL, not EFAULT.
    if (len != sizeof(int))
        return fail(EINVAL);
    if (val == nullptr)
        return fail(EFAULT);
    std::memcpy(v, val, sizeof(int));
    return 0;
}

// ---------------------------------------------------------------- what both socket types share

class CanSocket : public Device {
public:
    // Both values are kept only to answer SO_TYPE and SO_PROTOCOL.
    CanSocket(int type, int protocol) : type_(type), protocol_(protocol) {}

    int ioctl(int fd, unsigned long request, void *arg) override
    {
        if (request == SIOCGIFINDEX || request == SIOCGIFNAME) {
            auto *ifr = static_cast<ifreq *>(arg);
            if (ifr == nullptr)
                return fail(EFAULT);
            if (request == SIOCGIFINDEX) {
                // One byte more than the field and zeroed, so the name is terminated even if the
                // caller filled all of ifr_name.
                char name[IFNAMSIZ + 1] = {};
                std::memcpy(name, ifr->ifr_name, IFNAMSIZ);
                int n = -1;
                // Exactly one digit may follow: "can0" passes, "can10" and "vcan0" do not. The
                // range is tested next, before the number is turned into an index.
                if (std::strncmp(name, "can", 3) == 0 && name[3] >= '0' && name[3] <= '9' && name[4] == '\0')
                    n = name[3] - '0';
                if (n < 0 || n >= simcan::kInterfaces || !bus()->present(simcan::ifindex_of(n))) {
                    simboard::log("can", "SIOCGIFINDEX %s: no such device", name);
                    return fail(ENODEV);
                }
                ifr->ifr_ifindex = simcan::ifindex_of(n);
                simboard::log("can", "SIOCGIFINDEX %s -> %d", name, ifr->ifr_ifindex);
                return 0;
            }
            if (!bus()->present(ifr->ifr_ifindex))
                return fail(ENODEV);
            std::snprintf(ifr->ifr_name, IFNAMSIZ, "can%d", simcan::iface_of(ifr->ifr_ifindex));
            return 0;
        }
        return Device::ioctl(fd, request, arg);
    }

    int setsockopt(int fd, int level, int name, const void *val, socklen_t len) override
    {
        // Generic socket options behave alike for both socket types and are handled here; the
        // other levels go to the derived class.
        if (level == SOL_SOCKET)
            return set_socket_option(name, val, len);
        return set_option(fd, level, name, val, len);
    }

    // write, sendto and sendmsg all hand their bytes and destination (none
    // for write) to send_bytes.
    ssize_t write(int, const void *buf, size_t n) override { return send_bytes(buf, n, nullptr, 0); }
    ssize_t sendto(int, const void *buf, size_t n, int, const sockaddr *a, socklen_t l) override
    {
        return send_bytes(buf, n, a, l);
    }
    ssize_t sendmsg(int, const msghdr *msg, int) override
    {
        if (msg == nullptr)
            return fail(EFAULT);
        std::vector<unsigned char> bytes = gather(msg);
        // A null msg_name is passed on with length 0, which send_bytes treats like a plain write.
        return send_bytes(bytes.data(), bytes.size(), static_cast<const sockaddr *>(msg->msg_name),
                          msg->msg_name ? msg->msg_namelen : 0);
    }

    int getsockopt(int fd, int level, int name, void *val, socklen_t *len) override
    {
        if (level == SOL_SOCKET)
            return get_socket_option(name, val, len);
        return get_option(fd, level, name, val, len);
    }

protected:
    // Receives the levels other than SOL_SOCKET; the derived class decides which of them it knows.
    virtual int set_option(int fd, int level, int name, const void *val, socklen_t len) = 0;
    virtual int get_option(int fd, int level, int name, void *val, socklen_t *len) = 0;
    // One frame (raw) or one broadcast-manager message sent.
    virtual ssize_t send_bytes(const void *buf, size_t n, const sockaddr *a, socklen_t l) = 0;

    Bus *bus() { return bus_; }

    // Waits for input as a blocking receive would: -1 with EAGAIN when the
    // receive time-out passed first.
    int wait_input(int fd, int flags)
    {
        // Returning 0 means "go on and read", not "input is there". Without a time-out the read
        // itself may block, and a non-blocking call must not wait here.
        int timeout_ms = rcvtimeo_ms_.load();
        if (timeout_ms <= 0 || (flags & MSG_DONTWAIT) || (fcntl(fd, F_GETFL) & O_NONBLOCK))
            return 0;
        pollfd p = {fd, POLLIN, 0};
        int r = simboard::real::poll(&p, 1, timeout_ms);
        // errno stays as poll set it, for example EINTR after a signal.
        if (r < 0)
            return -1;
        return r == 0 ? fail(EAGAIN) : 0;
    }

    // Fetched while the object is built. If it is null, open() fails and the object is never
    // attached to a descriptor.
    Bus *bus_ = board_bus();

private:
    int set_socket_option(int name, const void *val, socklen_t len)
    {
        switch (name) {
        case SO_RCVTIMEO:
        case SO_SNDTIMEO: {
            timeval tv;
            if (len < sizeof tv)
                return fail(EINVAL);
            if (val == nullptr)
                return fail(EFAULT);
            std::memcpy(&tv, val, sizeof tv);
            if (tv.tv_usec < 0 || tv.tv_usec >= 1000000)
                return fail(EDOM);
            // Microseconds are rounded up to whole milliseconds, because a stored 0 means no
            // time-out: 1 us becomes 1 ms, 500000 us stay 500 ms.
            long long ms = tv.tv_sec < 0 ? 0 : tv.tv_sec * 1000LL + (tv.tv_usec + 999) / 1000;
            // A send time-out is checked but not kept. The cap keeps long times within an int.
            if (name == SO_RCVTIMEO)
                rcvtimeo_ms_.store(static_cast<int>(std::min<long long>(ms, 0x7FFFFFFF)));
            return 0;
        }
        case SO_RCVBUF:
        case SO_SNDBUF:
        case SO_RCVBUFFORCE:
        case SO_SNDBUFFORCE: {
            // The stored size is doubled, as Linux does, with a floor: 65536 reads back as 131072,
            // and 100 as 1152 * 2 = 2304.
            int v;
            if (len < sizeof v)
                return fail(EINVAL);
            std::memcpy(&v, val, sizeof v);
            (name == SO_RCVBUF || name == SO_RCVBUFFORCE ? rcvbuf_ : sndbuf_) = std::max(v, 1152) * 2;
            return 0;
        }
        // Accepted without effect, so that programs which set them carry on.
        case SO_PRIORITY:
        case SO_TIMESTAMP:
        case SO_TIMESTAMPNS:
        case SO_REUSEADDR:
        case SO_RXQ_OVFL:
            return 0;
        default:
            return fail(ENOPROTOOPT);
        }
    }

    int get_socket_option(int name, void *val, socklen_t *len)
    {
        switch (name) {
        case SO_TYPE: return put_int_option(val, len, type_);
        case SO_PROTOCOL: return put_int_option(val, len, protocol_);
        case SO_DOMAIN: return put_int_option(val, len, PF_CAN);
        // Errors are returned by the call that hits them; none is held back for SO_ERROR.
        case SO_ERROR: return put_int_option(val, len, 0);
        case SO_RCVBUF: return put_int_option(val, len, rcvbuf_);
        case SO_SNDBUF: return put_int_option(val, len, sndbuf_);
        case SO_RCVTIMEO: {
            if (val == nullptr || len == nullptr)
                return fail(EFAULT);
            // Rebuilt from milliseconds: 1500 gives 1 s and 500000 us. A time-out set to 1 us
            // therefore reads back as 1000 us.
            int ms = rcvtimeo_ms_.load();
            timeval tv = {ms / 1000, (ms % 1000) * 1000L};
            *len = std::min<socklen_t>(*len, sizeof tv);
            std::memcpy(val, &tv, *len);
            return 0;
        }
        default: return fail(ENOPROTOOPT);
        }
    }

    const int type_;
    const int protocol_;
    // Read by wait_input without a lock while another thread may set it, hence atomic. 0 is no
    // time-out.
    std::atomic<int> rcvtimeo_ms_{0};
    // Both sizes are only reported back; no queue in this class is sized by them.
    int rcvbuf_ = 212992;
    int sndbuf_ = 212992;
};

// ---------------------------------------------------------------- raw sockets

class RawSocket : public CanSocket {
public:
    RawSocket() : CanSocket(SOCK_RAW, CAN_RAW) {}

    // The descriptor to hand out, or -1 with errno.
    int open()
    {
        if (bus_ == nullptr)
            return -1;
        int r = bus_->open_endpoint(&ep_);
        if (r < 0)
            return fail(-r);
        for (const auto &line : simboard::conf::read("can.conf")) {
            // A missing or unknown error word gives EIO. When two lines name the same request, the
            // later one wins.
            if (line.size() >= 2 && line[0] == "fail")
                failures_[line[1]] = line.size() > 2 ? simboard::conf::error_number(line[2], EIO) : EIO;
        }
        // This descriptor goes to the program; ep_.nb_fd stays inside for MSG_DONTWAIT reads.
        return ep_.fd;
    }

    // read, recvfrom and recvmsg share receive() and differ only in the address and flags they
    // want back.
    ssize_t read(int fd, void *buf, size_t n) override { return receive(fd, buf, n, 0, nullptr, nullptr, nullptr); }
    ssize_t recvfrom(int fd, void *buf, size_t n, int flags, sockaddr *a, socklen_t *l) override
    {
        return receive(fd, buf, n, flags, a, l, nullptr);
    }
    void polled(int, int timeout_ms, int result, int64_t entered_us, int64_t returned_us) override
    {
        if (trace_enabled())
            simboard::log("can", "raw poll %d ms: %d, from %lld to %lld us", timeout_ms, result,
                          static_cast<long long>(entered_us), static_cast<long long>(returned_us));
    }
    ssize_t recvmsg(int fd, msghdr *msg, int flags) override
    {
        if (msg == nullptr)
            return fail(EFAULT);
        // The frame is received whole into a local and then spread out, so it may be split over
        // several buffers.
        can_frame frame;
        int out_flags = 0;
        // Holds the room for the address on entry to receive() and the address's full size
        // afterwards.
        socklen_t namelen = msg->msg_name ? msg->msg_namelen : 0;
        ssize_t r = receive(fd, &frame, sizeof frame, flags, static_cast<sockaddr *>(msg->msg_name),
                            msg->msg_name ? &namelen : nullptr, &out_flags);
        if (r < 0)
            return r;
        // With two buffers of 4 bytes the room is 8: the call returns 8 of the frame's 16 bytes
        // and sets MSG_TRUNC in msg_flags. A caller that passed MSG_TRUNC gets 16 returned
        // instead.
        size_t room = 0;
        for (size_t i = 0; msg->msg_iov != nullptr && i < msg->msg_iovlen; ++i)
            room += msg->msg_iov[i].iov_len;
        scatter(msg, &frame, std::min(room, sizeof frame));
        if (room < sizeof frame)
            out_flags |= MSG_TRUNC;
        if (msg->msg_name)
            msg->msg_namelen = namelen;
        // No control messages are delivered, even after SO_TIMESTAMP was accepted; a zero length
        // tells the caller so.
        msg->msg_controllen = 0;
        msg->msg_flags = out_flags;
        return (flags & MSG_TRUNC) ? static_cast<ssize_t>(sizeof frame)
                                   : static_cast<ssize_t>(std::min(room, sizeof frame));
    }

    int bind(int, const sockaddr *a, socklen_t l) override
    {
        // The failure asked for comes before the address checks, so it shows whatever address is
        // given.
        if (int e = failure("bind"))
            return fail(e);
        sockaddr_can addr;
        if (!copy_address(a, l, &addr) || addr.can_family != AF_CAN)
            return fail(EINVAL);
        if (addr.can_ifindex != 0 && !bus_->present(addr.can_ifindex))
            return fail(ENODEV);
        // Held over both the change and configure(), so that two threads cannot hand the bus their
        // settings in the wrong order.
        std::lock_guard<std::mutex> lock(mutex_);
        settings_.ifindex = addr.can_ifindex;
        if (int r = bus_->configure(ep_, settings_); r < 0)
            return fail(-r);
        simboard::log("can", "raw socket bound to %s", iface_name(addr.can_ifindex).c_str());
        return 0;
    }

    int connect(int, const sockaddr *, socklen_t) override { return fail(EOPNOTSUPP); }

    int close(int fd) override
    {
        // The endpoint goes first: once the descriptor is really closed, another thread may be
        // given the same number.
        bus_->close_endpoint(&ep_);
        return simboard::real::close(fd);
    }

protected:
    int set_option(int, int level, int name, const void *val, socklen_t len) override
    {
        if (level != SOL_CAN_RAW)
            return fail(EINVAL);
        // Comes before the value is looked at, so a refused option leaves the settings unchanged.
        if (int e = failure(raw_option_name(name)))
            return fail(e);
        std::lock_guard<std::mutex> lock(mutex_);
        int v = 0;
        switch (name) {
        case CAN_RAW_FILTER: {
            // A filter is an id and a mask of 4 bytes each, so 24 bytes are 3 filters and 20 bytes
            // are an error.
            if (len % sizeof(can_filter) != 0)
                return fail(EINVAL);
            size_t count = len / sizeof(can_filter);
            if (count > static_cast<size_t>(simcan::kMaxFilters))
                return fail(EINVAL);
            // Length 0 empties the list and needs no pointer.
            if (count != 0 && val == nullptr)
                return fail(EFAULT);
            // Built apart and moved in after the checks, so a refused call keeps the old list.
            std::vector<can_filter> filters(count);
            if (count != 0)
                std::memcpy(filters.data(), val, len);
            settings_.filters = std::move(filters);
            if (count == 1)
                simboard::log("can", "raw filter id 0x%X mask 0x%X", settings_.filters[0].can_id,
                              settings_.filters[0].can_mask);
            else
                simboard::log("can", "raw filters: %zu", count);
            break;
        }
        case CAN_RAW_ERR_FILTER:
            if (get_int_option(val, len, &v) < 0)
                return -1;
            // Bits outside the error classes are dropped, and a later getsockopt returns the
            // masked value.
            settings_.err_mask = static_cast<uint32_t>(v) & CAN_ERR_MASK;
            break;
        case CAN_RAW_LOOPBACK:
            if (get_int_option(val, len, &v) < 0)
                return -1;
            // Not part of what the bus is configured with: send_bytes passes it along with each
            // frame, so configure() is not needed.
            loopback_ = v != 0;
            simboard::log("can", "raw loopback %d", loopback_ ? 1 : 0);
            return 0;
        case CAN_RAW_RECV_OWN_MSGS:
            if (get_int_option(val, len, &v) < 0)
                return -1;
            settings_.recv_own = v != 0;
            break;
        case CAN_RAW_FD_FRAMES:
            if (get_int_option(val, len, &v) < 0)
                return -1;
            // Remembered only for getsockopt. Reads and writes keep to struct can_frame.
            fd_frames_ = v != 0;
            return 0;
        case CAN_RAW_JOIN_FILTERS:
            if (get_int_option(val, len, &v) < 0)
                return -1;
            settings_.join_filters = v != 0;
            break;
        default:
            return fail(ENOPROTOOPT);
        }
        // Reached by the options kept in settings_; the bus is given the whole record again, not
        // just the changed field.
        if (int r = bus_->configure(ep_, settings_); r < 0)
            return fail(-r);
        return 0;
    }

    int get_option(int, int level, int name, void *val, socklen_t *len) override
    {
        if (level != SOL_CAN_RAW)
            return fail(EINVAL);
        if (len == nullptr)
            return fail(EFAULT);
        std::lock_guard<std::mutex> lock(mutex_);
        switch (name) {
        case CAN_RAW_FILTER: {
            socklen_t need = static_cast<socklen_t>(settings_.filters.size() * sizeof(can_filter));
            // The needed size is reported with ERANGE, so the caller can try again with enough
            // room: 3 filters need 24 bytes.
            if (*len < need) {
                *len = need;
                return fail(ERANGE);
            }
            // With no filters nothing is copied, so val may be null then.
            if (need != 0)
                std::memcpy(val, settings_.filters.data(), need);
            *len = need;
            return 0;
        }
        case CAN_RAW_ERR_FILTER: return put_int_option(val, len, static_cast<int>(settings_.err_mask));
        case CAN_RAW_LOOPBACK: return put_int_option(val, len, loopback_);
        case CAN_RAW_RECV_OWN_MSGS: return put_int_option(val, len, settings_.recv_own);
        case CAN_RAW_FD_FRAMES: return put_int_option(val, len, fd_frames_);
        case CAN_RAW_JOIN_FILTERS: return put_int_option(val, len, settings_.join_filters);
        default: return fail(ENOPROTOOPT);
        }
    }

private:
    ssize_t receive(int fd, void *buf, size_t n, int flags, sockaddr *a, socklen_t *l, int *out_flags)
    {
        // The checks stand before the wait, so a bad call fails at once and does not use up a
        // frame.
        if (flags & MSG_PEEK)
            return fail(EOPNOTSUPP);
        if (buf == nullptr && n != 0)
            return fail(EFAULT);
        if (wait_input(fd, flags) < 0)
            return -1;
        simcan::Record rec;
        // read() has no flags argument, so MSG_DONTWAIT is served through the endpoint's second
        // descriptor.
        ssize_t r = simboard::real::read((flags & MSG_DONTWAIT) ? ep_.nb_fd : fd, &rec, sizeof rec);
        if (r < 0)
            return -1;
        if (r != static_cast<ssize_t>(sizeof rec))
            return fail(EIO);  // records are written whole: a broken bus
        // The record has been read whole, so what does not fit the caller's buffer is lost. With
        // room for 8 bytes the call returns 8, or 16 if MSG_TRUNC was passed.
        size_t k = std::min(n, sizeof rec.frame);
        std::memcpy(buf, &rec.frame, k);
        // As in SocketCAN, MSG_DONTROUTE marks a frame sent from this host and MSG_CONFIRM one
        // sent through this very socket.
        if (out_flags != nullptr) {
            *out_flags = (k < sizeof rec.frame ? MSG_TRUNC : 0) | ((rec.flags & simcan::kLocal) ? MSG_DONTROUTE : 0) |
                         ((rec.flags & simcan::kOwn) ? MSG_CONFIRM : 0);
        }
        if (a != nullptr && l != nullptr) {
            // At most *l bytes are copied, but *l then becomes the full size, which shows the
            // caller that the address was cut.
            sockaddr_can from;
            std::memset(&from, 0, sizeof from);
            from.can_family = AF_CAN;
            from.can_ifindex = rec.ifindex;
            std::memcpy(a, &from, std::min<size_t>(*l, sizeof from));
            *l = sizeof from;
        }
        return (flags & MSG_TRUNC) ? static_cast<ssize_t>(sizeof rec.frame) : static_cast<ssize_t>(k);
    }

    ssize_t send_bytes(const void *buf, size_t n, const sockaddr *a, socklen_t l) override
    {
        if (n != sizeof(can_frame))
            return fail(EINVAL);  // CAN FD frames are not simulated
        if (buf == nullptr)
            return fail(EFAULT);
        int ifindex;
        bool loopback;
        {
            // Copies are taken so that the lock is free again before the bus sends.
            std::lock_guard<std::mutex> lock(mutex_);
            ifindex = settings_.ifindex;
            loopback = loopback_;
        }
        // A destination overrides the bound interface for this one frame; the binding stays.
        if (a != nullptr) {
            sockaddr_can addr;
            if (!copy_address(a, l, &addr) || addr.can_family != AF_CAN)
                return fail(EINVAL);
            ifindex = addr.can_ifindex;
        }
        // Index 0 can receive from all interfaces but names none to send on, so an unbound socket
        // needs a destination.
        if (ifindex <= 0 || !bus_->present(ifindex))
            return fail(ENXIO);
        can_frame frame;
        // Copied because the caller's bytes need not be aligned for a can_frame.
        std::memcpy(&frame, buf, sizeof frame);
        if (frame.can_dlc > CAN_MAX_DLEN)
            return fail(EINVAL);
        // Passing the endpoint tells the bus which socket sent the frame; broadcast-manager sends
        // pass null there.
        if (int r = bus_->send(&ep_, loopback, ifindex, frame); r < 0)
            return fail(-r);
        return static_cast<ssize_t>(n);
    }

    // The error the board asks a request to fail with, 0 for none.
    int failure(const char *request)
    {
        // Needs no lock: the map is filled before the descriptor is handed out and only read
        // afterwards.
        auto it = failures_.find(request);
        if (it == failures_.end())
            return 0;
        simboard::log("can", "raw %s fails with error %d", request, it->second);
        return it->second;
    }

    simcan::Endpoint ep_;
    std::map<std::string, int> failures_;  // from can.conf, fixed at the open
    // Guards settings_, loopback_ and fd_frames_.
    std::mutex mutex_;
    simcan::Settings settings_;  // unbound until bind
    bool loopback_ = true;
    bool fd_frames_ = false;
};

// ---------------------------------------------------------------- cyclic transmission

bool invalid_tv(const bcm_timeval &tv)
{
    // The limit itself, 34560000 seconds, is still valid, and so is 0. Microseconds must stay
    // below one second.
    return tv.tv_sec < 0 || tv.tv_sec > kTimerSecMax || tv.tv_usec < 0 || tv.tv_usec >= 1000000;
}

Clock::duration to_duration(const bcm_timeval &tv)
{
    return std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec);
}

// The cyclic messages of every broadcast-manager socket of this process,
// sent by one thread on absolute deadlines.
class Scheduler {
public:
    static Scheduler &get()
    {
        static auto *s = new Scheduler;  // never destroyed: its thread runs to the end
        return *s;
    }

    // TX_SETUP. The kernel's result: bytes taken, or -errno.
    int setup(uint64_t owner, Bus *bus, const bcm_msg_head &head, const std::vector<can_frame> &frames, int ifindex)
    {
        // A cyclic message needs one definite interface. This and the checks below run before the
        // lock and before a stored message is touched, so a refused set-up leaves a running one as
        // it was.
        if (ifindex == 0)
            return -ENODEV;
        if (head.nframes < 1 || head.nframes > kMaxFrames)
            return -EINVAL;
        if ((head.flags & SETTIMER) && (invalid_tv(head.ival1) || invalid_tv(head.ival2)))
            return -EINVAL;
        // Frames beyond nframes are ignored; too few are an error.
        if (frames.size() < head.nframes)
            return -EINVAL;
        std::vector<can_frame> given(frames.begin(), frames.begin() + head.nframes);
        for (auto &f : given) {
            if (f.can_dlc > CAN_MAX_DLEN)
                return -EINVAL;
            // The head's id replaces the one in each frame.
            if (head.flags & TX_CP_CAN_ID)
                f.can_id = head.can_id;
        }

        std::lock_guard<std::mutex> lock(mutex_);
        // Owner, id and interface together identify a message, so two sockets can each send the
        // same id without touching the other's.
        Op *op = find(owner, head.can_id, ifindex);
        bool created = false;
        if (op != nullptr) {
            // The capacity is the frame count of the first set-up. A message created with 3 frames
            // may shrink to 2 and grow back to 3, but 4 needs a TX_DELETE first.
            if (head.nframes > op->capacity)
                return -E2BIG;
            // After a change from 3 frames to 2, a position of 2 would lie past the end, so it
            // goes back to 0. With an equal count the sequence carries on where it was.
            bool resized = op->frames.size() != given.size();
            op->frames = given;
            if (resized || (head.flags & TX_RESET_MULTI_IDX))
                op->current = 0;
            // Without SETTIMER the remaining count stays, so new data does not restart a burst
            // under way.
            if (head.flags & SETTIMER)
                op->count = head.count;
        } else {
            ops_.push_back(Op());
            op = &ops_.back();
            op->owner = owner;
            op->bus = bus;
            op->can_id = head.can_id;
            op->ifindex = ifindex;
            op->frames = given;
            op->capacity = head.nframes;
            op->count = head.count;
            created = true;
        }
        op->flags = head.flags;
        if (head.flags & SETTIMER) {
            op->ival1 = to_duration(head.ival1);
            op->ival2 = to_duration(head.ival2);
            // Two zero intervals stop the timer, but the message and its data stay stored.
            if (op->ival1 == Clock::duration::zero() && op->ival2 == Clock::duration::zero())
                op->active = false;
        }
        // Starting includes an immediate first frame. The timer is cleared here and switched on
        // below only if an interval is left to run on.
        if (head.flags & STARTTIMER) {
            op->active = false;
            op->flags |= TX_ANNOUNCE;
        }
        // The immediate frame counts as one of `count`. With count 3, ival1 10 ms and ival2 100
        // ms, frames go out at 0, 10, 20, 120 and 220 ms.
        if (op->flags & TX_ANNOUNCE) {
            transmit(*op);
            if (op->count > 0)
                --op->count;
        }
        if (head.flags & STARTTIMER) {
            Clock::time_point now = Clock::now();
            // With count 1 the immediate frame has used up the burst, so the first deadline
            // already follows ival2. If ival2 is zero as well, nothing more is sent.
            if (op->ival1 != Clock::duration::zero() && op->count > 0) {
                op->next = now + op->ival1;
                op->active = true;
            } else if (op->ival2 != Clock::duration::zero()) {
                op->next = now + op->ival2;
                op->active = true;
            }
            // The thread may be asleep until a later deadline or without one; the wake-up makes it
            // look at the list again.
            if (op->active) {
                start_thread();
                wake_.notify_all();
            }
        }
        // Plain data updates are not logged, as programs may send them often.
        if (created || (head.flags & (SETTIMER | STARTTIMER))) {
            simboard::log("can", "bcm TX_SETUP %s id 0x%X every %lld us%s", iface_name(ifindex).c_str(), head.can_id,
                          static_cast<long long>(head.ival2.tv_sec) * 1000000 + head.ival2.tv_usec,
                          op->active ? "" : " (timer stopped)");
        }
        // Counts only the frames that were used, so surplus ones in the message are not reported
        // as taken.
        return static_cast<int>(kHeadSize + head.nframes * sizeof(can_frame));
    }

    bool remove(uint64_t owner, canid_t can_id, int ifindex)
    {
        // Under the lock the thread is waiting, not sending, so the entry can go. Its old deadline
        // may still wake the thread, which then finds nothing due for it.
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = ops_.begin(); it != ops_.end(); ++it) {
            if (it->owner == owner && it->can_id == can_id && it->ifindex == ifindex) {
                ops_.erase(it);
                return true;
            }
        }
        return false;
    }

    // Ends the cyclic messages of a closing socket. The thread itself keeps running for the other
    // sockets.
    void remove_owner(uint64_t owner)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ops_.remove_if([owner](const Op &op) { return op.owner == owner; });
    }

private:
    // One cyclic message; owner, can_id and ifindex are its key.
    struct Op {
        uint64_t owner = 0;
        Bus *bus = nullptr;
        canid_t can_id = 0;
        int ifindex = 0;
        uint32_t flags = 0;
        std::vector<can_frame> frames;
        size_t capacity = 0;
        // Index of the frame to send next; it must stay below frames.size().
        size_t current = 0;
        // Frames still to be sent at ival1 before ival2 takes over.
        uint32_t count = 0;
        Clock::duration ival1{};
        Clock::duration ival2{};
        bool active = false;
        // Only has a meaning while active is set.
        Clock::time_point next{};
    };

    // The caller must hold mutex_ and may use the pointer only as long as it does, because another
    // thread could erase the entry.
    Op *find(uint64_t owner, canid_t can_id, int ifindex)
    {
        for (auto &op : ops_) {
            if (op.owner == owner && op.can_id == can_id && op.ifindex == ifindex)
                return &op;
        }
        return nullptr;
    }

    static void transmit(Op &op)
    {
        // Also keeps the modulo below from dividing by zero.
        if (op.frames.empty())
            return;
        // The result is ignored, so a frame the bus refuses does not stop the cycle. The position
        // moves on regardless: three frames go out as 0, 1, 2, 0.
        op.bus->send(nullptr, true, op.ifindex, op.frames[op.current]);
        op.current = (op.current + 1) % op.frames.size();
    }

    void start_thread()
    {
        // Called with mutex_ held, which also protects started_.
        if (started_)
            return;
        started_ = true;
        // The program's signals stay with its own threads.
        sigset_t all, old;
        // A new thread inherits the signal mask of its creator. All signals are blocked around the
        // creation and the caller's mask is put back afterwards.
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        std::thread([this] { loop(); }).detach();
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    void loop()
    {
        // Held except during the waits, so set-ups and removals happen between two passes over the
        // list.
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // One reading serves the whole pass. expire() leaves an operation either stopped or
            // due after this time, so each one sends at most once a pass.
            Clock::time_point now = Clock::now();
            Clock::time_point earliest = Clock::time_point::max();
            for (auto &op : ops_) {
                if (!op.active)
                    continue;
                if (op.next <= now)
                    expire(op, now);
                // Tested again because expire() may just have stopped the operation.
                if (op.active)
                    earliest = std::min(earliest, op.next);
            }
            // With nothing active the thread sleeps until setup() notifies it. An early wake-up
            // does no harm, since the deadlines are compared afresh.
            if (earliest == Clock::time_point::max())
                wake_.wait(lock);
            else
                wake_.wait_until(lock, earliest);
        }
    }

    // One timer expiry: count frames on ival1, then ival2 for ever. The
    // next deadline keeps the phase: a late expiry does not shift the
    // following ones, and missed ones are skipped.
    static void expire(Op &op, Clock::time_point now)
    {
        Clock::duration period;
        if (op.ival1 != Clock::duration::zero() && op.count > 0) {
            transmit(op);
            --op.count;
            // After the last counted frame the next gap is already ival2. If that is zero, the
            // timer stops below.
            period = op.count > 0 ? op.ival1 : op.ival2;
        } else if (op.ival2 != Clock::duration::zero()) {
            transmit(op);
            period = op.ival2;
        } else {
            period = Clock::duration::zero();
        }
        if (period == Clock::duration::zero()) {
            op.active = false;
            return;
        }
        // Counted from the old deadline, not from now. With a 100 ms period, a frame due at 1000
        // ms but sent at 1350 ms first gets 1100; (250 / 100 + 1) * 100 = 300 is added, and the
        // next goes out at 1400.
        op.next += period;
        if (op.next <= now)
            op.next += ((now - op.next) / period + 1) * period;
    }

    // Guards ops_, their contents and started_.
    std::mutex mutex_;
    std::condition_variable wake_;
    // A list, so that adding or erasing one message does not move the others.
    std::list<Op> ops_;
    bool started_ = false;
};

// ---------------------------------------------------------------- broadcast-manager sockets

class BcmSocket : public CanSocket {
public:
    // The id is this socket's key in the Scheduler. Unlike a descriptor number it is not reused
    // after a close.
    BcmSocket() : CanSocket(SOCK_DGRAM, CAN_BCM), id_(next_id_++) {}

    int open()
    {
        if (bus_ == nullptr)
            return -1;
        // Never readable: no receive operation is simulated.
        return eventfd(0, EFD_CLOEXEC);
    }

    int connect(int, const sockaddr *a, socklen_t l) override
    {
        sockaddr_can addr;
        // Works on a copy before taking the lock; a bad address leaves the socket unconnected, so
        // the program may try again.
        if (!copy_address(a, l, &addr))
            return fail(EINVAL);
        std::lock_guard<std::mutex> lock(mutex_);
        if (connected_)
            return fail(EISCONN);
        if (addr.can_ifindex != 0 && !bus_->present(addr.can_ifindex))
            return fail(ENODEV);
        // Index 0 fixes no interface: each message must then name one in its destination address.
        ifindex_ = addr.can_ifindex;
        connected_ = true;
        simboard::log("can", "bcm socket connected to %s", iface_name(ifindex_).c_str());
        return 0;
    }

    int bind(int, const sockaddr *, socklen_t) override { return fail(EOPNOTSUPP); }

    // All three receive calls end up in wait_forever, since there is nothing to deliver.
    ssize_t read(int fd, void *, size_t) override { return wait_forever(fd, 0); }
    ssize_t recvfrom(int fd, void *, size_t, int flags, sockaddr *, socklen_t *) override
    {
        return wait_forever(fd, flags);
    }
    ssize_t recvmsg(int fd, msghdr *, int flags) override { return wait_forever(fd, flags); }

    int close(int fd) override
    {
        // Takes the socket's messages out of the Scheduler first, so its cyclic frames end with
        // the close.
        Scheduler::get().remove_owner(id_);
        return simboard::real::close(fd);
    }

protected:
    int set_option(int, int, int, const void *, socklen_t) override { return fail(EOPNOTSUPP); }
    int get_option(int, int, int, void *, socklen_t *) override { return fail(EOPNOTSUPP); }

private:
    ssize_t send_bytes(const void *buf, size_t n, const sockaddr *a, socklen_t l) override
    {
        int ifindex;
        {
            // The lock covers only the reading of the connection; the Scheduler has a lock of its
            // own.
            std::lock_guard<std::mutex> lock(mutex_);
            if (!connected_)
                return fail(ENOTCONN);
            ifindex = ifindex_;
        }
        if (n < kHeadSize)
            return fail(EINVAL);
        if (buf == nullptr)
            return fail(EFAULT);
        // Traced before the remaining checks, so that a message refused below still shows in the
        // log.
        if (trace_enabled())
            trace(buf, n);
        bcm_msg_head head;
        std::memcpy(&head, buf, kHeadSize);
        if (head.flags & CAN_FD_FRAME)
            return fail(EINVAL);  // CAN FD frames are not simulated
        // What follows the head must be whole frames of 16 bytes; 0 frames pass here and suit
        // TX_DELETE.
        if ((n - kHeadSize) % sizeof(can_frame) != 0)
            return fail(EINVAL);
        // The destination counts only when the socket was connected to index 0; otherwise it is
        // ignored.
        if (ifindex == 0 && a != nullptr) {
            sockaddr_can addr;
            if (!copy_address(a, l, &addr) || addr.can_family != AF_CAN)
                return fail(EINVAL);
            ifindex = addr.can_ifindex;
            if (ifindex != 0 && !bus_->present(ifindex))
                return fail(ENODEV);
        }
        std::vector<can_frame> frames((n - kHeadSize) / sizeof(can_frame));
        if (!frames.empty())
            std::memcpy(frames.data(), static_cast<const unsigned char *>(buf) + kHeadSize,
                        frames.size() * sizeof(can_frame));

        switch (head.opcode) {
        case TX_SETUP: {
            // A positive result is the number of bytes taken, a negative one an error number.
            int r = Scheduler::get().setup(id_, bus_, head, frames, ifindex);
            return r < 0 ? fail(-r) : r;
        }
        case TX_DELETE:
            // The id and interface must be those of the set-up; if no such message exists, the
            // delete fails.
            if (!Scheduler::get().remove(id_, head.can_id, ifindex))
                return fail(EINVAL);
            simboard::log("can", "bcm TX_DELETE %s id 0x%X", iface_name(ifindex).c_str(), head.can_id);
            return static_cast<ssize_t>(kHeadSize);
        case TX_SEND: {
            // Sends one frame at once from the calling thread and leaves the cyclic messages
            // alone.
            if (head.nframes != 1 || n != kHeadSize + sizeof(can_frame))
                return fail(EINVAL);
            if (ifindex == 0)
                return fail(ENODEV);
            if (frames[0].can_dlc > CAN_MAX_DLEN)
                return fail(EINVAL);
            int r = bus_->send(nullptr, true, ifindex, frames[0]);
            if (r < 0)
                return fail(-r);
            return static_cast<ssize_t>(n);
        }
        case TX_READ:
        case RX_SETUP:
        case RX_DELETE:
        case RX_READ:
            simboard::log("can", "bcm opcode %u is not simulated", head.opcode);
            return fail(EOPNOTSUPP);
        default:
            return fail(EINVAL);
        }
    }

    static void trace(const void *buf, size_t n)
    {
        std::string hex;
        auto *p = static_cast<const unsigned char *>(buf);
        // Room for two hex digits and the terminator.
        char two[4];
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(two, sizeof two, "%02x", p[i]);
            hex += two;
        }
        simboard::log("can", "bcm %s", hex.c_str());
    }

    ssize_t wait_forever(int fd, int flags)
    {
        // A call that may not block gets EAGAIN, as from an empty socket.
        if ((flags & MSG_DONTWAIT) || (fcntl(fd, F_GETFL) & O_NONBLOCK))
            return fail(EAGAIN);
        // With a receive time-out set, this is where the call ends, with EAGAIN.
        if (wait_input(fd, flags) < 0)
            return -1;
        pollfd p = {fd, POLLIN, 0};
        for (;;) {
            // Nothing makes the descriptor readable, so the wait lasts until poll fails, for
            // example with EINTR on a signal.
            if (poll(&p, 1, -1) < 0)
                return -1;
        }
    }

    // Atomic because several threads may open sockets at the same time.
    static std::atomic<uint64_t> next_id_;
    const uint64_t id_;
    // Guards connected_ and ifindex_.
    std::mutex mutex_;
    bool connected_ = false;
    int ifindex_ = 0;
};

std::atomic<uint64_t> BcmSocket::next_id_{1};

// ---------------------------------------------------------------- socket()

template <typename Socket>
int hand_out()
{
    // Attached only after open() has succeeded; on failure the object is dropped here and errno
    // goes to the caller.
    auto s = std::make_shared<Socket>();
    int fd = s->open();
    if (fd < 0)
        return -1;
    simboard::attach(fd, s);
    return fd;
}

int open_can(int domain, int type, int protocol)
{
    (void)domain;
    if (simboard::board_dir().empty())
        return simboard::kPass;  // off the board: the kernel's answer
    // The type argument also carries the two flag bits; without them it can be compared with the
    // socket kind.
    const int base = type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC);
    int fd;
    switch (protocol) {
    case CAN_RAW:
        if (base != SOCK_RAW)
            return fail(EPROTOTYPE);
        fd = hand_out<RawSocket>();
        break;
    case CAN_BCM:
        if (base != SOCK_DGRAM)
            return fail(EPROTOTYPE);
        fd = hand_out<BcmSocket>();
        break;
    default:
        // A number outside the CAN family's range is invalid, while one inside it, such as ISO-TP,
        // is reported as not supported.
        if (protocol < 0 || protocol >= CAN_NPROTO)
            return fail(EINVAL);
        return fail(EPROTONOSUPPORT);
    }
    // The flag is set afterwards because open() takes no arguments. wait_input and wait_forever
    // look for it on the descriptor.
    if (fd >= 0 && (type & SOCK_NONBLOCK))
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// The constructor of this static object runs during static initialisation and makes open_can
// answer for PF_CAN, so no explicit call is needed.
struct Register {
    Register() { simboard::register_socket(PF_CAN, open_can); }
} register_can;

}  // namespace
