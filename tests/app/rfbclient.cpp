#include "rfbclient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace rfb {

namespace {

const int kIoLimitMs = 10000;

class Connection {
public:
    explicit Connection(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Connection()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    bool read(void *buf, size_t n)
    {
        auto *p = static_cast<unsigned char *>(buf);
        while (n > 0) {
            pollfd pfd{fd_, POLLIN, 0};
            int r = poll(&pfd, 1, kIoLimitMs);
            if (r <= 0)
                return false;
            ssize_t got = ::read(fd_, p, n);
            if (got <= 0) {
                if (got < 0 && errno == EINTR)
                    continue;
                return false;
            }
            p += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }
    bool skip(size_t n)
    {
        std::vector<unsigned char> buf(n);
        return n == 0 || read(buf.data(), n);
    }
    bool write(const void *buf, size_t n)
    {
        auto *p = static_cast<const unsigned char *>(buf);
        while (n > 0) {
            ssize_t put = ::send(fd_, p, n, MSG_NOSIGNAL);
            if (put <= 0) {
                if (put < 0 && errno == EINTR)
                    continue;
                return false;
            }
            p += put;
            n -= static_cast<size_t>(put);
        }
        return true;
    }
    bool u8(uint8_t *v) { return read(v, 1); }
    bool u16(uint16_t *v)
    {
        unsigned char b[2];
        if (!read(b, 2))
            return false;
        *v = static_cast<uint16_t>((b[0] << 8) | b[1]);
        return true;
    }
    bool u32(uint32_t *v)
    {
        unsigned char b[4];
        if (!read(b, 4))
            return false;
        *v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
        return true;
    }

private:
    int fd_ = -1;
};

void put16(std::vector<unsigned char> *out, unsigned v)
{
    out->push_back(static_cast<unsigned char>(v >> 8));
    out->push_back(static_cast<unsigned char>(v));
}

QImage fail(std::string *error, const std::string &why)
{
    if (error != nullptr)
        *error = why;
    return QImage();
}

}  // namespace

namespace {

// The handshake up to the server's init: no password, shared session.
bool handshake(Connection &c, uint16_t *width, uint16_t *height, std::string *why)
{
    if (!c.ok()) {
        *why = "no server on the port";
        return false;
    }
    char version[13] = {};
    if (!c.read(version, 12) || std::strncmp(version, "RFB 003.", 8) != 0) {
        *why = "not a VNC server";
        return false;
    }
    const int minor = std::atoi(version + 8);
    const bool v38 = minor >= 8;
    const bool v37 = minor == 7;
    const char *reply = v38 ? "RFB 003.008\n" : v37 ? "RFB 003.007\n" : "RFB 003.003\n";
    if (!c.write(reply, 12)) {
        *why = "handshake";
        return false;
    }
    if (v37 || v38) {
        uint8_t count = 0;
        if (!c.u8(&count) || count == 0) {
            *why = "no security type offered";
            return false;
        }
        std::vector<uint8_t> types(count);
        if (!c.read(types.data(), count)) {
            *why = "security types";
            return false;
        }
        bool none = false;
        for (uint8_t t : types)
            none = none || t == 1;
        const uint8_t choice = 1;
        if (!none || !c.write(&choice, 1)) {
            *why = "the server wants a password";
            return false;
        }
        if (v38) {
            uint32_t result = 1;
            if (!c.u32(&result) || result != 0) {
                *why = "security result";
                return false;
            }
        }
    } else {
        uint32_t type = 0;
        if (!c.u32(&type) || type != 1) {
            *why = "the server wants a password";
            return false;
        }
    }
    const uint8_t shared = 1;
    unsigned char format[16];
    uint32_t nameLength = 0;
    if (!c.write(&shared, 1) || !c.u16(width) || !c.u16(height) || !c.read(format, sizeof format) ||
        !c.u32(&nameLength) || !c.skip(nameLength)) {
        *why = "server init";
        return false;
    }
    return true;
}

// Asks for the whole screen and reads it. The server takes a client's
// messages in order: once the screen has come, it has read every message
// sent before the request.
QImage readScreen(Connection &c, uint16_t width, uint16_t height, std::string *error)
{
    // 32-bit little-endian true colour, 8 bits per channel: 0x00RRGGBB.
    std::vector<unsigned char> msg = {0, 0, 0, 0, 32, 24, 0, 1};
    put16(&msg, 255);
    put16(&msg, 255);
    put16(&msg, 255);
    msg.insert(msg.end(), {16, 8, 0, 0, 0, 0});
    // Raw encoding only.
    msg.insert(msg.end(), {2, 0, 0, 1, 0, 0, 0, 0});
    // The whole screen.
    msg.insert(msg.end(), {3, 0, 0, 0, 0, 0});
    put16(&msg, width);
    put16(&msg, height);
    if (!c.write(msg.data(), msg.size()))
        return fail(error, "requests");

    QImage screen(width, height, QImage::Format_RGB32);
    screen.fill(Qt::black);
    std::vector<bool> seen(size_t(width) * height, false);
    size_t covered = 0;
    while (covered < seen.size()) {
        uint8_t type = 0;
        if (!c.u8(&type))
            return fail(error, "server message");
        if (type == 0) {
            uint16_t rects = 0;
            if (!c.skip(1) || !c.u16(&rects))
                return fail(error, "update header");
            for (unsigned r = 0; r < rects; ++r) {
                uint16_t x, y, w, h;
                uint32_t encoding;
                if (!c.u16(&x) || !c.u16(&y) || !c.u16(&w) || !c.u16(&h) || !c.u32(&encoding))
                    return fail(error, "rectangle header");
                if (encoding != 0)
                    return fail(error, "unexpected encoding " + std::to_string(encoding));
                std::vector<unsigned char> pixels(size_t(w) * h * 4);
                if (!c.read(pixels.data(), pixels.size()))
                    return fail(error, "pixels");
                for (unsigned row = 0; row < h; ++row) {
                    for (unsigned col = 0; col < w; ++col) {
                        const unsigned px = x + col, py = y + row;
                        if (px >= width || py >= height)
                            continue;
                        const unsigned char *p = &pixels[(size_t(row) * w + col) * 4];
                        screen.setPixel(int(px), int(py), qRgb(p[2], p[1], p[0]));
                        if (!seen[size_t(py) * width + px]) {
                            seen[size_t(py) * width + px] = true;
                            ++covered;
                        }
                    }
                }
            }
        } else if (type == 1) {
            uint16_t first, count;
            if (!c.skip(1) || !c.u16(&first) || !c.u16(&count) || !c.skip(size_t(count) * 6))
                return fail(error, "colour map");
        } else if (type == 2) {
            // Bell.
        } else if (type == 3) {
            uint32_t length = 0;
            if (!c.skip(3) || !c.u32(&length) || !c.skip(length))
                return fail(error, "cut text");
        } else {
            return fail(error, "unknown server message " + std::to_string(type));
        }
    }
    return screen;
}

}  // namespace

QImage grabScreen(int port, std::string *error)
{
    Connection c(port);
    uint16_t width = 0, height = 0;
    std::string why;
    if (!handshake(c, &width, &height, &why))
        return fail(error, why);
    return readScreen(c, width, height, error);
}

bool pressKeys(int port, const std::vector<unsigned> &keysyms, std::string *error)
{
    Connection c(port);
    uint16_t width = 0, height = 0;
    std::string why;
    if (!handshake(c, &width, &height, &why)) {
        if (error != nullptr)
            *error = why;
        return false;
    }
    for (unsigned key : keysyms) {
        for (uint8_t down : {uint8_t(1), uint8_t(0)}) {
            const unsigned char msg[8] = {4, down, 0, 0, static_cast<unsigned char>(key >> 24),
                                          static_cast<unsigned char>(key >> 16), static_cast<unsigned char>(key >> 8),
                                          static_cast<unsigned char>(key)};
            if (!c.write(msg, sizeof msg)) {
                if (error != nullptr)
                    *error = "key event";
                return false;
            }
        }
    }
    // A client that goes away at once may take its last keys with it (the
    // server drops what it had not yet read): the keys have been read once
    // a screen sent after them comes back.
    if (readScreen(c, width, height, &why).isNull()) {
        if (error != nullptr)
            *error = "no screen after the keys: " + why;
        return false;
    }
    return true;
}

int freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

}  // namespace rfb
