// The simulated CAN bus of one board.
//
// Every process that opens a CAN socket on the board is one node of the
// bus, as a separate controller on a real bus would be. The bus is a set
// of files under the board directory, and nothing runs on its own:
//
//   can/table   the registry of receiving sockets: for each one its node,
//               the interface it is bound to, its filters and options.
//               Changed under an exclusive flock, read under a shared one.
//   can/rx<N>   one FIFO per receiving socket (slot N of the table); its
//               read end is the socket's descriptor, so poll and select
//               work natively.
//
// A node sends a frame by writing one record into the FIFO of every
// receiving socket whose binding and filters accept it (decided at send
// time, under the table's lock), so a socket becomes readable only for
// frames that it will read. The usual SocketCAN rules hold: a frame goes to
// the sockets of other nodes, to the sending node's other sockets only with
// loopback on, to the sending socket itself only with loopback and
// "receive own messages" on. A full FIFO drops the frame for that socket
// alone, as a full socket queue does in the kernel.
//
// A receiving socket holds an open-file-description lock on its slot's
// byte of the table while it lives; the lock goes with its process, so a
// slot left behind by a killed process is found and taken back by the
// next process that opens a receiving socket.
//
// The board's interfaces can0..can3 exist where the board has the FlexCAN
// controller folder root/sys/devices/platform/FlexCAN.<n>.
#pragma once

#include <cstdint>
#include <linux/can.h>
#include <mutex>
#include <string>
#include <vector>

namespace simcan {

constexpr int kInterfaces = 4;     // can0..can3
constexpr int kFirstIfindex = 3;   // kernel index of can0 (lo and eth0 come first)
constexpr int kMaxFilters = 512;   // the kernel's CAN_RAW_FILTER_MAX
constexpr int kSlots = 64;         // receiving sockets per board

inline int ifindex_of(int n) { return kFirstIfindex + n; }
inline int iface_of(int ifindex)
{
    int n = ifindex - kFirstIfindex;
    return n >= 0 && n < kInterfaces ? n : -1;
}

// One frame in a receiving socket's FIFO.
struct Record {
    int32_t ifindex;  // interface it arrived on
    uint32_t flags;   // kLocal, kOwn
    can_frame frame;
};
enum : uint32_t {
    kLocal = 1u,  // sent by this node (MSG_DONTROUTE on receipt)
    kOwn = 2u,    // sent by this very socket (MSG_CONFIRM on receipt)
};

// What the bus routes a receiving socket's frames by.
struct Settings {
    int ifindex = -1;  // -1 unbound (receives nothing), 0 every interface
    bool recv_own = false;
    bool join_filters = false;
    uint32_t err_mask = 0;
    std::vector<can_filter> filters{can_filter{0, 0}};  // the kernel's default: everything
};

// A receiving socket's place on the bus.
struct Endpoint {
    int slot = -1;
    uint32_t generation = 0;
    int fd = -1;     // read end (blocking unless the owner changes it)
    int nb_fd = -1;  // a second, non-blocking read end of the same FIFO
};

// Does a socket with these settings take a frame with this identifier?
bool accepts(const Settings &s, canid_t can_id);

class Bus {
public:
    // The bus of the board in the directory `board` (one object per board
    // and process, never destroyed). nullptr with errno when its files
    // cannot be made.
    static Bus *get(const std::string &board);

    // Is there an interface with this kernel index on the board?
    bool present(int ifindex) const;

    // A new receiving socket: unbound, default filter. 0 or -errno.
    int open_endpoint(Endpoint *ep);
    // Gives the slot back and removes its FIFO. The caller closes ep.fd;
    // ep.nb_fd is closed here.
    void close_endpoint(Endpoint *ep);
    // Takes effect for every frame sent after it returns. 0 or -errno.
    int configure(const Endpoint &ep, const Settings &s);

    // Sends a frame on the interface as this node. `from` is the sending
    // receiving-socket (nullptr for a socket that does not receive, such
    // as a broadcast-manager socket), `loopback` its loopback option.
    // 0 or -errno (ENXIO: no such interface).
    int send(const Endpoint *from, bool loopback, int ifindex, const can_frame &frame);

    // Frames this process could not deliver because a FIFO was full.
    uint64_t dropped() const;

    // Log hook (the stand-in library writes board.log lines through it).
    using Logger = void (*)(const char *text);
    static void set_logger(Logger logger);

private:
    Bus() = default;
    int open_files(const std::string &board);
    std::string fifo_path(int slot) const;
    bool alive(int slot) const;
    void reclaim_dead();
    int writer(int slot, uint32_t generation);

    struct Table;
    std::string dir_;
    int table_fd_ = -1;
    Table *table_ = nullptr;
    uint64_t node_ = 0;
    bool present_[kInterfaces] = {};
    mutable std::mutex mutex_;  // flock is per open file: threads take turns here first
    struct Writer {
        uint32_t generation = 0;
        int fd = -1;
    };
    Writer writers_[kSlots];
    uint64_t dropped_ = 0;
};

}  // namespace simcan
