// The stand-in library's CAN sockets, called as SocketCAN programs call
// them, inside a fresh board per case: what they return, the errors the
// kernel gives, how frames are routed. Built like the delivered programs
// (fortified) in the normal build, so that read, recv and recvfrom reach
// the stand-in through their checked variants.
#include "board.h"
#include "node.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <new>
#include <gtest/gtest.h>
#include <linux/can.h>
#include <linux/can/bcm.h>
#include <linux/can/error.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using simcan::make_frame;
using simcan::Node;

// The directory of the board this process runs in. SIMBOARD_DIR must be set, because a std::string
// cannot be built from the null pointer that getenv returns for a missing variable.
std::string board() { return std::getenv("SIMBOARD_DIR"); }

// Cleared as a whole before the two fields are set, so that the address part which raw and
// broadcast-manager sockets do not use holds zeros and not stack contents.
sockaddr_can can_addr(int ifindex)
{
    sockaddr_can a;
    std::memset(&a, 0, sizeof a);
    a.can_family = AF_CAN;
    a.can_ifindex = ifindex;
    return a;
}

// A raw socket bound to an interface index (0: all).
int raw(int ifindex = 0)
{
    // EXPECT and not ASSERT here, since ASSERT can leave only a function that returns void. After
    // a failure the caller still gets the descriptor, possibly -1, and its own calls then fail as
    // well.
    int s = socket(PF_CAN, SOCK_RAW, CAN_RAW);
    EXPECT_GE(s, 0) << std::strerror(errno);
    sockaddr_can a = can_addr(ifindex);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << std::strerror(errno);
    return s;
}

// A broadcast-manager socket connected to an interface index; this kind is tied by connect, where
// a raw socket uses bind. With index 0 it has no interface of its own, so each message must name
// one through sendto.
int bcm(int ifindex = 0)
{
    int s = socket(PF_CAN, SOCK_DGRAM, CAN_BCM);
    EXPECT_GE(s, 0) << std::strerror(errno);
    sockaddr_can a = can_addr(ifindex);
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << std::strerror(errno);
    return s;
}

// True when poll reports the descriptor within the limit. A time-out (0) and a failed poll (-1)
// both count as not readable, and a limit of 0 looks once without waiting.
bool readable(int fd, int limit_ms)
{
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, limit_ms) == 1;
}

// The next frame on a raw socket within the limit, as candump shows it,
// or "" on time-out.
std::string take(int fd, int limit_ms = simboard::wait_limit_ms())
{
    // Polling first keeps a missing frame from hanging the test: the read below blocks on an empty
    // socket.
    if (!readable(fd, limit_ms))
        return "";
    can_frame f;
    ssize_t n = read(fd, &f, sizeof f);
    EXPECT_EQ(n, static_cast<ssize_t>(sizeof f));
    return simcan::describe(f);
}

// Whole milliseconds, rounded down: 199.9 ms counts as 199, which lower bounds on a measured time
// have to allow for.
long ms_since(Clock::time_point t)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// One row of an error table. The call is stored and runs only when check() reaches it, and its int
// or ssize_t result widens to long, so that one type serves socket, ioctl-like calls and writes.
struct ErrCase {
    const char *name;
    std::function<long()> call;
    int error;  // 0: must succeed
};

// Runs the cases in table order on whatever sockets they captured, so a row may rely on the effect
// of a row above it. A failed expectation is reported by name and the remaining rows still run.
void check(const std::vector<ErrCase> &cases)
{
    for (const auto &c : cases) {
        // A successful call need not touch errno, and a failing one must set it; clearing it first
        // keeps a value left by the previous case from passing for this one's.
        errno = 0;
        long r = c.call();
        // Success is any result from 0 up, because the tables mix descriptors, byte counts and
        // plain zeros. Exact byte counts are checked separately in the tests.
        if (c.error == 0) {
            EXPECT_GE(r, 0) << c.name << ": " << std::strerror(errno);
        } else {
            EXPECT_EQ(r, -1) << c.name;
            EXPECT_EQ(errno, c.error) << c.name << ": " << std::strerror(errno);
        }
    }
}

// ================================================================ sockets and interfaces

TEST(CanStandIn, SocketTypesAndProtocols)
{
    // Type and protocol must agree: CAN_RAW goes with SOCK_RAW and CAN_BCM with SOCK_DGRAM, and
    // the wrong pairing gives EPROTOTYPE. A protocol number within the CAN range that is not
    // provided (6) gives EPROTONOSUPPORT, one beyond the range (99) EINVAL.
    check({
        {"raw", [] { return socket(PF_CAN, SOCK_RAW, CAN_RAW); }, 0},
        {"broadcast manager", [] { return socket(PF_CAN, SOCK_DGRAM, CAN_BCM); }, 0},
        {"raw as datagram", [] { return socket(PF_CAN, SOCK_DGRAM, CAN_RAW); }, EPROTOTYPE},
        {"bcm as raw", [] { return socket(PF_CAN, SOCK_RAW, CAN_BCM); }, EPROTOTYPE},
        {"ISO-TP", [] { return socket(PF_CAN, SOCK_DGRAM, 6); }, EPROTONOSUPPORT},
        {"no such protocol", [] { return socket(PF_CAN, SOCK_RAW, 99); }, EINVAL},
    });
    int s = socket(PF_CAN, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, CAN_RAW);
    ASSERT_GE(s, 0);
    EXPECT_TRUE(fcntl(s, F_GETFL) & O_NONBLOCK);
    // SO_TYPE must come back as bare SOCK_RAW, without the SOCK_NONBLOCK and SOCK_CLOEXEC bits
    // that were passed in the same argument.
    struct {
        int option, value;
    } opts[] = {{SO_TYPE, SOCK_RAW}, {SO_PROTOCOL, CAN_RAW}, {SO_DOMAIN, PF_CAN}, {SO_ERROR, 0}};
    for (auto o : opts) {
        // Starts at a value that no row expects, so an option that reports success without writing
        // its result is noticed, even SO_ERROR with its expected 0.
        int v = -1;
        socklen_t len = sizeof v;
        EXPECT_EQ(getsockopt(s, SOL_SOCKET, o.option, &v, &len), 0);
        EXPECT_EQ(v, o.value) << o.option;
    }
    close(s);
}

// Interface indexes start at 3 while Node counts the buses from 0, so can2 is index 5 here and
// interface 2 in Node::send. The other tests use both numberings.
TEST(CanStandIn, InterfaceIndexes)
{
    int s = socket(PF_CAN, SOCK_DGRAM, CAN_BCM);
    ASSERT_GE(s, 0);
    // "can" and "can10" are there to catch a lookup that compares only a prefix or reads only the
    // first digit.
    struct {
        const char *name;
        int index;  // -1: ENODEV
    } cases[] = {{"can0", 3}, {"can1", 4}, {"can2", 5}, {"can3", 6},
                 {"can4", -1}, {"can", -1}, {"eth0", -1}, {"can10", -1}};
    for (const auto &c : cases) {
        ifreq ifr;
        std::memset(&ifr, 0, sizeof ifr);
        // Copies at most IFNAMSIZ - 1 characters into a cleared structure, so the name stays
        // terminated whatever its length.
        std::strncpy(ifr.ifr_name, c.name, IFNAMSIZ - 1);
        errno = 0;
        int r = ioctl(s, SIOCGIFINDEX, &ifr);
        if (c.index < 0) {
            EXPECT_EQ(r, -1) << c.name;
            EXPECT_EQ(errno, ENODEV) << c.name;
        } else {
            EXPECT_EQ(r, 0) << c.name;
            EXPECT_EQ(ifr.ifr_ifindex, c.index) << c.name;
        }
    }
    // The way back, from index to name: 5 gives can2, and 9 belongs to no interface.
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    ifr.ifr_ifindex = 5;
    ASSERT_EQ(ioctl(s, SIOCGIFNAME, &ifr), 0);
    EXPECT_STREQ(ifr.ifr_name, "can2");
    ifr.ifr_ifindex = 9;
    EXPECT_EQ(ioctl(s, SIOCGIFNAME, &ifr), -1);
    close(s);
}

// ================================================================ raw sockets

TEST(CanStandIn, RawSocketErrors)
{
    // Stays unbound through the whole table: its binds are all meant to fail, and the later
    // "write, unbound" row would not get ENXIO if one of them had taken effect.
    int unbound = socket(PF_CAN, SOCK_RAW, CAN_RAW);
    int any = raw(0);
    int can1 = raw(4);
    // The identifier carries its flags in the top bits: 0x98FFA082 is CAN_EFF_FLAG (0x80000000)
    // plus the 29-bit identifier 0x18FFA082.
    can_frame f = make_frame(0x98FFA082, "0102");
    can_frame long_frame = make_frame(0x123, "0102");
    // Set by hand after the frame is made; 9 is the first length above the 8 data bytes of a
    // classic CAN frame.
    long_frame.can_dlc = 9;
    sockaddr_can to1 = can_addr(4), to_absent = can_addr(9), to_any = can_addr(0);
    sockaddr_in inet{};
    inet.sin_family = AF_INET;
    // One more than the 512 filters the kernel accepts on a socket.
    can_filter filters[513] = {};
    int one = 1;
    // Offered with a length of 2 below: the flag options of a raw socket want exactly an int.
    int two_bytes = 0;
    // The order matters. The last row switches on the reception of own messages on the socket
    // bound to all interfaces, and the end of the test reads that setting back. The odd filter
    // size, 7, is no multiple of the 8 bytes of a can_filter.
    check({
        {"bind, short address", [&] { sockaddr_can a = can_addr(0); return bind(unbound, (sockaddr *)&a, 4); }, EINVAL},
        {"bind, other family", [&] { return bind(unbound, (sockaddr *)&inet, sizeof inet); }, EINVAL},
        {"bind, no such interface", [&] { sockaddr_can a = can_addr(99); return bind(unbound, (sockaddr *)&a, sizeof a); },
         ENODEV},
        {"connect", [&] { return connect(any, (sockaddr *)&to1, sizeof to1); }, EOPNOTSUPP},
        {"write, unbound", [&] { return write(unbound, &f, sizeof f); }, ENXIO},
        {"write, bound to all", [&] { return write(any, &f, sizeof f); }, ENXIO},
        {"sendto interface 0", [&] { return sendto(any, &f, sizeof f, 0, (sockaddr *)&to_any, sizeof to_any); }, ENXIO},
        {"sendto absent interface", [&] { return sendto(any, &f, sizeof f, 0, (sockaddr *)&to_absent, sizeof to_absent); },
         ENXIO},
        {"sendto, short address", [&] { return sendto(any, &f, sizeof f, 0, (sockaddr *)&to1, 4); }, EINVAL},
        {"sendto, other family", [&] { return sendto(any, &f, sizeof f, 0, (sockaddr *)&inet, sizeof inet); }, EINVAL},
        {"write, short frame", [&] { return write(can1, &f, sizeof f - 1); }, EINVAL},
        {"write, 9 data bytes", [&] { return write(can1, &long_frame, sizeof long_frame); }, EINVAL},
        {"write, bound", [&] { return write(can1, &f, sizeof f); }, 0},
        {"sendto can1", [&] { return sendto(any, &f, sizeof f, 0, (sockaddr *)&to1, sizeof to1); }, 0},
        {"filter, odd size", [&] { return setsockopt(any, SOL_CAN_RAW, CAN_RAW_FILTER, filters, 7); }, EINVAL},
        {"filter, too many", [&] { return setsockopt(any, SOL_CAN_RAW, CAN_RAW_FILTER, filters, sizeof filters); },
         EINVAL},
        {"loopback, short", [&] { return setsockopt(any, SOL_CAN_RAW, CAN_RAW_LOOPBACK, &two_bytes, 2); }, EINVAL},
        {"unknown option", [&] { return setsockopt(any, SOL_CAN_RAW, 99, &one, sizeof one); }, ENOPROTOOPT},
        {"other level", [&] { return setsockopt(any, SOL_IP, CAN_RAW_LOOPBACK, &one, sizeof one); }, EINVAL},
        {"receive own", [&] { return setsockopt(any, SOL_CAN_RAW, CAN_RAW_RECV_OWN_MSGS, &one, sizeof one); }, 0},
    });
    EXPECT_EQ(write(can1, &f, sizeof f), static_cast<ssize_t>(sizeof f));

    can_filter two[2] = {{0x123, CAN_SFF_MASK}, {0x456, CAN_SFF_MASK}};
    ASSERT_EQ(setsockopt(any, SOL_CAN_RAW, CAN_RAW_FILTER, two, sizeof two), 0);
    can_filter back[2];
    // Room for one filter where two are set. The call fails with ERANGE but writes the size it
    // needs, 16 bytes, into len, and the second call succeeds because it passes that same len
    // again.
    socklen_t len = sizeof(can_filter);
    errno = 0;
    EXPECT_EQ(getsockopt(any, SOL_CAN_RAW, CAN_RAW_FILTER, back, &len), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(len, sizeof two);
    ASSERT_EQ(getsockopt(any, SOL_CAN_RAW, CAN_RAW_FILTER, back, &len), 0);
    EXPECT_EQ(std::memcmp(back, two, sizeof two), 0);
    // Neither 0 nor 1, so the 1 expected below must have been written by getsockopt.
    int v = 7;
    len = sizeof v;
    ASSERT_EQ(getsockopt(any, SOL_CAN_RAW, CAN_RAW_RECV_OWN_MSGS, &v, &len), 0);
    EXPECT_EQ(v, 1);
    for (int s : {unbound, any, can1})
        close(s);
}

// A filter passes a frame when (frame id & mask) == (filter id & mask), flag bits included;
// CAN_INV_FILTER reverses the result. One match is enough unless the filters are joined. Thus
// 0x2AB & 0x700 = 0x200 passes the second of two filters, while 0x100 fails joined filters because
// 0x100 & 0x200 is 0.
TEST(CanStandIn, FiltersAsTheKernelAppliesThem)
{
    Node sender(board());
    // The set member separates two cases that both have an empty list: leaving the socket's
    // default filter in place, and replacing it with no filter at all, which lets no data frame
    // through.
    struct Case {
        const char *name;
        std::vector<can_filter> filters;  // empty list: no filter set at all
        bool set;                          // setsockopt called
        bool join;
        canid_t can_id;
        bool delivered;
    } cases[] = {
        {"default filter takes all", {}, false, false, 0x98FFA082, true},
        {"empty filter list takes none", {}, true, false, 0x98FFA082, false},
        {"exact extended", {{0x98FFA082, CAN_EFF_FLAG | CAN_RTR_FLAG | CAN_EFF_MASK}}, true, false, 0x98FFA082, true},
        {"exact extended, other id", {{0x98FFA082, CAN_EFF_FLAG | CAN_RTR_FLAG | CAN_EFF_MASK}}, true, false,
         0x98FFA083, false},
        {"exact extended, remote frame", {{0x98FFA082, CAN_EFF_FLAG | CAN_RTR_FLAG | CAN_EFF_MASK}}, true, false,
         0xD8FFA082, false},
        {"29-bit mask without flags", {{0x18FFA082, CAN_EFF_MASK}}, true, false, 0x98FFA082, true},
        {"29-bit mask without flags, standard frame", {{0x18FFA082, CAN_EFF_MASK}}, true, false, 0x082, false},
        {"standard only", {{0x123, CAN_EFF_FLAG | CAN_SFF_MASK}}, true, false, 0x123, true},
        {"standard only, extended frame", {{0x123, CAN_EFF_FLAG | CAN_SFF_MASK}}, true, false, 0x80000123, false},
        {"inverted", {{0x123 | CAN_INV_FILTER, CAN_SFF_MASK}}, true, false, 0x124, true},
        {"inverted, the id itself", {{0x123 | CAN_INV_FILTER, CAN_SFF_MASK}}, true, false, 0x123, false},
        {"two filters, second matches", {{0x100, CAN_SFF_MASK}, {0x200, 0x700}}, true, false, 0x2AB, true},
        {"two filters joined, one matches", {{0x100, 0x100}, {0x200, 0x200}}, true, true, 0x100, false},
        {"two filters joined, both match", {{0x100, 0x100}, {0x200, 0x200}}, true, true, 0x300, true},
        {"an error frame is not a data frame", {}, false, false, CAN_ERR_FLAG | CAN_ERR_BUSOFF, false},
    };
    for (const auto &c : cases) {
        int s = socket(PF_CAN, SOCK_RAW, CAN_RAW);
        ASSERT_GE(s, 0);
        if (c.set) {
            // For the empty list this passes a length of 0, which is valid and removes the default
            // filter.
            ASSERT_EQ(setsockopt(s, SOL_CAN_RAW, CAN_RAW_FILTER, c.filters.data(),
                                 static_cast<socklen_t>(c.filters.size() * sizeof(can_filter))), 0) << c.name;
        }
        if (c.join) {
            int one = 1;
            ASSERT_EQ(setsockopt(s, SOL_CAN_RAW, CAN_RAW_JOIN_FILTERS, &one, sizeof one), 0);
        }
        // Bound only after the filters are in place, so that no frame can be judged by an earlier
        // setting.
        sockaddr_can a = can_addr(0);
        ASSERT_EQ(bind(s, (sockaddr *)&a, sizeof a), 0);
        ASSERT_EQ(sender.send(0, make_frame(c.can_id, "01")), 0);
        // Sending is synchronous: the frame is in the socket now or never.
        EXPECT_EQ(readable(s, 0), c.delivered) << c.name;
        // Each case gets a new socket, so neither filters nor queued frames carry over to the next
        // one.
        close(s);
    }

    // Error frames reach the sockets that asked for their class.
    int s = raw(0);
    // Error frames are matched by their class bits against this separate mask, which starts out
    // empty. CAN_ERR_CRTL shares no bit with CAN_ERR_BUSOFF, so the first frame is held back and
    // the second passes.
    can_err_mask_t mask = CAN_ERR_BUSOFF;
    ASSERT_EQ(setsockopt(s, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &mask, sizeof mask), 0);
    ASSERT_EQ(sender.send(0, make_frame(CAN_ERR_FLAG | CAN_ERR_CRTL, "00")), 0);
    EXPECT_FALSE(readable(s, 0));
    ASSERT_EQ(sender.send(0, make_frame(CAN_ERR_FLAG | CAN_ERR_BUSOFF, "00")), 0);
    EXPECT_TRUE(readable(s, 0));
    close(s);
}

// A socket bound to index 0 hears both buses in sending order, one bound to can2 hears its own bus
// only, and a socket that was never bound hears nothing.
TEST(CanStandIn, BindingSelectsTheInterface)
{
    Node sender(board());
    int any = raw(0), can2 = raw(5), unbound = socket(PF_CAN, SOCK_RAW, CAN_RAW);
    ASSERT_EQ(sender.send(1, make_frame(0x111, "01")), 0);
    ASSERT_EQ(sender.send(2, make_frame(0x222, "02")), 0);
    EXPECT_EQ(take(any, 0), "111 [1] 01");
    EXPECT_EQ(take(any, 0), "222 [1] 02");
    EXPECT_EQ(take(can2, 0), "222 [1] 02");
    // The queue must now be empty: the frame sent on can1 would otherwise still show up here.
    EXPECT_EQ(take(can2, 0), "");
    EXPECT_FALSE(readable(unbound, 0));
    for (int s : {any, can2, unbound})
        close(s);
}

// Each process is a node of its own: frames always reach other nodes; the
// sending node's other sockets get them with loopback on (the sender's
// option), the sending socket itself only when it also asked for its own.
TEST(CanStandIn, LoopbackAndOwnMessages)
{
    Node other(board());
    // The sender is bound to can0 alone, the second socket to all interfaces. Both belong to this
    // process and so to one node, while the Node above counts as another.
    int a = raw(3), b = raw(0);
    int zero = 0, one = 1;
    can_frame f = make_frame(0x98FFA082, "AA");

    // Takes the next frame and returns how it arrived, or -1 when none is queued. MSG_DONTROUTE
    // marks a frame sent from this same node, MSG_CONFIRM one sent through this very socket, and 0
    // a frame from another node. The frame is consumed, so each expectation accounts for one
    // delivery.
    auto flags_of_next = [](int s) {
        can_frame got;
        sockaddr_can from;
        iovec iov = {&got, sizeof got};
        msghdr msg;
        // recvmsg also reads the control buffer fields, which must be null and zero since none is
        // offered.
        std::memset(&msg, 0, sizeof msg);
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        if (!readable(s, 0))
            return -1;
        EXPECT_EQ(recvmsg(s, &msg, 0), static_cast<ssize_t>(sizeof got));
        // Every frame of this test travels on can0, index 3, whichever node sent it.
        EXPECT_EQ(from.can_ifindex, 3);
        return msg.msg_flags & (MSG_DONTROUTE | MSG_CONFIRM);
    };

    ASSERT_EQ(write(a, &f, sizeof f), static_cast<ssize_t>(sizeof f));
    EXPECT_EQ(flags_of_next(b), MSG_DONTROUTE);
    EXPECT_EQ(flags_of_next(a), -1);
    can_frame got;
    int iface = -1;
    ASSERT_TRUE(other.receive(&got, &iface, 0));
    EXPECT_EQ(iface, 0);

    ASSERT_EQ(setsockopt(a, SOL_CAN_RAW, CAN_RAW_RECV_OWN_MSGS, &one, sizeof one), 0);
    ASSERT_EQ(write(a, &f, sizeof f), static_cast<ssize_t>(sizeof f));
    EXPECT_EQ(flags_of_next(a), MSG_DONTROUTE | MSG_CONFIRM);
    EXPECT_EQ(flags_of_next(b), MSG_DONTROUTE);

    // Loopback off: neither local socket, but still the other node.
    ASSERT_EQ(setsockopt(a, SOL_CAN_RAW, CAN_RAW_LOOPBACK, &zero, sizeof zero), 0);
    // The frame from the second write is still queued at the other node. Without this the receive
    // below would find that one and pass even if the third frame never left.
    other.drain();
    ASSERT_EQ(write(a, &f, sizeof f), static_cast<ssize_t>(sizeof f));
    EXPECT_EQ(flags_of_next(a), -1);
    EXPECT_EQ(flags_of_next(b), -1);
    EXPECT_TRUE(other.receive(&got, &iface, 0));

    // A receiver's own loopback setting does not keep frames away from it.
    ASSERT_EQ(setsockopt(b, SOL_CAN_RAW, CAN_RAW_LOOPBACK, &zero, sizeof zero), 0);
    ASSERT_EQ(other.send(0, f), 0);
    EXPECT_EQ(flags_of_next(b), 0);
    close(a);
    close(b);
}

// Four frames are queued first and then taken one by one by recvfrom, recv, recvmsg and read, so
// each call must remove exactly one frame and keep the order.
TEST(CanStandIn, ReadingFrames)
{
    Node sender(board());
    int s = raw(0);
    ASSERT_EQ(sender.send(2, make_frame(0x98FFA082, "0102030405060708")), 0);
    ASSERT_EQ(sender.send(3, make_frame(0x123, "01")), 0);
    ASSERT_EQ(sender.send(0, make_frame(0x124, "02")), 0);
    ASSERT_EQ(sender.send(0, make_frame(0x125, "03")), 0);

    can_frame f;
    sockaddr_can from;
    socklen_t len = sizeof from;
    ASSERT_EQ(recvfrom(s, &f, sizeof f, 0, (sockaddr *)&from, &len), static_cast<ssize_t>(sizeof f));
    EXPECT_EQ(len, sizeof(sockaddr_can));
    EXPECT_EQ(from.can_family, AF_CAN);
    // Sent on the node's interface 2, which is index 5 to a socket.
    EXPECT_EQ(from.can_ifindex, 5);
    EXPECT_EQ(simcan::describe(f), "18FFA082 [8] 01 02 03 04 05 06 07 08");

    ASSERT_EQ(recv(s, &f, sizeof f, 0), static_cast<ssize_t>(sizeof f));
    EXPECT_EQ(f.can_id, 0x123u);

    // A buffer shorter than a frame takes its start.
    unsigned char part[8];
    // Eight bytes hold the identifier and the length but no data, since the data of a can_frame
    // begins at offset 8. The first byte is 0x24, the low byte of 0x124 on a little-endian
    // machine.
    iovec iov = {part, sizeof part};
    msghdr msg;
    std::memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    EXPECT_EQ(recvmsg(s, &msg, 0), 8);
    EXPECT_TRUE(msg.msg_flags & MSG_TRUNC);
    EXPECT_EQ(part[0], 0x24);

    // The cut-off rest of the previous frame is gone: this read starts at the next frame, 0x125,
    // not at the leftover bytes.
    ASSERT_EQ(read(s, &f, sizeof f), static_cast<ssize_t>(sizeof f));
    EXPECT_EQ(f.can_id, 0x125u);

    // Nothing queued.
    errno = 0;
    EXPECT_EQ(recv(s, &f, sizeof f, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    errno = 0;
    // Peeking is refused as such: the error is EOPNOTSUPP although the queue is empty and EAGAIN
    // would also have fitted.
    EXPECT_EQ(recv(s, &f, sizeof f, MSG_PEEK | MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    // Non-blocking mode now comes from the descriptor and not from a flag of one call. Reading the
    // flags first keeps the others as they are.
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
    errno = 0;
    EXPECT_EQ(read(s, &f, sizeof f), -1);
    EXPECT_EQ(errno, EAGAIN);
    // Back to blocking, because the receive time-out tested next has no effect on a non-blocking
    // descriptor: the read would return at once.
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK);

    timeval tv = {0, 200000};
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv), 0);
    auto start = Clock::now();
    errno = 0;
    EXPECT_EQ(read(s, &f, sizeof f), -1);
    EXPECT_EQ(errno, EAGAIN);
    // The time-out is 200 ms; the few milliseconds less allow for rounding down and timer
    // granularity.
    EXPECT_GE(ms_since(start), 195);
    timeval back = {};
    socklen_t tlen = sizeof back;
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &back, &tlen), 0);
    EXPECT_EQ(back.tv_usec, 200000);
    close(s);
}

// Lengths known only at run time: a fortified build calls __read_chk,
// __recv_chk and __recvfrom_chk, which must reach the CAN socket as well.
TEST(CanStandIn, ReadingThroughTheCheckedVariants)
{
    Node sender(board());
    int s = raw(0);
    // Volatile hides the value from the compiler. With a plain sizeof it could prove that the read
    // fits the buffer and call the unchecked function, and the test would no longer reach the
    // checked ones.
    volatile size_t want = sizeof(can_frame);
    // The data byte numbers the frames, so each of the three calls below shows which one it took.
    for (const char *d : {"01", "02", "03"})
        ASSERT_EQ(sender.send(1, make_frame(0x98FFA082, d)), 0);
    can_frame f;
    ASSERT_EQ(read(s, &f, want), static_cast<ssize_t>(sizeof f));
    EXPECT_EQ(f.data[0], 1);
    ASSERT_EQ(recv(s, &f, want, 0), static_cast<ssize_t>(sizeof f));
    EXPECT_EQ(f.data[0], 2);
    sockaddr_can from;
    socklen_t len = sizeof from;
    ASSERT_EQ(recvfrom(s, &f, want, 0, (sockaddr *)&from, &len), static_cast<ssize_t>(sizeof f));
    EXPECT_EQ(f.data[0], 3);
    EXPECT_EQ(from.can_ifindex, 4);
    close(s);
}

// ================================================================ broadcast manager

// A broadcast-manager message with up to three frames, laid out as the
// kernel reads it: the head, then the frames.
struct Msg {
    // Clears the bytes, then creates a head and three frames in them, so that head() and frames()
    // refer to objects that really exist in the buffer.
    Msg()
    {
        std::memset(bytes, 0, sizeof bytes);
        new (bytes) bcm_msg_head;
        new (bytes + sizeof(bcm_msg_head)) can_frame[3];
    }
    // Goes through the default constructor to create the objects first, then copies the bytes over
    // them. The tests rely on such copies to vary one field of a good message.
    Msg(const Msg &other) : Msg() { std::memcpy(bytes, other.bytes, sizeof bytes); }
    Msg &operator=(const Msg &other)
    {
        std::memcpy(bytes, other.bytes, sizeof bytes);
        return *this;
    }
    bcm_msg_head &head() { return *reinterpret_cast<bcm_msg_head *>(bytes); }
    can_frame *frames() { return reinterpret_cast<can_frame *>(bytes + sizeof(bcm_msg_head)); }
    // Follows the frame count now in the head, so it is right only up to the three frames there is
    // room for. A message with a larger count has to be sent with another length, as the 257-frame
    // case does.
    size_t size() { return sizeof(bcm_msg_head) + head().nframes * sizeof(can_frame); }

    // Aligned for the head, because the casts above use the raw bytes as structures.
    alignas(bcm_msg_head) unsigned char bytes[sizeof(bcm_msg_head) + 3 * sizeof(can_frame)];
};

// Every frame gets the head's identifier. The list may hold at most three strings, the room in
// Msg; an empty one gives a bare head, as deletion uses it.
Msg message(uint32_t opcode, uint32_t flags, canid_t id, std::initializer_list<const char *> data)
{
    Msg m;
    m.head().opcode = opcode;
    m.head().flags = flags;
    m.head().can_id = id;
    m.head().nframes = static_cast<uint32_t>(data.size());
    int i = 0;
    for (const char *d : data)
        m.frames()[i++] = make_frame(id, d);
    return m;
}

TEST(CanStandIn, BroadcastManagerErrors)
{
    int unconnected = socket(PF_CAN, SOCK_DGRAM, CAN_BCM);
    int any = bcm(0);
    int can0 = bcm(3);
    sockaddr_can to0 = can_addr(3), absent = can_addr(9);
    Msg send1 = message(TX_SEND, 0, 0x98FFA0C8, {"01"});
    Msg send2 = message(TX_SEND, 0, 0x98FFA0C8, {"01", "02"});
    Msg setup = message(TX_SETUP, SETTIMER | STARTTIMER, 0x98FFA0C8, {"01"});
    // Only ival2 is set, with count and ival1 left at zero: a plain 100 ms cycle.
    setup.head().ival2.tv_usec = 100000;
    Msg no_frames = setup;
    no_frames.head().nframes = 0;
    Msg too_many = setup;
    // Only the count in the head is false; the call sends the length of the one-frame message, so
    // the bytes stay within the buffer. 257 is one above the kernel's limit of 256 frames.
    too_many.head().nframes = 257;
    Msg bad_usec = setup;
    // A full second in the microseconds field is the first value out of range, which ends at
    // 999999.
    bad_usec.head().ival2.tv_usec = 1000000;
    Msg bad_sec = setup;
    bad_sec.head().ival2.tv_sec = -1;
    Msg long_frame = message(TX_SEND, 0, 0x98FFA0C8, {"01"});
    long_frame.frames()[0].can_dlc = 9;
    Msg del = message(TX_DELETE, 0, 0x98FFA1C8, {});
    Msg rx = message(RX_SETUP, 0, 0x98FFA082, {});
    Msg unknown = message(99, 0, 0x98FFA082, {});
    // Same identifier as the valid set-up, but two frames where that one has a single frame.
    Msg grow = message(TX_SETUP, 0, 0x98FFA0C8, {"01", "02"});
    // The last two rows belong together: an existing operation has room for the frames it was
    // created with, so growing it from one to two gives E2BIG. The second would succeed without
    // the first.
    check({
        {"connect, short address", [&] { sockaddr_can a = can_addr(0); return connect(unconnected, (sockaddr *)&a, 4); },
         EINVAL},
        {"connect, no such interface", [&] { return connect(unconnected, (sockaddr *)&absent, sizeof absent); }, ENODEV},
        {"connect twice", [&] { return connect(any, (sockaddr *)&to0, sizeof to0); }, EISCONN},
        {"bind", [&] { return bind(any, (sockaddr *)&to0, sizeof to0); }, EOPNOTSUPP},
        {"send before connect", [&] { return write(unconnected, send1.bytes, send1.size()); }, ENOTCONN},
        {"shorter than a head", [&] { return write(can0, send1.bytes, sizeof(bcm_msg_head) - 1); }, EINVAL},
        {"part of a frame", [&] { return write(can0, send1.bytes, sizeof(bcm_msg_head) + 8); }, EINVAL},
        {"TX_SEND, two frames", [&] { return write(can0, send2.bytes, send2.size()); }, EINVAL},
        {"TX_SEND, no interface", [&] { return write(any, send1.bytes, send1.size()); }, ENODEV},
        {"TX_SEND, absent interface", [&] { return sendto(any, send1.bytes, send1.size(), 0, (sockaddr *)&absent, sizeof absent); },
         ENODEV},
        {"TX_SEND, 9 data bytes", [&] { return write(can0, &long_frame, long_frame.size()); }, EINVAL},
        {"TX_SETUP, no interface", [&] { return write(any, setup.bytes, setup.size()); }, ENODEV},
        {"TX_SETUP, no frame", [&] { return write(can0, no_frames.bytes, sizeof(bcm_msg_head)); }, EINVAL},
        {"TX_SETUP, 257 frames", [&] { return write(can0, too_many.bytes, setup.size()); }, EINVAL},
        {"TX_SETUP, 1000000 us", [&] { return write(can0, bad_usec.bytes, bad_usec.size()); }, EINVAL},
        {"TX_SETUP, negative seconds", [&] { return write(can0, bad_sec.bytes, bad_sec.size()); }, EINVAL},
        {"TX_DELETE, nothing set up", [&] { return write(can0, del.bytes, sizeof(bcm_msg_head)); }, EINVAL},
        {"RX_SETUP", [&] { return write(can0, rx.bytes, sizeof(bcm_msg_head)); }, EOPNOTSUPP},
        {"unknown opcode", [&] { return write(can0, unknown.bytes, sizeof(bcm_msg_head)); }, EINVAL},
        {"TX_SETUP", [&] { return write(can0, setup.bytes, setup.size()); }, 0},
        {"TX_SETUP, more frames than set up", [&] { return write(can0, grow.bytes, grow.size()); }, E2BIG},
    });
    // What a successful call returns.
    EXPECT_EQ(write(can0, send1.bytes, send1.size()), static_cast<ssize_t>(sizeof(bcm_msg_head) + sizeof(can_frame)));
    // The socket has no interface of its own, and the address given with the message supplies
    // can0.
    EXPECT_EQ(sendto(any, send1.bytes, send1.size(), 0, (sockaddr *)&to0, sizeof to0),
              static_cast<ssize_t>(sizeof(bcm_msg_head) + sizeof(can_frame)));
    // Removes the operation that the table left behind. This is also what lets the two-frame
    // set-up below succeed: on the existing one-frame operation it would get E2BIG.
    Msg del_setup = message(TX_DELETE, 0, 0x98FFA0C8, {});
    EXPECT_EQ(write(can0, del_setup.bytes, sizeof(bcm_msg_head)), static_cast<ssize_t>(sizeof(bcm_msg_head)));
    Msg two = message(TX_SETUP, TX_ANNOUNCE, 0x98FFA0C8, {"01", "02"});
    EXPECT_EQ(write(can0, two.bytes, two.size()), static_cast<ssize_t>(sizeof(bcm_msg_head) + 2 * sizeof(can_frame)));
    // Operations belong to their socket.
    errno = 0;
    // Same identifier and same interface as the operation just set up, but that one was created
    // through the other socket, so here there is nothing to delete.
    EXPECT_EQ(sendto(any, del_setup.bytes, sizeof(bcm_msg_head), 0, (sockaddr *)&to0, sizeof to0), -1);
    EXPECT_EQ(errno, EINVAL);
    for (int s : {unconnected, any, can0})
        close(s);
}

TEST(CanStandIn, BroadcastManagerFramesAndTimers)
{
    // A second node on the board, which sees what the broadcast manager really puts on the bus.
    Node watch(board());
    can_frame f;
    int iface;
    // The next frame as text, or an empty string on time-out. It also leaves the interface number
    // in iface for the check that follows.
    auto next = [&](int limit_ms = simboard::wait_limit_ms()) {
        return watch.receive(&f, &iface, limit_ms) ? simcan::describe(f) : std::string();
    };
    int any = bcm(0);
    sockaddr_can to2 = can_addr(5);

    // TX_SEND on the interface of the address.
    Msg send = message(TX_SEND, 0, 0x98FFA0C8, {"0102"});
    ASSERT_GT(sendto(any, send.bytes, send.size(), 0, (sockaddr *)&to2, sizeof to2), 0);
    EXPECT_EQ(next(0), "18FFA0C8 [2] 01 02");
    EXPECT_EQ(iface, 2);

    // TX_ANNOUNCE without a timer: once. TX_CP_CAN_ID: the head's identifier.
    Msg announce = message(TX_SETUP, TX_ANNOUNCE | TX_CP_CAN_ID, 0x98FFA1C8, {"07"});
    // Differs from the head on purpose: only if the head's identifier is copied over it can the
    // frame arrive as 18FFA1C8.
    announce.frames()[0].can_id = 0x111;
    ASSERT_GT(sendto(any, announce.bytes, announce.size(), 0, (sockaddr *)&to2, sizeof to2), 0);
    EXPECT_EQ(next(0), "18FFA1C8 [1] 07");
    EXPECT_EQ(next(300), "");

    // Several frames go out in turn.
    Msg cycle = message(TX_SETUP, SETTIMER | STARTTIMER, 0x98FFA2C8, {"01", "02", "03"});
    cycle.head().ival2.tv_usec = 20000;
    ASSERT_GT(sendto(any, cycle.bytes, cycle.size(), 0, (sockaddr *)&to2, sizeof to2), 0);
    std::vector<std::string> seen;
    // Five reads of three frames show that the sequence starts again at the first: 01, 02, 03, 01,
    // 02.
    for (int i = 0; i < 5; ++i)
        seen.push_back(next());
    EXPECT_EQ(seen, (std::vector<std::string>{"18FFA2C8 [1] 01", "18FFA2C8 [1] 02", "18FFA2C8 [1] 03",
                                              "18FFA2C8 [1] 01", "18FFA2C8 [1] 02"}));
    // SETTIMER with no intervals stops it.
    Msg stop = message(TX_SETUP, SETTIMER, 0x98FFA2C8, {"09"});
    ASSERT_GT(sendto(any, stop.bytes, stop.size(), 0, (sockaddr *)&to2, sizeof to2), 0);
    // Frames sent between the fifth read and the stop may still be queued. Once they are dropped,
    // 200 ms of silence covers ten of the 20 ms periods.
    watch.drain();
    EXPECT_EQ(next(200), "");

    // count frames on ival1, then ival2.
    Msg counted = message(TX_SETUP, SETTIMER | STARTTIMER, 0x98FFA3C8, {"0C"});
    counted.head().count = 2;
    counted.head().ival1.tv_usec = 10000;
    counted.head().ival2.tv_usec = 300000;
    // Timed from the set-up: the third frame comes an ival2 after the
    // second (on ival1 it would follow within 20 ms), whenever the second
    // is read.
    auto setup = Clock::now();
    ASSERT_GT(sendto(any, counted.bytes, counted.size(), 0, (sockaddr *)&to2, sizeof to2), 0);
    ASSERT_EQ(next(), "18FFA3C8 [1] 0C");
    ASSERT_EQ(next(), "18FFA3C8 [1] 0C");
    ASSERT_EQ(next(), "18FFA3C8 [1] 0C");
    EXPECT_GE(ms_since(setup), 300);

    // Closing the socket ends its cyclic messages.
    close(any);
    // Drops what was sent before the close; the 700 ms that follow would hold at least two more
    // frames at the 300 ms interval.
    watch.drain();
    EXPECT_EQ(next(700), "");
}

// A broadcast-manager frame is looped back to the node's raw sockets.
TEST(CanStandIn, BroadcastManagerFramesLoopBackLocally)
{
    int r = raw(0);
    int zero = 0;
    // This option governs what happens to frames the socket itself sends, so switching it off must
    // not cost it the broadcast manager's frame.
    ASSERT_EQ(setsockopt(r, SOL_CAN_RAW, CAN_RAW_LOOPBACK, &zero, sizeof zero), 0);
    int b = bcm(4);
    Msg send = message(TX_SEND, 0, 0x98FFA0C8, {"0A"});
    ASSERT_GT(write(b, send.bytes, send.size()), 0);
    EXPECT_EQ(take(r, 0), "18FFA0C8 [1] 0A");
    // Nothing to read on a broadcast-manager socket.
    char buf[128];
    errno = 0;
    EXPECT_EQ(recv(b, buf, sizeof buf, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    // poll has to agree with recv, since a program waiting in poll would otherwise wake up for
    // nothing.
    EXPECT_FALSE(readable(b, 0));
    close(b);
    close(r);
}

}  // namespace
