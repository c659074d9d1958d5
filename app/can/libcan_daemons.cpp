/*
 * Brings up can0 to can3 and moves frames between _CANLib_Frame records and the kernel's CAN
 * sockets. A transmission becomes a broadcast-manager message that sendto_iface writes to the one
 * socket opened by libcand_init. A receive queue owns a raw socket; libcand_recv_message reads it,
 * applies the range and has libcand_store_frame fill the caller's record. Both paths use iface_idx
 * to translate between interface numbers and kernel indexes, so libcand_init comes first. Cyclic
 * messages are also kept in timed_tx_list, which lets libcand_set_silence stop them and set them
 * up again.
 */
#include "libcan_daemons.h"

#include "list.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/can.h>
#include <linux/can/bcm.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One broadcast-manager message with its frame: the head, then the frame
// right after it, as the kernel reads them.
struct bcm_one {
    alignas(bcm_msg_head) unsigned char bytes[sizeof(bcm_msg_head) + sizeof(can_frame)];
};
static_assert(sizeof(bcm_msg_head) % alignof(can_frame) == 0, "the frame follows the head");

// ---------------------------------------------------------------- library state
//
// can_s and iface_idx are written by libcand_init (in the receive thread)
// before it publishes them with tx_ready; a transmitting thread reads
// them only after it has seen tx_ready set.

std::atomic<int> can_s{-1};
// Kernel index for each interface number; -1 marks one that the kernel did not report.
int iface_idx[libcand_num_ifaces];
std::atomic<bool> tx_ready{false};
// Neither this flag nor the list has a lock, so the functions for cyclic messages and silence must
// not run concurrently.
int tx_silenced = 0;
timed_msg *timed_tx_list = nullptr;

constexpr uint32_t kStdIdMask = 0x7FF;
constexpr uint32_t kExtIdMask = 0x1FFFFFFF;

int sendto_iface(int iface, const void *msg, size_t len)
{
    if (iface < 0 || iface >= libcand_num_ifaces) {
        errno = EINVAL;
        return -1;
    }
    // The acquire load pairs with the release store in libcand_init. Once it reads true, the
    // indexes and the socket are visible here, which is why the next load can be relaxed.
    if (!tx_ready.load(std::memory_order_acquire)) {
        errno = ENETDOWN;
        return -1;
    }
    int s = can_s.load(std::memory_order_relaxed);
    if (iface_idx[iface] != 0) {
        sockaddr_can addr;
        std::memset(&addr, 0, sizeof addr);
        addr.can_family = AF_CAN;
        addr.can_ifindex = iface_idx[iface];
        return static_cast<int>(sendto(s, msg, len, 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
    }
    return static_cast<int>(write(s, msg, len));
}

bool usable(const _CANLib_Frame *frame) { return frame != nullptr && frame->frameType != CANLib_TypeEmpty; }

// CAN_EFF_FLAG is bit 31: the extended identifier 0x18FFA0C8 becomes 0x98FFA0C8. Without the flag
// the kernel would take the frame for a standard one.
canid_t wire_id(const _CANLib_Frame *frame)
{
    canid_t id = frame->frameId;
    if (frame->frameType == CANLib_TypeExtended)
        id |= CAN_EFF_FLAG;
    return id;
}

// A message with one frame (send and cyclic set-up or update).
void build_with_frame(bcm_one *msg, uint32_t opcode, uint32_t flags, const _CANLib_Frame *frame, int period_ms)
{
    bcm_msg_head head;
    std::memset(&head, 0, sizeof head);
    head.opcode = opcode;
    head.flags = flags;
    if (period_ms > 0) {
        // A period of 1500 ms becomes 1 s and 500000 microseconds. ival1 and count stay 0, so the
        // cycle uses ival2 from the start.
        head.ival2.tv_sec = period_ms / 1000;
        head.ival2.tv_usec = (period_ms % 1000) * 1000L;
    }
    // The broadcast manager finds its cyclic jobs by this identifier, so an update or a delete
    // must carry the same value as the set-up.
    head.can_id = wire_id(frame);
    head.nframes = 1;
    can_frame cf;
    std::memset(&cf, 0, sizeof cf);
    cf.can_id = wire_id(frame);
    CANLib_FrameGetData(frame, cf.data);
    cf.can_dlc = CANLib_FrameGetDataLen(frame);
    std::memcpy(msg->bytes, &head, sizeof head);
    std::memcpy(msg->bytes + sizeof head, &cf, sizeof cf);
}

void build_delete(bcm_msg_head *head, const _CANLib_Frame *frame)
{
    std::memset(head, 0, sizeof *head);
    head->opcode = TX_DELETE;
    head->can_id = wire_id(frame);
}

int send_one(int iface, const void *msg, size_t len) { return sendto_iface(iface, msg, len) < 0 ? -1 : 0; }

int64_t now_ms()
{
    // The monotonic clock keeps receive deadlines unaffected when the wall clock is set.
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Opens, filters, binds and configures a queue's socket. On any failure
// the socket is closed and the queue stays disabled.
int open_queue_socket(libcand_recv_queue *q, bool report_filter)
{
    int s = socket(PF_CAN, SOCK_RAW, CAN_RAW);
    if (s < 0)
        return -1;
    // Closing may overwrite errno, so the cause of the failure is kept across it.
    auto fail = [s]() {
        int e = errno;
        close(s);
        errno = e;
        return -1;
    };
    // The kernel filters for a single identifier only; wider ranges are checked by out_of_range
    // after the read. The mask leaves out the flag bits, so standard and extended frames with the
    // same number both pass here, and out_of_range tells them apart.
    if (q->range_enabled && q->id_min == q->id_max) {
        can_filter filter;
        filter.can_id = q->id_min;
        filter.can_mask = kExtIdMask;
        if (setsockopt(s, SOL_CAN_RAW, CAN_RAW_FILTER, &filter, sizeof filter) < 0)
            return fail();
        if (report_filter)
            std::fprintf(stderr, "Hardware filter enabled\n");
    }
    sockaddr_can addr;
    std::memset(&addr, 0, sizeof addr);
    addr.can_family = AF_CAN;
    addr.can_ifindex = 0;  // every CAN interface
    if (bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0)
        return fail();
    int loopback = 0;
    if (setsockopt(s, SOL_CAN_RAW, CAN_RAW_LOOPBACK, &loopback, sizeof loopback) < 0) {
        std::perror("setsockopt");
        return fail();
    }
    q->sock_fd = s;
    return 0;
}

libcand_recv_queue *new_queue(uint32_t id_min, uint32_t id_max, int range)
{
    auto *q = static_cast<libcand_recv_queue *>(std::calloc(1, sizeof(libcand_recv_queue)));
    if (q == nullptr)
        return nullptr;
    // calloc leaves 0, which is a valid descriptor, so the disabled state has to be set
    // explicitly.
    q->sock_fd = -1;
    q->id_min = id_min;
    q->id_max = id_max;
    q->range_enabled = range;
    return q;
}

bool out_of_range(const libcand_recv_queue *q, canid_t id)
{
    // Both bounds are inclusive and compared with the raw identifier. An extended 0x18FFA082
    // arrives as 0x98FFA082, so a range for extended frames needs bit 31 in its bounds.
    return q->range_enabled && (id > q->id_max || id < q->id_min);
}

// Reads one frame and the interface it came from. 1 for a whole frame,
// 0 for a short read (errno EBADMSG), -1 for a failed read.
int read_frame(int s, int flags, can_frame *cf, int *ifindex)
{
    sockaddr_can addr;
    std::memset(&addr, 0, sizeof addr);
    socklen_t len = sizeof addr;
    ssize_t n = recvfrom(s, cf, sizeof *cf, flags, reinterpret_cast<sockaddr *>(&addr), &len);
    if (n < 0)
        return -1;
    // A classic CAN frame record is 16 bytes; a shorter read is rejected so that no unset part of
    // cf is used.
    if (static_cast<size_t>(n) < sizeof *cf) {
        errno = EBADMSG;
        return 0;
    }
    *ifindex = addr.can_ifindex;
    return 1;
}

}  // namespace

// ==================================================================== bring-up

int libcand_set_speed(int iface, int kbit)
{
    // Sized for any int: a formatted command is never cut short.
    char cmd[48];
    char path[64];
    // The interface is down while the rate is written, and both paths below bring it up again,
    // including the one where the file cannot be opened.
    std::snprintf(cmd, sizeof cmd, "ifconfig can%d down", iface);
    (void)!std::system(cmd);
    std::snprintf(cmd, sizeof cmd, "ifconfig can%d up", iface);
    std::snprintf(path, sizeof path, "/sys/devices/platform/FlexCAN.%d/bitrate", iface);
    FILE *f = std::fopen(path, "w");
    if (f == nullptr) {
        (void)!std::system(cmd);
        return -1;
    }
    // The driver may refuse the rate; it says so when the write is flushed.
    bool written = std::fprintf(f, "%lld\n", static_cast<long long>(kbit) * 1000) > 0;
    // fclose stands first so that the file is closed even after a failed write. For a kbit of 250
    // the text written is 250000.
    written = (std::fclose(f) == 0) && written;
    (void)!std::system(cmd);
    return written ? 0 : -1;
}

int libcand_init()
{
    int s = socket(PF_CAN, SOCK_DGRAM, CAN_BCM);
    if (s < 0) {
        std::fprintf(stderr, "Error socket: %s\n", std::strerror(errno));
        return -1;
    }
    sockaddr_can addr;
    std::memset(&addr, 0, sizeof addr);
    addr.can_family = AF_CAN;
    addr.can_ifindex = 0;  // every interface; each message names its own
    (void)connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);

    for (int i = 0; i < libcand_num_ifaces; ++i) {
        // The result is not used: an interface whose rate cannot be set does not stop the bring-up
        // of the others.
        libcand_set_speed(i, 250);
        ifreq ifr;
        std::memset(&ifr, 0, sizeof ifr);
        std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "can%d", i);
        int r = ioctl(s, SIOCGIFINDEX, &ifr);
        iface_idx[i] = r < 0 ? r : ifr.ifr_ifindex;
        std::fprintf(stderr, "Detected interface %s\n", ifr.ifr_name);
    }
    // The socket and the indexes must be in place before tx_ready is published, since a
    // transmitting thread may use them at once.
    can_s.store(s, std::memory_order_relaxed);
    tx_ready.store(true, std::memory_order_release);
    return 0;
}

int libcand_end()
{
    // Clearing the flag first makes transmissions that start afterwards fail with ENETDOWN. A
    // second call finds -1 in can_s, so its close fails and returns -1.
    tx_ready.store(false, std::memory_order_release);
    int s = can_s.exchange(-1, std::memory_order_relaxed);
    return close(s);
}

// ==================================================================== receive queues

libcand_recv_queue *libcand_new_recv_queue() { return new_queue(0, kExtIdMask, 0); }

libcand_recv_queue *libcand_new_recv_queue_range(uint32_t id_min, uint32_t id_max)
{
    return new_queue(id_min, id_max, 1);
}

int libcand_enable_recv_queue(libcand_recv_queue *q)
{
    if (q == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Already enabled: the open socket and the frames waiting in it are kept.
    if (q->sock_fd != -1)
        return 0;
    return open_queue_socket(q, true);
}

int libcand_disable_recv_queue(libcand_recv_queue *q)
{
    if (q == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (q->sock_fd != -1)
        close(q->sock_fd);
    q->sock_fd = -1;
    return 0;
}

int libcand_flush_recv_queue(libcand_recv_queue *q)
{
    if (q == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Closing the socket discards what the kernel had queued, and the new one starts empty. If it
    // cannot be opened the queue is left disabled; a queue that was disabled before becomes
    // enabled.
    libcand_disable_recv_queue(q);
    return open_queue_socket(q, false);
}

void libcand_close_recv_queue(libcand_recv_queue *q)
{
    if (q == nullptr)
        return;
    libcand_disable_recv_queue(q);
    std::free(q);
}

int libcand_recv_message(libcand_recv_queue *q, _CANLib_Frame *frame, int timeout_ms)
{
    if (q == nullptr || q->sock_fd == -1 || frame == nullptr) {
        errno = EINVAL;
        return -1;
    }
    can_frame cf;
    int ifindex = 0;

    if (timeout_ms < 0) {
        for (;;) {
            if (read_frame(q->sock_fd, 0, &cf, &ifindex) <= 0)
                return -1;
            if (!out_of_range(q, cf.can_id))
                break;
        }
    } else if (timeout_ms == 0) {
        if (read_frame(q->sock_fd, MSG_DONTWAIT, &cf, &ifindex) <= 0)
            return -1;
        // One frame is taken per call: a frame outside the range is dropped and reported like an
        // empty queue, even if more frames are waiting.
        if (out_of_range(q, cf.can_id)) {
            errno = EAGAIN;
            return -1;
        }
    } else {
        // Time spent on frames outside the range counts against the time-out.
        const int64_t deadline = now_ms() + timeout_ms;
        for (;;) {
            // Recomputed on each pass: with a limit of 1000 ms, an unwanted frame after 300 ms
            // leaves 700 ms.
            int64_t remaining = deadline - now_ms();
            if (remaining <= 0) {
                errno = ETIME;
                return -1;
            }
            pollfd p = {q->sock_fd, POLLIN, 0};
            int r = poll(&p, 1, static_cast<int>(remaining));
            if (r < 0)
                return -1;
            if (r == 0) {
                errno = ETIME;
                return -1;
            }
            if (read_frame(q->sock_fd, 0, &cf, &ifindex) <= 0) {
                std::fprintf(stderr, "read error: %s\n", std::strerror(errno));
                return -1;
            }
            if (!out_of_range(q, cf.can_id))
                break;
        }
    }
    return libcand_store_frame(&cf, ifindex, frame);
}

int libcand_store_frame(const can_frame *cf, int ifindex, _CANLib_Frame *frame)
{
    if (cf->can_dlc > CANLib_MaxDataLen) {
        errno = EBADMSG;
        return -1;
    }
    // An extended frame carries bit 31, so it takes the other branch even with a small number:
    // 0x80000123 is stored as extended 0x123.
    if (cf->can_id < 0x800) {
        frame->frameType = CANLib_TypeStandard;
        frame->frameId = cf->can_id & kStdIdMask;
    } else {
        frame->frameType = CANLib_TypeExtended;
        frame->frameId = cf->can_id & kExtIdMask;
    }
    // The type is set before this call because CANLib_FrameSetData ignores a record of the error
    // type.
    CANLib_FrameSetData(frame, cf->data, cf->can_dlc);
    // Translates the kernel index back to 0..3. Without a match frameIface keeps its earlier
    // value.
    for (int i = 0; i < libcand_num_ifaces; ++i) {
        if (iface_idx[i] == ifindex) {
            frame->frameIface = i;
            break;
        }
    }
    return 0;
}

int libcand_stats_recv_queue_discarded(libcand_recv_queue *) { return -1; }

int libcand_set_error_notification() { return -1; }

int libcand_reset_error_notification() { return 0; }

// ==================================================================== transmission

int libcand_send_message(const _CANLib_Frame *frame)
{
    if (!usable(frame)) {
        errno = EINVAL;
        return -1;
    }
    bcm_one msg;
    // The frame is copied into msg, so the caller may free it as soon as this function returns, as
    // sendExt does.
    build_with_frame(&msg, TX_SEND, 0, frame, 0);
    return send_one(frame->frameIface, &msg, sizeof msg);
}

// Deletes the kernel's job without touching timed_tx_list; a message still listed is set up again
// by libcand_set_silence(0).
int libcand_remove_message(const _CANLib_Frame *frame)
{
    if (!usable(frame)) {
        errno = EINVAL;
        return -1;
    }
    bcm_msg_head head;
    build_delete(&head, frame);
    return send_one(frame->frameIface, &head, sizeof head);
}

int libcand_add_timed_message(const _CANLib_Frame *frame, int period_ms)
{
    if (!usable(frame) || period_ms <= 0) {
        errno = EINVAL;
        return -1;
    }
    bcm_one msg;
    build_with_frame(&msg, TX_SETUP, SETTIMER | STARTTIMER, frame, period_ms);
    // While silenced the kernel is not told: the message is just listed and starts when the
    // silence ends. Otherwise a message the kernel refuses is not listed.
    if (!tx_silenced && send_one(frame->frameIface, &msg, sizeof msg) < 0)
        return -1;
    // A message listed already keeps its first period in the list; the
    // kernel has taken the new one.
    insert_msg(&timed_tx_list, frame, period_ms);
    return 0;
}

int libcand_modify_timed_message(const _CANLib_Frame *frame)
{
    if (!usable(frame)) {
        errno = EINVAL;
        return -1;
    }
    bcm_one msg;
    // Without the timer flags the kernel replaces the frame's data and leaves a running period
    // alone.
    build_with_frame(&msg, TX_SETUP, 0, frame, 0);
    if (!tx_silenced && send_one(frame->frameIface, &msg, sizeof msg) < 0)
        return -1;
    modify_msg(timed_tx_list, frame);
    return 0;
}

int libcand_remove_timed_message(const _CANLib_Frame *frame)
{
    if (!usable(frame)) {
        errno = EINVAL;
        return -1;
    }
    bcm_msg_head head;
    build_delete(&head, frame);
    // The list entry goes only after the delete was accepted, so a refusal leaves the message
    // listed.
    if (send_one(frame->frameIface, &head, sizeof head) < 0)
        return -1;
    delete_msg(&timed_tx_list, frame);
    return 0;
}

int libcand_set_silence(int on)
{
    // The list itself stays as it is, so its stored frames and periods can restart the cycles
    // later. One-shot messages from libcand_send_message do not look at the silence.
    for (timed_msg *n = timed_tx_list; n != nullptr; n = n->next) {
        if (on) {
            bcm_msg_head head;
            build_delete(&head, &n->frameCopy);
            if (send_one(n->frameCopy.frameIface, &head, sizeof head) < 0) {
                std::perror("silence");
                return -1;
            }
        } else {
            bcm_one msg;
            build_with_frame(&msg, TX_SETUP, SETTIMER | STARTTIMER, &n->frameCopy, n->period_ms);
            if (send_one(n->frameCopy.frameIface, &msg, sizeof msg) < 0) {
                std::perror("not silence");
                return -1;
            }
        }
    }
    // Reached only when the whole list went through. An earlier failure returns with the flag
    // unchanged and the messages before it already switched.
    tx_silenced = on ? 1 : 0;
    return 0;
}

int libcand_get_silence() { return tx_silenced; }

// ==================================================================== dump

void print_CANLib_Message(const _CANLib_Frame *f)
{
    if (f == nullptr)
        return;
    char line[160];
    int n;
    // In an error record the RTR field is printed as the error id and the identifier as its data.
    if (f->frameType == CANLib_TypeError) {
        n = std::snprintf(line, sizeof line, "Error id: %d, Error data: %d, iface: %d\n", f->frameRtr,
                          static_cast<int>(f->frameId), f->frameIface);
    } else {
        n = std::snprintf(line, sizeof line, "%s %s ID 0x%X:", f->frameType == CANLib_TypeExtended ? "E" : "S",
                          f->frameRtr == 1 ? "R" : "", f->frameId);
        // All eight data bytes are printed whatever frameLen says; at three characters each they
        // take 24 of the 160.
        for (int i = 0; i < CANLib_MaxDataLen; ++i)
            n += std::snprintf(line + n, sizeof line - n, " %2X", f->frameData[i]);
        std::snprintf(line + n, sizeof line - n, " (len: %d, iface: %d)\n", f->frameLen, f->frameIface);
    }
    std::fputs(line, stderr);
}
