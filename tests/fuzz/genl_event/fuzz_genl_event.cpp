// libhwtest's generic-netlink event interface: one received message (the
// input, at most one message buffer's worth) through the steps after the
// receive, as a family look-up reply (event_if_take_family) and as an
// event (event_if_take_event) with the destinations the module tests use.
//
// Input: the message bytes. The event's family id and command are taken
// from the message itself, so that the checks behind them are reached; the
// destination layout is chosen by the message's version byte.
//
// Invariants: a family id lies within 16 bits and the group name is
// terminated within its 16 bytes; an event is taken only when the message
// holds exactly as many well-formed attributes as there are destinations,
// each destination then holding its attribute's payload (cut to its size,
// texts terminated) and never written past its end (each one is an
// allocation of its own size); a message not taken leaves every
// destination as it was.
#include "event_if.h"

#include "fuzz_check.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Destination {
    size_t size;
    bool text;
};

// The module tests' events: analog input (name, mask, value), speaker (id,
// mask, volume, frequency, duty), digital input and output (id, event,
// state); and an event without attributes.
const std::vector<std::vector<Destination>> kLayouts = {
    {{128, true}, {1, false}, {4, false}},
    {{4, false}, {1, false}, {4, false}, {4, false}, {4, false}},
    {{4, false}, {1, false}, {4, false}},
    {},
};

int takeEvent(const struct genl *msg, ssize_t received, int family_id, unsigned char event, int num_attr, ...)
{
    va_list ap;
    va_start(ap, num_attr);
    int r = event_if_take_event(msg, received, family_id, event, num_attr, ap);
    va_end(ap);
    return r;
}

struct Attribute {
    const uint8_t *payload;
    size_t len;
};

// The message's attributes as the netlink format lays them out; false when
// one is malformed (shorter than its header or longer than what is left).
bool attributesOf(const struct genl &msg, std::vector<Attribute> *attrs)
{
    if (msg.nl_hdr.nlmsg_len < 20)
        return false;  // shorter than its two headers
    size_t rem = msg.nl_hdr.nlmsg_len - 20;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(msg.usr_data);
    while (rem > 0) {
        if (rem < 4)
            return false;
        uint16_t len;
        std::memcpy(&len, p, sizeof len);
        if (len < 4 || len > rem)
            return false;
        attrs->push_back({p + 4, static_cast<size_t>(len - 4)});
        const size_t step = (static_cast<size_t>(len) + 3) & ~static_cast<size_t>(3);
        if (step >= rem)
            break;
        p += step;
        rem -= step;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    struct genl msg;
    std::memset(&msg, 0, sizeof msg);
    const size_t received = size < sizeof msg ? size : sizeof msg;
    std::memcpy(&msg, data, received);
    const bool whole = received > 15 && msg.nl_hdr.nlmsg_len > 15 && msg.nl_hdr.nlmsg_len <= received;

    // As a family look-up reply.
    char *name = static_cast<char *>(std::malloc(16));
    std::memset(name, 'x', 16);
    unsigned group = 0;
    const int family = event_if_take_family(&msg, static_cast<ssize_t>(received), name, &group);
    FUZZ_CHECK(family >= -1 && family <= 0xFFFF);
    if (family >= 0) {
        FUZZ_CHECK(whole);
        FUZZ_CHECK(std::memchr(name, '\0', 16) != nullptr);
    }
    std::free(name);

    // As an event.
    const std::vector<Destination> &layout = kLayouts[msg.genl_hdr.version % kLayouts.size()];
    std::vector<uint8_t *> dest;
    for (const Destination &d : layout) {
        dest.push_back(static_cast<uint8_t *>(std::malloc(d.size)));
        std::memset(dest.back(), 0xEE, d.size);
    }
    auto arg = [&](size_t i) -> void * { return i < dest.size() ? dest[i] : nullptr; };
    auto size_of = [&](size_t i) -> size_t {
        return i < layout.size() ? (layout[i].text ? EVENT_IF_TEXT(layout[i].size) : layout[i].size) : 0;
    };
    const int n = static_cast<int>(layout.size());
    const int taken = takeEvent(&msg, static_cast<ssize_t>(received), msg.nl_hdr.nlmsg_type, msg.genl_hdr.cmd, n,
                                arg(0), size_of(0), arg(1), size_of(1), arg(2), size_of(2), arg(3), size_of(3),
                                arg(4), size_of(4));
    FUZZ_CHECK(taken == 0 || taken == 1);
    std::vector<Attribute> attrs;
    const bool wellFormed = whole && attributesOf(msg, &attrs);
    FUZZ_CHECK(taken == (wellFormed && attrs.size() == layout.size() ? 1 : 0));
    for (size_t i = 0; i < layout.size(); ++i) {
        const Destination &d = layout[i];
        if (!taken) {
            for (size_t b = 0; b < d.size; ++b)
                FUZZ_CHECK(dest[i][b] == 0xEE);
        } else if (d.text) {
            const size_t len = attrs[i].len < d.size - 1 ? attrs[i].len : d.size - 1;
            FUZZ_CHECK(std::memcmp(dest[i], attrs[i].payload, len) == 0);
            FUZZ_CHECK(dest[i][len] == '\0');
        } else {
            const size_t len = attrs[i].len < d.size ? attrs[i].len : d.size;
            FUZZ_CHECK(std::memcmp(dest[i], attrs[i].payload, len) == 0);
        }
        std::free(dest[i]);
    }
    return 0;
}
