/*
 * Gives a program outside the board one receiving socket on the simulated bus, plus helpers that
 * build frames from hex text and print them. The constructor obtains the shared Bus object and
 * takes an endpoint from it, and sending, receiving and reconfiguring then work through that
 * endpoint until the destructor gives it back. Reads use the endpoint's non-blocking descriptor,
 * so waiting is left to poll.
 */
#include "node.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace simcan {

Settings Node::every_interface()
{
    Settings s;
    s.ifindex = 0;
    return s;
}

Node::Node(const std::string &board, Settings settings)
{
    bus_ = Bus::get(board);
    if (bus_ == nullptr)
        return;
    int r = bus_->open_endpoint(&ep_);
    if (r < 0) {
        errno = -r;
        return;
    }
    r = bus_->configure(ep_, settings);
    if (r < 0)
        errno = -r;
}

Node::~Node()
{
    if (ep_.slot < 0)
        return;
    // The descriptor is copied first because close_endpoint works on the endpoint itself and
    // leaves closing fd to its caller.
    int fd = ep_.fd;
    bus_->close_endpoint(&ep_);
    close(fd);
}

int Node::send(int iface, const can_frame &frame)
{
    if (!ok())
        return -EBADF;
    return bus_->send(&ep_, true, ifindex_of(iface), frame);
}

bool Node::receive(can_frame *frame, int *iface, int limit_ms)
{
    if (!ok())
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p = {ep_.nb_fd, POLLIN, 0};
        // Time left is clamped at 0, since a negative timeout would make poll wait for ever. With
        // limit_ms 0 a frame already queued is still returned.
        int r = poll(&p, 1, left.count() < 0 ? 0 : static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        Record rec;
        ssize_t n = read(ep_.nb_fd, &rec, sizeof rec);
        if (n == static_cast<ssize_t>(sizeof rec)) {
            *frame = rec.frame;
            if (iface != nullptr)
                *iface = iface_of(rec.ifindex);
            return true;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
    }
}

void Node::drain()
{
    Record rec;
    // The descriptor is non-blocking, so an empty FIFO makes read fail and ends the loop.
    while (ok() && read(ep_.nb_fd, &rec, sizeof rec) > 0) {
    }
}

int Node::configure(const Settings &settings) { return ok() ? bus_->configure(ep_, settings) : -EBADF; }

can_frame make_frame(canid_t can_id, const std::string &hex_data)
{
    can_frame f;
    std::memset(&f, 0, sizeof f);
    f.can_id = can_id;
    if (hex_data.size() % 2 != 0 || hex_data.size() > 16)
        throw std::invalid_argument("frame data: " + hex_data);
    // "E439" gives data[0] = 0xE4, data[1] = 0x39 and a length of 2.
    for (size_t i = 0; i < hex_data.size(); i += 2)
        f.data[i / 2] = static_cast<uint8_t>(std::stoul(hex_data.substr(i, 2), nullptr, 16));
    f.can_dlc = static_cast<uint8_t>(hex_data.size() / 2);
    return f;
}

std::string describe(const can_frame &frame)
{
    char text[64];
    int n;
    if (frame.can_id & CAN_EFF_FLAG)
        n = std::snprintf(text, sizeof text, "%08X", frame.can_id & CAN_EFF_MASK);
    else
        n = std::snprintf(text, sizeof text, "%03X", frame.can_id & CAN_SFF_MASK);
    n += std::snprintf(text + n, sizeof text - n, " [%d]", frame.can_dlc);
    for (int i = 0; i < frame.can_dlc && i < 8; ++i)
        n += std::snprintf(text + n, sizeof text - n, " %02X", frame.data[i]);
    return text;
}

}  // namespace simcan
