// A node on a board's simulated CAN bus for a program that runs without
// the stand-in library, such as a test outside the board: it sends frames
// and receives them through one receiving socket of its own.
#pragma once

#include "bus.h"

#include <string>

namespace simcan {

class Node {
public:
    // Joins the bus of the board in `board`, receiving from every interface
    // (settings.ifindex 0) with the given filters.
    explicit Node(const std::string &board, Settings settings = Node::every_interface());
    ~Node();
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    static Settings every_interface();

    // False when the bus could not be joined (errno tells why).
    bool ok() const { return ep_.slot >= 0; }
    // Sends on can<iface>. 0 or -errno.
    int send(int iface, const can_frame &frame);
    // Waits at most limit_ms for the next frame; false on time-out.
    bool receive(can_frame *frame, int *iface, int limit_ms);
    // Drops every frame queued so far.
    void drain();
    int configure(const Settings &settings);

private:
    Bus *bus_ = nullptr;
    Endpoint ep_;
};

// A frame with an identifier as SocketCAN writes it (flags included).
can_frame make_frame(canid_t can_id, const std::string &hex_data);
// "18FFA082 [8] E4 39 ..." as candump shows a frame.
std::string describe(const can_frame &frame);

}  // namespace simcan
