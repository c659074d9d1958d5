// Generic-netlink events of the terminal's drivers: join a driver's event
// multicast group and wait for one event at a time.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <sys/types.h>

// One message as it travels: netlink header, generic-netlink header and up
// to 256 bytes of attributes.
struct genl {
    struct nlmsghdr nl_hdr;
    struct genlmsghdr genl_hdr;
    char usr_data[256];
};
static_assert(sizeof(struct genl) == 276, "the wire layout of one message");

// Opens a generic-netlink socket, looks `family_name` (at most 15
// characters) up with the kernel's controller and joins the family's first
// multicast group. Returns the socket, with the family id, the group's name
// (at most 15 characters and a NUL; `mcast_name` holds at least 16 bytes)
// and the group's id stored; or -1 after printing the failed step. The
// family id is stored even when the look-up fails (-1 then).
int event_if_connect(const char *family_name, int *family_id, char *mcast_name, unsigned int *mcast_id);

// Closes the socket.
void event_if_disconnect(int sckt);

// Marks a destination size as a text destination: the text copied there is
// always terminated within the destination.
#define EVENT_IF_TEXT_DEST (~(~static_cast<size_t>(0) >> 1))
#define EVENT_IF_TEXT(size) (static_cast<size_t>(size) | EVENT_IF_TEXT_DEST)

// Waits up to `timeout_us` (below 1000000) microseconds for one message.
// Returns 1 when it came from the kernel and is the awaited event: of
// `family_id`, command `event` and exactly `num_attr` attributes, whose
// payloads have then been copied in order into the destinations; 0 on
// time-out or for any other message (nothing copied); a negative value
// when the wait failed.
//
// Each of the `num_attr` destinations is given as two arguments: a pointer
// and its size in bytes as a size_t. A payload never goes past its
// destination: a value keeps its first `size` bytes; a text destination
// (size given as EVENT_IF_TEXT(size)) keeps at most `size` - 1 characters
// and is terminated. For example:
//
//   char name[128]; unsigned char mask; int value;
//   event_if_waitevent(s, id, 1, 100000, 3, name, EVENT_IF_TEXT(sizeof name),
//                      &mask, sizeof mask, &value, sizeof value);
int event_if_waitevent(int sckt, int family_id, unsigned char event, unsigned int timeout_us, int num_attr, ...);

// The steps after the receive, on a message of `received` bytes in `msg`
// (the buffer cleared before the receive). A message is used only when it
// is whole: more than 15 bytes, and a length field above 15 that does not
// exceed what was received.
//
// A family look-up reply: the family id (0 when the reply names none),
// with the first multicast group's name and id stored; -1 for an error
// reply or one without a usable group.
int event_if_take_family(const struct genl *reply, ssize_t received, char *mcast_name, unsigned int *mcast_id);
// An event: 1 when it is the awaited one and its payloads have been copied
// into the destinations of `ap` (pointer and size pairs, as for
// event_if_waitevent), else 0 with nothing copied.
int event_if_take_event(const struct genl *msg, ssize_t received, int family_id, unsigned char event, int num_attr,
                        va_list ap);
