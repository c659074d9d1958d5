// Generic-netlink event interface: family look-up through the kernel's
// controller, joining the family's multicast group, waiting for events.
#include "event_if.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Netlink and generic-netlink headers together.
constexpr int kHeaderLen = static_cast<int>(sizeof(struct nlmsghdr) + sizeof(struct genlmsghdr));
static_assert(kHeaderLen == 20, "netlink + generic-netlink header");
constexpr int kAttrHeaderLen = static_cast<int>(sizeof(struct nlattr));
// The controller's own notification group.
constexpr int kCtrlNotifyGroup = 16;

int align4(int n) { return (n + 3) & ~3; }

// One attribute of a message: its type and payload.
struct Attr {
    int type = 0;
    const char *payload = nullptr;
    int len = 0;  // payload bytes
};

// Reads the attribute header at `p`, with `rem` bytes left in the area. An
// attribute shorter than its header or longer than what is left is
// malformed.
bool read_attr(const char *p, int rem, Attr *out, int *step)
{
    if (rem < kAttrHeaderLen)
        return false;
    struct nlattr h;
    std::memcpy(&h, p, sizeof h);
    if (h.nla_len < kAttrHeaderLen || h.nla_len > rem)
        return false;
    out->type = h.nla_type & NLA_TYPE_MASK;
    out->payload = p + kAttrHeaderLen;
    out->len = h.nla_len - kAttrHeaderLen;
    *step = align4(h.nla_len);
    return true;
}

// Bytes of attributes in the message: its length less the two headers.
int attr_area(const struct genl *msg)
{
    long len = static_cast<long>(msg->nl_hdr.nlmsg_len) - kHeaderLen;
    if (len < 0)
        return 0;
    if (len > static_cast<long>(sizeof msg->usr_data))
        return static_cast<int>(sizeof msg->usr_data);
    return static_cast<int>(len);
}

// The attribute at index `idx`, or false when there is none (the walk
// ends early at the end of the message or at a malformed attribute).
bool __attr_get(const struct genl *msg, int idx, Attr *attr)
{
    const char *p = msg->usr_data;
    int rem = attr_area(msg);
    for (int i = 0;; ++i) {
        int step = 0;
        if (rem <= 0 || !read_attr(p, rem, attr, &step))
            return false;
        if (i == idx)
            return true;
        if (step >= rem)
            return false;
        p += step;
        rem -= step;
    }
}

// The number of attributes, or -1 for a malformed message.
int __attr_count(const struct genl *msg)
{
    if (msg->nl_hdr.nlmsg_len < static_cast<uint32_t>(kHeaderLen))
        return -1;
    const char *p = msg->usr_data;
    int rem = attr_area(msg);
    int count = 0;
    while (rem > 0) {
        Attr a;
        int step = 0;
        if (!read_attr(p, rem, &a, &step))
            return -1;
        ++count;
        if (step >= rem)
            break;
        p += step;
        rem -= step;
    }
    return count;
}

// Sends the whole buffer to the kernel.
int __send_msg(int sckt, const char *buf, int len)
{
    struct sockaddr_nl kernel;
    std::memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    while (len > 0) {
        errno = 0;
        ssize_t n = ::sendto(sckt, buf, static_cast<size_t>(len), 0, reinterpret_cast<struct sockaddr *>(&kernel),
                             sizeof kernel);
        if (n > 0) {
            buf += n;
            len -= static_cast<int>(n);
            continue;
        }
        if (errno == EAGAIN)
            continue;
        return -1;
    }
    return 0;
}

// Receives one message of at most sizeof(struct genl) bytes into a
// buffer cleared beforehand. Returns the bytes received, or -1 when the
// receive failed, or the message was too short or did not come from the
// kernel (port 0).
ssize_t receive_from_kernel(int sckt, struct genl *msg)
{
    std::memset(msg, 0, sizeof *msg);
    struct sockaddr_nl from;
    std::memset(&from, 0, sizeof from);
    socklen_t from_len = sizeof from;
    ssize_t n = ::recvfrom(sckt, msg, sizeof *msg, 0, reinterpret_cast<struct sockaddr *>(&from), &from_len);
    if (n <= 15)
        return -1;
    if (from_len < sizeof from || from.nl_family != AF_NETLINK || from.nl_pid != 0)
        return -1;
    return n;
}

// A message of `received` bytes is whole: more than 15 bytes, and a length
// field above 15 that does not exceed what was received.
bool message_fits(const struct genl *msg, ssize_t received)
{
    if (received <= 15 || received > static_cast<ssize_t>(sizeof *msg))
        return false;
    return msg->nl_hdr.nlmsg_len > 15 && msg->nl_hdr.nlmsg_len <= static_cast<size_t>(received);
}

// The first multicast group of a family look-up reply: id and name.
int __get_multicast_group(const struct genl *msg, char *mcast_name, unsigned int *mcast_id)
{
    Attr groups;
    int idx = 5;
    for (;; ++idx) {
        if (!__attr_get(msg, idx, &groups))
            return -1;
        if (groups.type == CTRL_ATTR_MCAST_GROUPS)
            break;
    }
    // The first nested group, then its id and its name.
    Attr group, id, name;
    int step = 0;
    if (!read_attr(groups.payload, groups.len, &group, &step))
        return -1;
    if (!read_attr(group.payload, group.len, &id, &step) || id.type != CTRL_ATTR_MCAST_GRP_ID ||
        id.len < static_cast<int>(sizeof(uint32_t)))
        return -1;
    if (step >= group.len || !read_attr(group.payload + step, group.len - step, &name, &step) ||
        name.type != CTRL_ATTR_MCAST_GRP_NAME)
        return -1;
    uint32_t group_id;
    std::memcpy(&group_id, id.payload, sizeof group_id);
    int n = 0;
    while (n < name.len && n < GENL_NAMSIZ - 1 && name.payload[n] != '\0')
        ++n;
    std::memcpy(mcast_name, name.payload, static_cast<size_t>(n));
    mcast_name[n] = '\0';
    *mcast_id = group_id;
    return 0;
}

// Looks the family up; returns its id, or -1.
int __get_family_id(int sckt, const char *family_name, char *mcast_name, unsigned int *mcast_id)
{
    size_t name_len = std::strlen(family_name);
    if (name_len > GENL_NAMSIZ - 1) {
        errno = EINVAL;
        return -1;
    }
    struct genl req;
    std::memset(&req, 0, sizeof req);
    int attr_len = kAttrHeaderLen + static_cast<int>(name_len) + 1;
    req.nl_hdr.nlmsg_len = static_cast<uint32_t>(kHeaderLen + align4(attr_len));
    req.nl_hdr.nlmsg_type = GENL_ID_CTRL;
    req.nl_hdr.nlmsg_flags = NLM_F_REQUEST;
    req.nl_hdr.nlmsg_seq = 0;
    req.nl_hdr.nlmsg_pid = static_cast<uint32_t>(getpid());
    req.genl_hdr.cmd = CTRL_CMD_GETFAMILY;
    req.genl_hdr.version = 1;
    struct nlattr h;
    h.nla_len = static_cast<uint16_t>(attr_len);
    h.nla_type = CTRL_ATTR_FAMILY_NAME;
    std::memcpy(req.usr_data, &h, sizeof h);
    std::memcpy(req.usr_data + kAttrHeaderLen, family_name, name_len + 1);
    if (__send_msg(sckt, reinterpret_cast<const char *>(&req), static_cast<int>(req.nl_hdr.nlmsg_len)) < 0)
        return -1;

    struct genl reply;
    ssize_t n = receive_from_kernel(sckt, &reply);
    if (n < 0)
        return -1;
    return event_if_take_family(&reply, n, mcast_name, mcast_id);
}

int __waitevent(int sckt, int family_id, unsigned char event, unsigned int timeout_us, int num_attr, va_list ap)
{
    struct pollfd p = {sckt, POLLIN, 0};
    struct timespec limit;
    limit.tv_sec = static_cast<time_t>(timeout_us / 1000000U);
    limit.tv_nsec = static_cast<long>(timeout_us % 1000000U) * 1000L;
    int ready = ::ppoll(&p, 1, &limit, nullptr);
    if (ready < 0)
        return ready;
    if (ready == 0)
        return 0;

    struct genl msg;
    ssize_t n = receive_from_kernel(sckt, &msg);
    if (n < 0)
        return 0;
    return event_if_take_event(&msg, n, family_id, event, num_attr, ap);
}

}  // namespace

int event_if_take_family(const struct genl *reply, ssize_t received, char *mcast_name, unsigned int *mcast_id)
{
    if (!message_fits(reply, received))
        return -1;
    if (reply->nl_hdr.nlmsg_type == NLMSG_ERROR || reply->genl_hdr.cmd != CTRL_CMD_NEWFAMILY)
        return -1;

    int family_id = 0;
    Attr id;
    if (__attr_get(reply, 1, &id) && id.type == CTRL_ATTR_FAMILY_ID && id.len >= static_cast<int>(sizeof(uint16_t))) {
        uint16_t v;
        std::memcpy(&v, id.payload, sizeof v);
        family_id = v;
    }
    if (__get_multicast_group(reply, mcast_name, mcast_id) < 0)
        return -1;
    return family_id;
}

int event_if_take_event(const struct genl *msg, ssize_t received, int family_id, unsigned char event, int num_attr,
                        va_list ap)
{
    if (!message_fits(msg, received))
        return 0;
    if (msg->nl_hdr.nlmsg_type != family_id || msg->genl_hdr.cmd != event)
        return 0;
    int count = __attr_count(msg);
    if (count < 0 || count != num_attr)
        return 0;

    for (int i = 0; i < num_attr; ++i) {
        char *dest = static_cast<char *>(va_arg(ap, void *));
        size_t size = va_arg(ap, size_t);
        Attr a;
        if (!__attr_get(msg, i, &a))
            return 0;  // cannot happen after the count
        bool text = (size & EVENT_IF_TEXT_DEST) != 0;
        size &= ~EVENT_IF_TEXT_DEST;
        size_t len = static_cast<size_t>(a.len);
        if (text) {
            if (size == 0)
                continue;
            if (len > size - 1)
                len = size - 1;
            std::memcpy(dest, a.payload, len);
            dest[len] = '\0';
        } else {
            if (len > size)
                len = size;
            std::memcpy(dest, a.payload, len);
        }
    }
    return 1;
}

int event_if_connect(const char *family_name, int *family_id, char *mcast_name, unsigned int *mcast_id)
{
    int sckt = ::socket(AF_NETLINK, SOCK_RAW, NETLINK_GENERIC);
    if (sckt < 0) {
        int err = errno;
        std::printf("Creating generic netlink socket failed with error %d (%s)\n", err, std::strerror(err));
        return -1;
    }
    auto fail = [sckt](const char *format) {
        int err = errno;
        std::printf(format, err, std::strerror(err));
        ::close(sckt);
        errno = err;
        return -1;
    };

    struct sockaddr_nl addr;
    std::memset(&addr, 0, sizeof addr);
    addr.nl_family = AF_NETLINK;
    addr.nl_pid = 0;
    addr.nl_groups = 0;
    if (::bind(sckt, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) < 0)
        return fail("Binding to generic netlink socket failed with error %d (%s)\n");

    int group = kCtrlNotifyGroup;
    if (::setsockopt(sckt, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) < 0)
        return fail("Connecting to CTRL multicast group failed with error %d (%s)\n");

    *family_id = __get_family_id(sckt, family_name, mcast_name, mcast_id);
    if (*family_id < 0)
        return fail("Retrieving family and multicast ID from driver failed with error %d (%s)\n");

    group = static_cast<int>(*mcast_id);
    if (::setsockopt(sckt, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) < 0)
        return fail("Connecting to multicast group of driver failed with error %d (%s)\n");
    return sckt;
}

void event_if_disconnect(int sckt) { ::close(sckt); }

int event_if_waitevent(int sckt, int family_id, unsigned char event, unsigned int timeout_us, int num_attr, ...)
{
    va_list ap;
    va_start(ap, num_attr);
    int result = __waitevent(sckt, family_id, event, timeout_us, num_attr, ap);
    va_end(ap);
    return result;
}
