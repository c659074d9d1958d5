// Files of a board directory beside its root/: the stand-ins' settings,
// the framebuffer's memory, the netlink event FIFO.
#pragma once

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "board.h"

// Writes <board>/name (fb.conf, netlink.conf, v4l2.conf).
inline void write_board_file(const simboard::Board &b, const std::string &name, const std::string &content)
{
    std::ofstream(b.dir() + "/" + name, std::ios::binary | std::ios::trunc) << content;
}

inline std::string read_board_file(const simboard::Board &b, const std::string &name)
{
    std::ifstream in(b.dir() + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Hands one request line to the netlink stand-in of the program running on
// the board; false when no program listens.
inline bool netlink_request(const simboard::Board &b, const std::string &line)
{
    std::string fifo = b.dir() + "/netlink.fifo";
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string text = line + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}
