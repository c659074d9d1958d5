// The CAN bus library: interface bring-up, receive queues, transmission
// through the kernel's broadcast manager, cyclic (timed) messages.
//
// Receiving uses PF_CAN raw sockets bound to every interface; every
// transmission is one broadcast-manager message on the socket that
// libcand_init opens. That socket and the table of interface indexes are
// written once by libcand_init and then read without a lock by the
// transmitting thread: until libcand_init has returned, every transmission
// fails at once with ENETDOWN.
#ifndef LIBCAN_DAEMONS_H
#define LIBCAN_DAEMONS_H

#include "libframe.h"

#include <cstdint>

struct can_frame;

enum { libcand_num_ifaces = 4 };  // can0..can3

struct libcand_recv_queue {
    int sock_fd;          // the queue's raw socket; -1 while the queue is disabled
    uint32_t id_min;      // lowest accepted raw identifier (flag bits included)
    uint32_t id_max;      // highest accepted raw identifier
    int range_enabled;    // 1 for a queue made with a range
};

// Bring-up and end.
int libcand_init();                        // 0, or -1 when no socket could be opened
int libcand_set_speed(int iface, int kbit);  // 0, or -1 when the bit rate could not be set
int libcand_end();                         // the close result of the transmit socket

// Receive queues.
libcand_recv_queue *libcand_new_recv_queue();
libcand_recv_queue *libcand_new_recv_queue_range(uint32_t id_min, uint32_t id_max);
int libcand_enable_recv_queue(libcand_recv_queue *q);
int libcand_disable_recv_queue(libcand_recv_queue *q);
int libcand_flush_recv_queue(libcand_recv_queue *q);
void libcand_close_recv_queue(libcand_recv_queue *q);
// Takes one frame into the record. timeout_ms < 0 waits without limit, 0
// does not wait, > 0 waits at most that long. 0 when a frame was stored,
// else -1 with errno: EINVAL (no queue, disabled queue or no record),
// EAGAIN (nothing queued, no wait), ETIME (time ran out), EBADMSG (a
// malformed frame, never stored) or the system's error.
int libcand_recv_message(libcand_recv_queue *q, _CANLib_Frame *frame, int timeout_ms);
// Stores one frame as read from a queue's socket, and the index of the
// interface it came from, in the record: the step of libcand_recv_message
// after the read. 0, or -1 with errno EBADMSG (a length above 8; the
// record is left as it was).
int libcand_store_frame(const struct can_frame *cf, int ifindex, _CANLib_Frame *frame);
int libcand_stats_recv_queue_discarded(libcand_recv_queue *q);  // always -1: no statistics
int libcand_set_error_notification();    // always -1: error frames are never requested
int libcand_reset_error_notification();  // always 0

// Transmission: 0 when the kernel accepted the message, else -1 with errno
// (EINVAL for a NULL or empty frame or an interface outside 0..3, ENETDOWN
// before the bring-up has returned, else the kernel's).
int libcand_send_message(const _CANLib_Frame *frame);
int libcand_remove_message(const _CANLib_Frame *frame);
int libcand_add_timed_message(const _CANLib_Frame *frame, int period_ms);
int libcand_modify_timed_message(const _CANLib_Frame *frame);
int libcand_remove_timed_message(const _CANLib_Frame *frame);
int libcand_set_silence(int on);
int libcand_get_silence();

// One line describing the frame on standard error.
void print_CANLib_Message(const _CANLib_Frame *frame);

#endif  // LIBCAN_DAEMONS_H
