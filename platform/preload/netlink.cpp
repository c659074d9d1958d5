// Stand-in for the generic-netlink families of the terminal's drivers.
//
// The kernel's own generic-netlink controller answers here, but the
// drivers' families and their event multicast groups are missing. This
// module plays them: the controller's family look-up for a simulated
// family is answered here, joining one of their groups is recorded here,
// and events that a test asks for are sent to the members of the group as
// the kernel sends them (from port 0). Everything else a program does with
// the socket (look-ups of other families included) reaches the real kernel.
//
// The families come from <board>/netlink.conf:
//
//   family ANALOG 0x20 analog_events 9
//   family NOGROUP 0x21                  (a family without multicast group)
//
// A test raises events by writing lines to the FIFO <board>/netlink.fifo
// while the program runs (see platform/README.md):
//
//   event KV_DI 1 u32:0 u8:1 u32:1
//
// The program's descriptor is one end of a socketpair; each message on it
// carries the sender's port and groups ahead of the netlink message.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "board_conf.h"
#include "preload.h"

namespace {

// Largest netlink message handled, in bytes. The receive paths add sizeof(Envelope) to it, because
// the packet on the socketpair carries both.
constexpr size_t kMaxMessage = 65536;

struct Group {
    std::string name;
    uint32_t id;
};

// A simulated family. The order of groups matters: handle_line() sends events to groups[0], and
// the look-up reply numbers the groups in this order.
struct Family {
    std::string name;
    uint16_t id;
    std::vector<Group> groups;
};

// Created on first use and not destroyed, so the detached service thread can still read it while
// the process exits. The Register constructor fills it at load time; after that it is read without
// a lock, and the Family pointers handed out by the look-ups below stay valid because the vector
// no longer grows.
std::vector<Family> &families()
{
    static auto *f = new std::vector<Family>;
    return *f;
}

// An exact, case-sensitive match; if the configuration names a family twice, the first entry wins.
// Null means the family is not simulated.
const Family *family_by_name(const std::string &name)
{
    for (const auto &f : families()) {
        if (f.name == name)
            return &f;
    }
    return nullptr;
}

const Family *family_by_id(uint32_t id)
{
    for (const auto &f : families()) {
        if (f.id == id)
            return &f;
    }
    return nullptr;
}

// Finds the family that owns a multicast group number. setsockopt() uses the answer to tell a
// simulated group from one of the kernel's.
const Family *family_of_group(uint32_t group)
{
    for (const auto &f : families()) {
        for (const auto &g : f.groups) {
            if (g.id == group)
                return &f;
        }
    }
    return nullptr;
}

// What travels on the socketpair ahead of each message.
struct Envelope {
    // Sender's port, reported to the program as nl_pid; 0 stands for the kernel.
    uint32_t port;
    // Bit mask of groups as in nl_groups, not a group number (see group_mask).
    uint32_t groups;
};

// ---------------------------------------------------------------- building messages

class Message {
public:
    // Starts the message with both headers, 16 + 4 = 20 bytes. nlmsg_len stays 0 until finish()
    // fills it in, so the bytes must not be sent before that.
    Message(uint16_t type, uint16_t flags, uint32_t seq, uint32_t port, uint8_t cmd, uint8_t version)
    {
        nlmsghdr h{};
        h.nlmsg_type = type;
        h.nlmsg_flags = flags;
        h.nlmsg_seq = seq;
        h.nlmsg_pid = port;
        append(&h, sizeof h);
        genlmsghdr g{};
        g.cmd = cmd;
        g.version = version;
        append(&g, sizeof g);
    }

    void attr(uint16_t type, const void *payload, size_t len)
    {
        nlattr a;
        // The length counts header and payload but not the padding: a one-byte payload gives
        // nla_len 5, and pad() then brings the attribute to 8 bytes so that the next one starts
        // aligned.
        a.nla_len = static_cast<uint16_t>(NLA_HDRLEN + len);
        a.nla_type = type;
        append(&a, sizeof a);
        append(payload, len);
        pad();
    }
    void u16(uint16_t type, uint16_t v) { attr(type, &v, sizeof v); }
    void u32(uint16_t type, uint32_t v) { attr(type, &v, sizeof v); }
    // The terminating NUL is part of the payload, so a two-character string has nla_len 4 + 3 = 7
    // and takes 8 bytes.
    void str(uint16_t type, const std::string &s) { attr(type, s.c_str(), s.size() + 1); }
    // An attribute header whose length is given as is, with no payload.
    void bad_header(uint16_t type, uint16_t len)
    {
        nlattr a;
        a.nla_len = len;
        a.nla_type = type;
        append(&a, sizeof a);
    }
    // Opens a nested attribute with length 0 and returns its offset for end_nest(). It is an
    // offset and not a pointer because later appends may move the buffer.
    size_t begin_nest(uint16_t type)
    {
        size_t at = bytes_.size();
        bad_header(type, 0);
        return at;
    }
    // Writes the length over the start of the header, where nla_len is the first field. Everything
    // appended since begin_nest() is counted, so inner nests have to be ended before outer ones.
    // Two u32 attributes in a nest give 4 + 8 + 8 = 20.
    void end_nest(size_t at)
    {
        uint16_t len = static_cast<uint16_t>(bytes_.size() - at);
        std::memcpy(bytes_.data() + at, &len, sizeof len);
    }

    // Completes the message by writing the total size into nlmsg_len, the first field of the
    // header. The reference points into this object and is good only while the object lives and
    // nothing more is appended.
    const std::vector<char> &finish()
    {
        uint32_t len = static_cast<uint32_t>(bytes_.size());
        std::memcpy(bytes_.data(), &len, sizeof len);
        return bytes_;
    }

private:
    void append(const void *p, size_t n)
    {
        const char *c = static_cast<const char *>(p);
        bytes_.insert(bytes_.end(), c, c + n);
    }
    void pad()
    {
        while (bytes_.size() % NLA_ALIGNTO != 0)
            bytes_.push_back(0);
    }
    std::vector<char> bytes_;
};

// ---------------------------------------------------------------- sockets

class NetlinkSocket;

// State shared by the program's threads and the service thread. The mutex guards sockets and
// started; wake and fifo are set before the thread starts.
struct Service {
    std::mutex mutex;
    std::vector<std::shared_ptr<NetlinkSocket>> sockets;
    int wake = -1;
    int fifo = -1;
    bool started = false;
};

Service &service()
{
    static auto *s = new Service;  // used until the process ends
    return *s;
}

// Makes the service thread leave poll() and take a fresh copy of the socket list. Wakes that come
// close together add up in the eventfd counter and are cleared by one read. Before the service has
// started, wake is -1 and nothing happens.
void wake_service()
{
    uint64_t one = 1;
    if (service().wake >= 0)
        (void)!::write(service().wake, &one, sizeof one);
}

// Joins three descriptors: the program's end of the socketpair, our end (peer_), and a real
// netlink socket (kernel_). What the program sends goes to kernel_ or is answered here; what it
// receives has been queued through peer_ by deliver(), either by answer_locally() on the program's
// thread or by the service thread.
class NetlinkSocket : public simboard::Device {
public:
    NetlinkSocket(int app, int peer, int kernel) : app_(app), peer_(peer), kernel_(kernel) {}
    // These two are closed here and not in close(), because the service thread may still hold a
    // reference and be polling kernel_. Closing them earlier would let their numbers be reused
    // under it.
    ~NetlinkSocket() override
    {
        simboard::real::close(peer_);
        simboard::real::close(kernel_);
    }

    int kernel_fd() const { return kernel_; }

    // Asked by the service thread while the program may be joining or leaving on another thread,
    // hence the lock.
    bool member_of(uint32_t group)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return groups_.count(group) != 0;
    }
    bool member_of_any()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return !groups_.empty();
    }

    // Queues one message for the program, as sent from `port`.
    bool deliver(uint32_t port, uint32_t groups, const char *msg, size_t len)
    {
        std::vector<char> packet(sizeof(Envelope) + len);
        Envelope e{port, groups};
        std::memcpy(packet.data(), &e, sizeof e);
        std::memcpy(packet.data() + sizeof e, msg, len);
        // Envelope and message go out in one send, so they arrive as one packet. MSG_DONTWAIT
        // keeps a program that does not read from stalling the service thread: when its queue is
        // full the message is dropped and false is returned. MSG_NOSIGNAL avoids SIGPIPE if the
        // program has just closed its end.
        return ::send(peer_, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0;
    }

    ssize_t recvfrom(int fd, void *buf, size_t n, int flags, sockaddr *addr, socklen_t *addr_len) override
    {
        std::vector<char> packet(sizeof(Envelope) + kMaxMessage);
        // MSG_TRUNC is held back from the real call, since the size it reported would include the
        // envelope; it is worked out below instead.
        ssize_t r = simboard::real::recvfrom(fd, packet.data(), packet.size(), flags & (MSG_PEEK | MSG_DONTWAIT),
                                             nullptr, nullptr);
        if (r < 0)
            return r;
        // Too short for an envelope, as when the other end is closed and the call returns 0.
        if (static_cast<size_t>(r) < sizeof(Envelope))
            return 0;
        Envelope e;
        std::memcpy(&e, packet.data(), sizeof e);
        size_t len = static_cast<size_t>(r) - sizeof e;
        std::memcpy(buf, packet.data() + sizeof e, std::min(n, len));
        fill_address(e, addr, addr_len);
        // As on a real netlink socket, a message that does not fit is cut. For 100 bytes read into
        // a 40-byte buffer the result is 40, or 100 if the caller passed MSG_TRUNC. Unless
        // MSG_PEEK was given, the rest of the packet is gone.
        return static_cast<ssize_t>((flags & MSG_TRUNC) ? len : std::min(n, len));
    }

    ssize_t read(int fd, void *buf, size_t n) override { return recvfrom(fd, buf, n, 0, nullptr, nullptr); }

    // Same steps as recvfrom(), but the message is spread over the caller's buffers and the
    // truncation is also reported in msg_flags.
    ssize_t recvmsg(int fd, msghdr *msg, int flags) override
    {
        std::vector<char> packet(sizeof(Envelope) + kMaxMessage);
        ssize_t r = simboard::real::recvfrom(fd, packet.data(), packet.size(), flags & (MSG_PEEK | MSG_DONTWAIT),
                                             nullptr, nullptr);
        if (r < 0)
            return r;
        msg->msg_flags = 0;
        // No ancillary data is passed on, so the caller must not find its own buffer length here
        // and parse stale bytes.
        msg->msg_controllen = 0;
        if (static_cast<size_t>(r) < sizeof(Envelope))
            return 0;
        Envelope e;
        std::memcpy(&e, packet.data(), sizeof e);
        size_t len = static_cast<size_t>(r) - sizeof e, done = 0;
        // Fills the buffers in order until the message or the buffers run out. With buffers of 20
        // and 30 bytes, a 60-byte message ends with done = 50 and MSG_TRUNC set below.
        for (size_t i = 0; i < msg->msg_iovlen && done < len; ++i) {
            size_t k = std::min(msg->msg_iov[i].iov_len, len - done);
            std::memcpy(msg->msg_iov[i].iov_base, packet.data() + sizeof e + done, k);
            done += k;
        }
        if (done < len)
            msg->msg_flags |= MSG_TRUNC;
        socklen_t name_len = msg->msg_namelen;
        fill_address(e, static_cast<sockaddr *>(msg->msg_name), msg->msg_name ? &name_len : nullptr);
        msg->msg_namelen = msg->msg_name ? name_len : 0;
        return static_cast<ssize_t>((flags & MSG_TRUNC) ? len : done);
    }

    // Offers the request to answer_locally() first and passes it to the real socket if that
    // declines. A local answer is already queued when this returns, so the program's next receive
    // can find it. The descriptor is ignored because the program's one leads to the socketpair and
    // not to netlink.
    ssize_t sendto(int, const void *buf, size_t n, int flags, const sockaddr *addr, socklen_t len) override
    {
        if (to_kernel(addr, len) && answer_locally(static_cast<const char *>(buf), n))
            return static_cast<ssize_t>(n);
        return simboard::real::sendto(kernel_, buf, n, flags, addr, len);
    }

    ssize_t write(int fd, const void *buf, size_t n) override { return sendto(fd, buf, n, 0, nullptr, 0); }

    ssize_t sendmsg(int fd, const msghdr *msg, int flags) override
    {
        // Header and payload may sit in separate buffers, so they are joined for parsing. If the
        // request is passed on, the caller's own msghdr is used, with its address and control data
        // intact.
        std::vector<char> flat;
        for (size_t i = 0; i < msg->msg_iovlen; ++i) {
            const char *p = static_cast<const char *>(msg->msg_iov[i].iov_base);
            flat.insert(flat.end(), p, p + msg->msg_iov[i].iov_len);
        }
        if (to_kernel(static_cast<const sockaddr *>(msg->msg_name), msg->msg_namelen) &&
            answer_locally(flat.data(), flat.size()))
            return static_cast<ssize_t>(flat.size());
        (void)fd;
        return simboard::real::sendmsg(kernel_, msg, flags);
    }

    // Bound on the real socket, so the port is the one the kernel knows and port() reads back.
    int bind(int, const sockaddr *addr, socklen_t len) override { return simboard::real::bind(kernel_, addr, len); }
    int connect(int, const sockaddr *addr, socklen_t len) override
    {
        return simboard::real::connect(kernel_, addr, len);
    }

    int setsockopt(int, int level, int name, const void *val, socklen_t len) override
    {
        if (level == SOL_NETLINK && (name == NETLINK_ADD_MEMBERSHIP || name == NETLINK_DROP_MEMBERSHIP) &&
            val != nullptr && len >= sizeof(uint32_t)) {
            uint32_t group;
            std::memcpy(&group, val, sizeof group);
            // The kernel does not have the simulated groups, so membership is kept in groups_ and
            // the kernel is not asked. Joining twice is the same as joining once, and leaving a
            // group that was not joined still returns 0. Other groups and options go to the real
            // socket.
            if (const Family *f = family_of_group(group)) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (name == NETLINK_ADD_MEMBERSHIP)
                    groups_.insert(group);
                else
                    groups_.erase(group);
                simboard::log("netlink", "%s %s group %u", name == NETLINK_ADD_MEMBERSHIP ? "join" : "leave",
                              f->name.c_str(), group);
                return 0;
            }
        }
        return simboard::real::setsockopt(kernel_, level, name, val, len);
    }

    int getsockopt(int, int level, int name, void *val, socklen_t *len) override
    {
        return simboard::real::getsockopt(kernel_, level, name, val, len);
    }

    // Takes the socket off the service list and then wakes the thread, which may be polling with
    // an older copy of the list. The object, and with it peer_ and kernel_, goes away when the
    // last reference is dropped. The list lock is released before the wake.
    int close(int fd) override
    {
        {
            Service &s = service();
            std::lock_guard<std::mutex> lock(s.mutex);
            auto &v = s.sockets;
            v.erase(std::remove_if(v.begin(), v.end(), [this](const auto &p) { return p.get() == this; }), v.end());
        }
        wake_service();
        return simboard::real::close(fd);
    }

private:
    // True if the message is meant for the kernel: port 0 and no groups. A missing address counts
    // as the kernel, which is how write() gets its requests answered.
    static bool to_kernel(const sockaddr *addr, socklen_t len)
    {
        if (addr == nullptr)
            return true;
        if (len < sizeof(sockaddr_nl) || addr->sa_family != AF_NETLINK)
            return false;
        sockaddr_nl nl;
        std::memcpy(&nl, addr, sizeof nl);
        return nl.nl_pid == 0 && nl.nl_groups == 0;
    }

    static void fill_address(const Envelope &e, sockaddr *addr, socklen_t *addr_len)
    {
        if (addr == nullptr || addr_len == nullptr)
            return;
        sockaddr_nl nl{};
        nl.nl_family = AF_NETLINK;
        nl.nl_pid = e.port;
        nl.nl_groups = e.groups;
        // Copies no more than the caller has room for but reports the full size, as the socket
        // calls do, so the caller can tell that the address was cut.
        std::memcpy(addr, &nl, std::min<size_t>(*addr_len, sizeof nl));
        *addr_len = sizeof nl;
    }

    // The port the kernel gave the real socket, or 0 if it has none yet or the call fails. Replies
    // made here carry it in nlmsg_pid.
    uint32_t port() const
    {
        sockaddr_nl nl{};
        socklen_t len = sizeof nl;
        if (::getsockname(kernel_, reinterpret_cast<sockaddr *>(&nl), &len) < 0)
            return 0;
        return nl.nl_pid;
    }

    // A controller request for a simulated family is answered here.
    bool answer_locally(const char *msg, size_t n)
    {
        if (n < NLMSG_HDRLEN + GENL_HDRLEN)
            return false;
        nlmsghdr h;
        std::memcpy(&h, msg, sizeof h);
        genlmsghdr g;
        std::memcpy(&g, msg + NLMSG_HDRLEN, sizeof g);
        // Dumps of all families are left to the kernel, as are other commands and other message
        // types. The length in the header must lie within the bytes sent and cover both headers,
        // because the loop below trusts it as its bound.
        if (h.nlmsg_type != GENL_ID_CTRL || g.cmd != CTRL_CMD_GETFAMILY || (h.nlmsg_flags & NLM_F_DUMP) != 0 ||
            h.nlmsg_len > n || h.nlmsg_len < NLMSG_HDRLEN + GENL_HDRLEN)
            return false;
        const Family *family = nullptr;
        std::string asked;
        for (size_t at = NLMSG_HDRLEN + GENL_HDRLEN; at + NLA_HDRLEN <= h.nlmsg_len;) {
            nlattr a;
            std::memcpy(&a, msg + at, sizeof a);
            // A length below the header size would keep the loop from moving on, and one past the
            // end would read beyond the message; either ends the scan with what was found so far.
            if (a.nla_len < NLA_HDRLEN || at + a.nla_len > h.nlmsg_len)
                break;
            const char *payload = msg + at + NLA_HDRLEN;
            size_t plen = a.nla_len - NLA_HDRLEN;
            if (a.nla_type == CTRL_ATTR_FAMILY_NAME) {
                // The name need not be terminated, so strnlen keeps the read inside the payload.
                asked.assign(payload, strnlen(payload, plen));
                family = family_by_name(asked);
            } else if (a.nla_type == CTRL_ATTR_FAMILY_ID && plen >= sizeof(uint16_t)) {
                uint16_t id;
                std::memcpy(&id, payload, sizeof id);
                family = family_by_id(id);
                asked = "id " + std::to_string(id);
            }
            // Attributes start at multiples of 4: one with nla_len 7 moves the position on by 8.
            // This may step past the end after the last attribute, and the loop condition then
            // stops it.
            at += NLA_ALIGN(a.nla_len);
        }
        // Not one of ours. Returning false makes the caller forward the request, so the kernel
        // gives its own answer or error.
        if (family == nullptr) {
            simboard::log("netlink", "look-up of %s passed to the kernel", asked.c_str());
            return false;
        }
        simboard::log("netlink", "look-up of %s: family %u", family->name.c_str(), family->id);

        // The reply, attribute by attribute in the kernel's order.
        uint32_t me = port();
        // The request's sequence number is repeated so that the program can match the reply to it.
        Message reply(GENL_ID_CTRL, 0, h.nlmsg_seq, me, CTRL_CMD_NEWFAMILY, 2);
        reply.str(CTRL_ATTR_FAMILY_NAME, family->name);
        reply.u16(CTRL_ATTR_FAMILY_ID, family->id);
        reply.u32(CTRL_ATTR_VERSION, 1);
        reply.u32(CTRL_ATTR_HDRSIZE, 0);
        reply.u32(CTRL_ATTR_MAXATTR, 8);
        size_t ops = reply.begin_nest(CTRL_ATTR_OPS);
        size_t op = reply.begin_nest(1);
        reply.u32(CTRL_ATTR_OP_ID, 1);
        reply.u32(CTRL_ATTR_OP_FLAGS, 0);
        reply.end_nest(op);
        reply.end_nest(ops);
        if (!family->groups.empty()) {
            size_t groups = reply.begin_nest(CTRL_ATTR_MCAST_GROUPS);
            // Each group is a nest of its own whose attribute type is its position in the list,
            // counted from 1.
            uint16_t index = 1;
            for (const auto &gr : family->groups) {
                size_t one = reply.begin_nest(index++);
                reply.u32(CTRL_ATTR_MCAST_GRP_ID, gr.id);
                reply.str(CTRL_ATTR_MCAST_GRP_NAME, gr.name);
                reply.end_nest(one);
            }
            reply.end_nest(groups);
        }
        const auto &bytes = reply.finish();
        // Sent as from port 0, since programs commonly check that a controller reply comes from
        // the kernel.
        deliver(0, 0, bytes.data(), bytes.size());
        // An acknowledgement is an error message with code 0 that quotes the request's header, 16
        // + 20 = 36 bytes. It has to follow the reply, because a program may stop reading once it
        // sees the acknowledgement.
        if (h.nlmsg_flags & NLM_F_ACK) {
            std::vector<char> ack(NLMSG_HDRLEN + sizeof(nlmsgerr), 0);
            nlmsghdr ah{};
            ah.nlmsg_len = static_cast<uint32_t>(ack.size());
            ah.nlmsg_type = NLMSG_ERROR;
            ah.nlmsg_seq = h.nlmsg_seq;
            ah.nlmsg_pid = me;
            std::memcpy(ack.data(), &ah, sizeof ah);
            nlmsgerr err{};
            err.error = 0;
            err.msg = h;
            std::memcpy(ack.data() + NLMSG_HDRLEN, &err, sizeof err);
            deliver(0, 0, ack.data(), ack.size());
        }
        return true;
    }

    int app_;
    int peer_;
    int kernel_;
    std::mutex mutex_;
    // Simulated groups this socket has joined, guarded by mutex_.
    std::set<uint32_t> groups_;
};

// ---------------------------------------------------------------- events from tests

uint32_t group_mask(uint32_t group) { return group >= 1 && group <= 32 ? 1U << (group - 1) : 0; }

// "%20" and the like in a text word.
std::string unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            char *end = nullptr;
            std::string two = s.substr(i + 1, 2);
            long v = std::strtol(two.c_str(), &end, 16);
            if (*end == '\0') {
                out += static_cast<char>(v);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Turns "0aff" into the bytes 0x0a and 0xff. An odd number of digits or a bad pair gives false;
// bytes before the bad pair are then already in out, so callers discard it.
bool hex_bytes(const std::string &hex, std::vector<char> *out)
{
    if (hex.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        char *end = nullptr;
        std::string two = hex.substr(i, 2);
        long v = std::strtol(two.c_str(), &end, 16);
        if (*end != '\0')
            return false;
        out->push_back(static_cast<char>(v));
    }
    return true;
}

// Sends the message to every socket that `wanted` picks; returns how many.
template <typename Pick>
int send_to_members(uint32_t port, uint32_t groups, const std::vector<char> &msg, Pick wanted)
{
    std::vector<std::shared_ptr<NetlinkSocket>> sockets;
    {
        // The list is copied under the lock and the sending is done after it is released, so
        // programs can open and close sockets meanwhile. The shared pointers keep a socket alive
        // even if it is closed during the loop.
        std::lock_guard<std::mutex> lock(service().mutex);
        sockets = service().sockets;
    }
    int sent = 0;
    for (const auto &s : sockets) {
        if (wanted(*s) && s->deliver(port, groups, msg.data(), msg.size()))
            ++sent;
    }
    return sent;
}

// One line of the FIFO.
// Notes what became of the FIFO's line number `n` ("message 3: ...").
void note(int n, const char *format, ...) __attribute__((format(printf, 2, 3)));
void note(int n, const char *format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    simboard::log("netlink", "message %d: %s", n, text);
}

// Carries out one request. For "event KV_DI 1 u32:0 u8:1 u32:1", words[1] is the family, words[2]
// the command, and the rest become attributes 1, 2 and 3 of 8 bytes each after padding, so the
// message has 20 + 24 = 44 bytes. The outcome of each line with words in it is logged through
// note().
void handle_line(const std::string &text)
{
    static int lines = 0;  // only the service thread counts
    // Counted before the check for blank lines, so the numbers in the log match the lines written
    // to the FIFO.
    int n = ++lines;
    std::vector<std::string> words;
    {
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
                ++i;
            size_t j = i;
            while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\r')
                ++j;
            if (j > i)
                words.push_back(text.substr(i, j - i));
            i = j;
        }
    }
    if (words.empty())
        return;
    uint32_t port = 0;
    std::string via;
    size_t w = 1;
    // The options from= and via= are recognized directly after the first word, in either order.
    // The first word that is neither ends them, and w then points at it.
    for (; w < words.size(); ++w) {
        if (words[w].rfind("from=", 0) == 0)
            port = static_cast<uint32_t>(simboard::conf::number_or(words[w].substr(5), 0));
        else if (words[w].rfind("via=", 0) == 0)
            via = words[w].substr(4);
        else
            break;
    }

    // The bytes are sent as given, with no header built or checked, so a test can send malformed
    // messages. As no family is named, they go to every socket that has joined some simulated
    // group.
    if (words[0] == "raw" && w < words.size()) {
        std::vector<char> msg;
        if (!hex_bytes(words[w], &msg)) {
            note(n, "bad raw message: %s", text.c_str());
            return;
        }
        int sent = send_to_members(port, 0, msg, [](NetlinkSocket &s) { return s.member_of_any(); });
        note(n, "raw message of %zu bytes to %d socket(s)", msg.size(), sent);
        return;
    }
    if (words[0] != "event" || w + 1 >= words.size()) {
        note(n, "bad request: %s", text.c_str());
        return;
    }
    const Family *family = family_by_name(words[w]);
    // With via= the message keeps the id of its own family but travels through the group of
    // another one.
    const Family *route = via.empty() ? family : family_by_name(via);
    long long cmd;
    if (family == nullptr || route == nullptr || !simboard::conf::number(words[w + 1], &cmd)) {
        note(n, "bad event: %s", text.c_str());
        return;
    }
    Message m(family->id, 0, 0, 0, static_cast<uint8_t>(cmd), 1);
    uint16_t type = 1;
    // The attribute type is the position in the line, starting at 1. One bad attribute gives up
    // the whole event, so a half-built message is not sent.
    for (size_t i = w + 2; i < words.size(); ++i, ++type) {
        const std::string &a = words[i];
        size_t colon = a.find(':');
        std::string kind = a.substr(0, colon), value = colon == std::string::npos ? "" : a.substr(colon + 1);
        long long v = 0;
        bool numeric = simboard::conf::number(value, &v);
        if (kind == "u8" && numeric) {
            uint8_t x = static_cast<uint8_t>(v);
            m.attr(type, &x, sizeof x);
        } else if (kind == "u16" && numeric) {
            uint16_t x = static_cast<uint16_t>(v);
            m.attr(type, &x, sizeof x);
        } else if ((kind == "u32" || kind == "s32") && numeric) {
            // Serves signed values too: -1 becomes 0xffffffff, the same four bytes as the signed
            // number.
            uint32_t x = static_cast<uint32_t>(v);
            m.attr(type, &x, sizeof x);
        } else if (kind == "u64" && numeric) {
            uint64_t x = static_cast<uint64_t>(v);
            m.attr(type, &x, sizeof x);
        } else if (kind == "str") {
            m.str(type, unescape(value));
        } else if (kind == "bytes") {
            std::vector<char> b;
            if (!hex_bytes(value, &b)) {
                note(n, "bad attribute %s", a.c_str());
                return;
            }
            m.attr(type, b.data(), b.size());
        } else if (kind == "len" && numeric) {
            // Just a header with the length the test chose, which lets it claim more or less than
            // what follows.
            m.bad_header(type, static_cast<uint16_t>(v));
        } else {
            note(n, "bad attribute %s", a.c_str());
            return;
        }
    }
    const auto &msg = m.finish();
    if (route->groups.empty()) {
        note(n, "event %s cmd %lld: the family has no multicast group", family->name.c_str(), cmd);
        return;
    }
    // Events go to the first group of the family; further groups in the configuration can be
    // joined but get no events from here.
    uint32_t group = route->groups[0].id;
    int sent = send_to_members(port, group_mask(group), msg, [group](NetlinkSocket &s) { return s.member_of(group); });
    note(n, "event %s cmd %lld (%zu bytes) to %d socket(s)", family->name.c_str(), cmd, msg.size(), sent);
}

// The service thread: events from the FIFO, and the kernel's messages
// for every socket passed on to the program.
void serve()
{
    Service &s = service();
    std::string pending;
    std::vector<char> buf(kMaxMessage);
    for (;;) {
        // Copied afresh on each pass. The copy keeps every kernel_ descriptor open until the pass
        // ends, and the lock must be free again before handle_line(), which takes it in
        // send_to_members().
        std::vector<std::shared_ptr<NetlinkSocket>> sockets;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            sockets = s.sockets;
        }
        // Entries 0 and 1 are the eventfd and the FIFO, so socket i is found at fds[i + 2] below.
        std::vector<pollfd> fds = {{s.wake, POLLIN, 0}, {s.fifo, POLLIN, 0}};
        for (const auto &k : sockets)
            fds.push_back({k->kernel_fd(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            uint64_t v;
            (void)!::read(s.wake, &v, sizeof v);
        }
        if (fds[1].revents & POLLIN) {
            ssize_t n;
            // The FIFO is non-blocking, so this reads until it is empty. A line without its
            // newline stays in pending for a later pass.
            while ((n = ::read(s.fifo, buf.data(), buf.size())) > 0)
                pending.append(buf.data(), static_cast<size_t>(n));
            size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                handle_line(line);
            }
        }
        for (size_t i = 0; i < sockets.size(); ++i) {
            if (!(fds[i + 2].revents & POLLIN))
                continue;
            sockaddr_nl from{};
            socklen_t len = sizeof from;
            ssize_t n = simboard::real::recvfrom(sockets[i]->kernel_fd(), buf.data(), buf.size(), MSG_DONTWAIT,
                                                 reinterpret_cast<sockaddr *>(&from), &len);
            // The sender's port and groups go into the envelope, so the program sees the address
            // the kernel gave.
            if (n > 0)
                sockets[i]->deliver(from.nl_pid, from.nl_groups, buf.data(), static_cast<size_t>(n));
        }
    }
}

// Starts the service once per process; the lock keeps two threads that open sockets together from
// starting it twice. False means that there is no board path or that a descriptor could not be
// made.
bool start_service()
{
    Service &s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.started)
        return true;
    std::string fifo = simboard::board_path("netlink.fifo");
    if (fifo.empty())
        return false;
    if (mkfifo(fifo.c_str(), 0644) < 0 && errno != EEXIST)
        return false;
    // Opening for writing as well keeps one writer on the FIFO, so it does not report end of file,
    // and poll() does not spin, each time a test closes its end.
    s.fifo = simboard::real::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    s.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.fifo < 0 || s.wake < 0)
        return false;
    // Both descriptors must be set by now, as the thread uses them without checking. Its first
    // pass waits for the lock held here.
    std::thread(serve).detach();
    s.started = true;
    return true;
}

// Called for AF_NETLINK sockets. kPass leaves the socket to the real call, for other protocols or
// when the service cannot start.
int open_socket(int domain, int type, int protocol)
{
    if (protocol != NETLINK_GENERIC || families().empty())
        return simboard::kPass;
    // A failure to start the service is not the program's error, so errno is put back before
    // passing on.
    int saved = errno;
    if (!start_service()) {
        errno = saved;
        return simboard::kPass;
    }
    // Takes over the program's type flags, but is always close-on-exec: the program does not know
    // of this descriptor and could not close it.
    int kernel = simboard::real::socket(domain, type | SOCK_CLOEXEC, protocol);
    if (kernel < 0)
        return -1;
    int pair[2];
    // SOCK_SEQPACKET keeps message boundaries, which the envelope format depends on. The flags the
    // program asked for apply to its own end, pair[0]; our end is then set to close-on-exec and
    // blocking.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | (type & (SOCK_CLOEXEC | SOCK_NONBLOCK)), 0, pair) < 0) {
        int e = errno;
        simboard::real::close(kernel);
        errno = e;
        return -1;
    }
    ::fcntl(pair[1], F_SETFD, FD_CLOEXEC);
    ::fcntl(pair[1], F_SETFL, ::fcntl(pair[1], F_GETFL) & ~O_NONBLOCK);
    // From here on the object owns pair[1] and kernel and closes them in its destructor.
    auto sock = std::make_shared<NetlinkSocket>(pair[0], pair[1], kernel);
    {
        std::lock_guard<std::mutex> lock(service().mutex);
        service().sockets.push_back(sock);
    }
    simboard::attach(pair[0], sock);
    // The service thread may be in poll() with a list that lacks this socket; without the wake,
    // the kernel's replies would lie unread until something else ended that poll.
    wake_service();
    simboard::log("netlink", "socket");
    return pair[0];
}

// Loads the families when the library is loaded. The socket hook is registered only if there are
// some, so without them netlink sockets are left alone.
struct Register {
    Register()
    {
        for (const auto &line : simboard::conf::read("netlink.conf")) {
            if (line[0] != "family" || line.size() < 3)
                continue;
            Family f;
            f.name = line[1];
            f.id = static_cast<uint16_t>(simboard::conf::number_or(line[2], 0));
            // The words after the id are taken as pairs of group name and number; a last name
            // without a number is ignored. "family ANALOG 0x20 analog_events 9" has five words and
            // gives one group, "family NOGROUP 0x21" gives none.
            for (size_t i = 3; i + 1 < line.size(); i += 2)
                f.groups.push_back({line[i], static_cast<uint32_t>(simboard::conf::number_or(line[i + 1], 0))});
            families().push_back(f);
        }
        if (!families().empty())
            simboard::register_socket(AF_NETLINK, open_socket);
    }
} register_netlink;

}  // namespace
