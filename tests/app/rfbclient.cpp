/*
 * Speaks the client side of the remote framebuffer protocol over a loopback socket and keeps a
 * local copy of the server's screen. The handshake fixes the pixel layout and raw encoding that
 * readMessage relies on, so open has to succeed before keys or screens are exchanged. After that,
 * request asks for pixels and readMessage takes one server message at a time, painting rectangles
 * into the shared State, until readScreen has every pixel covered or readUpdate has seen one
 * update. The flags in State carry an unanswered request from one call to the next.
 */
#include "rfbclient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rfb {

namespace {

// Bounds a single poll, so a read that arrives in several pieces may take longer in total.
const int kIoLimitMs = 10000;

using Clock = std::chrono::steady_clock;

// Owns one socket descriptor, -1 when closed. Reads and writes loop until exactly n bytes have
// moved, so callers can treat the stream as fixed-size fields. After a failure part of a field may
// already be consumed.
class Connection {
public:
    Connection() = default;
    ~Connection() { close(); }
    bool open(int port)
    {
        // Dropping an earlier socket first lets a retry loop call this repeatedly without leaking
        // descriptors.
        close();
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return false;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close();
            return false;
        }
        return true;
    }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        // The reset makes ok() false and a second close, such as the destructor's, harmless.
        fd_ = -1;
    }
    bool ok() const { return fd_ >= 0; }

    // Each wait for more bytes ends after limitMs (by default the
    // connection's limit).
    bool read(void *buf, size_t n, int limitMs = -1)
    {
        // A negative argument selects the connection's own limit, which Client::open raises during
        // the handshake.
        if (limitMs < 0)
            limitMs = limitMs_;
        auto *p = static_cast<unsigned char *>(buf);
        while (n > 0) {
            pollfd pfd{fd_, POLLIN, 0};
            int r = poll(&pfd, 1, limitMs);
            // An interrupting signal restarts the wait with the full limit.
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            ssize_t got = ::read(fd_, p, n);
            // Zero bytes after a successful poll mean that the server closed the connection.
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
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
            // SIGPIPE would by default end the whole test process.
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
    bool u8(uint8_t *v, int limitMs = -1) { return read(v, 1, limitMs); }
    // Integers travel high byte first: the bytes 01 10 give 272.
    bool u16(uint16_t *v)
    {
        unsigned char b[2];
        if (!read(b, 2))
            return false;
        *v = static_cast<uint16_t>((b[0] << 8) | b[1]);
        return true;
    }
    // Each high byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted
    // by 24 would not fit a signed int.
    bool u32(uint32_t *v)
    {
        unsigned char b[4];
        if (!read(b, 4))
            return false;
        *v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
        return true;
    }

    // The bound on each wait for the server from now on.
    void setLimit(int limitMs) { limitMs_ = limitMs; }

private:
    int fd_ = -1;
    int limitMs_ = kIoLimitMs;
};

// Appends high byte first, the counterpart of u16: 480 becomes 01 E0.
void put16(std::vector<unsigned char> *out, unsigned v)
{
    out->push_back(static_cast<unsigned char>(v >> 8));
    out->push_back(static_cast<unsigned char>(v));
}

// The constant false lets callers report and leave in one statement; a null error just drops the
// reason.
bool fail(std::string *error, const std::string &why)
{
    if (error != nullptr)
        *error = why;
    return false;
}

// The handshake up to the server's init: no password, shared session.
bool handshake(Connection &c, uint16_t *width, uint16_t *height, std::string *why)
{
    // The thirteenth byte stays zero and ends the string for strncmp and atoi.
    char version[13] = {};
    if (!c.read(version, 12) || std::strncmp(version, "RFB 003.", 8) != 0) {
        *why = "not a VNC server";
        return false;
    }
    // For "RFB 003.008" the digits from offset 8 read as 8. Anything from 8 up is answered as 3.8,
    // 7 as 3.7, and the rest as 3.3.
    const int minor = std::atoi(version + 8);
    const bool v38 = minor >= 8;
    const bool v37 = minor == 7;
    const char *reply = v38 ? "RFB 003.008\n" : v37 ? "RFB 003.007\n" : "RFB 003.003\n";
    if (!c.write(reply, 12)) {
        *why = "handshake";
        return false;
    }
    // From 3.7 on the server lists its security types and the client picks one; a count of zero is
    // a refusal.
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
        // Type 1 is "None", the one type this client can answer.
        const uint8_t choice = 1;
        if (!none || !c.write(&choice, 1)) {
            *why = "the server wants a password";
            return false;
        }
        // With type None only 3.8 sends a result word. Waiting for one from a 3.7 server would
        // swallow the first bytes of its init message.
        if (v38) {
            uint32_t result = 1;
            if (!c.u32(&result) || result != 0) {
                *why = "security result";
                return false;
            }
        }
    } else {
        // A 3.3 server dictates the type as a 32-bit word and expects no answer to it.
        uint32_t type = 0;
        if (!c.u32(&type) || type != 1) {
            *why = "the server wants a password";
            return false;
        }
    }
    // A non-zero flag asks the server to leave its other clients connected.
    const uint8_t shared = 1;
    unsigned char format[16];
    uint32_t nameLength = 0;
    // The order is fixed by the protocol. The server's own pixel format and the desktop name are
    // read just to advance the stream, as the format is replaced below.
    if (!c.write(&shared, 1) || !c.u16(width) || !c.u16(height) || !c.read(format, sizeof format) ||
        !c.u32(&nameLength) || !c.skip(nameLength)) {
        *why = "server init";
        return false;
    }
    // 32-bit little-endian true colour, 8 bits per channel: 0x00RRGGBB.
    std::vector<unsigned char> msg = {0, 0, 0, 0, 32, 24, 0, 1};
    put16(&msg, 255);
    put16(&msg, 255);
    put16(&msg, 255);
    // Shifts for red, green and blue, then three padding bytes. Sent little-endian, a pixel
    // arrives as blue, green, red, unused, which is why readMessage takes p[2], p[1], p[0].
    msg.insert(msg.end(), {16, 8, 0, 0, 0, 0});
    // Raw encoding only.
    msg.insert(msg.end(), {2, 0, 0, 1, 0, 0, 0, 0});
    // Both messages, 20 bytes of format and 8 of encodings, go out together; the server sends no
    // reply to either.
    if (!c.write(msg.data(), msg.size())) {
        *why = "pixel format";
        return false;
    }
    return true;
}

}  // namespace

// The screen persists between calls because later updates carry changed rectangles only.
struct Client::State {
    Connection c;
    QImage screen;
    bool asked = false;    // an update has been asked for and not yet read
    bool changes = false;  // the next request asks for changes only
};

Client::Client() : s_(new State) {}

Client::~Client() = default;

const QImage &Client::screen() const { return s_->screen; }

bool Client::open(int port, int limitMs, std::string *error)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!s_->c.open(port)) {
        // Checked after a failed attempt, so a limit of 0 still tries once.
        if (Clock::now() >= deadline)
            return fail(error, "no server on the port");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    uint16_t width = 0, height = 0;
    std::string why;
    // A program that is busy starting may take the connection late: the
    // handshake waits as long as the caller would.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // If the server appears 2 s into a 30 s limit, each handshake wait may last about 28 s; with
    // little time left it stays at 10 s.
    s_->c.setLimit(std::max(kIoLimitMs, static_cast<int>(left)));
    const bool shook = handshake(s_->c, &width, &height, &why);
    s_->c.setLimit(kIoLimitMs);
    if (!shook) {
        // Closing makes later reads report "not connected" instead of continuing in the middle of
        // a handshake.
        s_->c.close();
        return fail(error, why);
    }
    s_->screen = QImage(width, height, QImage::Format_RGB32);
    s_->screen.fill(Qt::black);
    // A new connection has no request pending, and its first one must ask for the whole screen.
    s_->asked = false;
    s_->changes = false;
    return true;
}

bool Client::press(const std::vector<unsigned> &keysyms, std::string *error)
{
    for (unsigned key : keysyms) {
        for (uint8_t down : {uint8_t(1), uint8_t(0)}) {
            // Message type 4, the down flag, two padding bytes, then the keysym high byte first:
            // 0xff0d goes out as 00 00 FF 0D.
            const unsigned char msg[8] = {4, down, 0, 0, static_cast<unsigned char>(key >> 24),
                                          static_cast<unsigned char>(key >> 16), static_cast<unsigned char>(key >> 8),
                                          static_cast<unsigned char>(key)};
            if (!s_->c.write(msg, sizeof msg))
                return fail(error, "key event");
        }
    }
    return true;
}

// A key sent down stays down for the server until another call sends it up.
bool Client::key(unsigned keysym, bool down, std::string *error)
{
    const unsigned char msg[8] = {4,
                                  static_cast<unsigned char>(down ? 1 : 0),
                                  0,
                                  0,
                                  static_cast<unsigned char>(keysym >> 24),
                                  static_cast<unsigned char>(keysym >> 16),
                                  static_cast<unsigned char>(keysym >> 8),
                                  static_cast<unsigned char>(keysym)};
    if (!s_->c.write(msg, sizeof msg))
        return fail(error, "key event");
    return true;
}

namespace {

// Reads one server message; for a screen update, its rectangles go into
// the screen and, when given, mark the pixels they cover. *update tells
// whether it was one. The first byte is waited for up to limitMs.
bool readMessage(Connection &c, QImage &screen, std::vector<bool> *seen, size_t *covered, bool *update,
                 int limitMs, std::string *error)
{
    const unsigned width = static_cast<unsigned>(screen.width()), height = static_cast<unsigned>(screen.height());
    *update = false;
    uint8_t type = 0;
    // Only this first byte uses the caller's limit; the rest of a started message gets the
    // connection's limit. readUpdate compares against this error text to recognise a wait that ran
    // out, so the two must stay equal.
    if (!c.u8(&type, limitMs))
        return fail(error, "server message");
    if (type == 0) {
        *update = true;
        uint16_t rects = 0;
        if (!c.skip(1) || !c.u16(&rects))
            return fail(error, "update header");
        for (unsigned r = 0; r < rects; ++r) {
            uint16_t x, y, w, h;
            uint32_t encoding;
            if (!c.u16(&x) || !c.u16(&y) || !c.u16(&w) || !c.u16(&h) || !c.u32(&encoding))
                return fail(error, "rectangle header");
            // The length of another encoding's data is not known here, so the next message could
            // not be found.
            if (encoding != 0)
                return fail(error, "unexpected encoding " + std::to_string(encoding));
            // Widening w first keeps the product from overflowing for large rectangles.
            std::vector<unsigned char> pixels(size_t(w) * h * 4);
            if (!c.read(pixels.data(), pixels.size()))
                return fail(error, "pixels");
            for (unsigned row = 0; row < h; ++row) {
                const unsigned py = y + row;
                // The rectangle was read in full to keep the stream in step; parts outside the
                // screen are just not painted.
                if (py >= height)
                    continue;
                auto *line = reinterpret_cast<QRgb *>(screen.scanLine(int(py)));
                for (unsigned col = 0; col < w; ++col) {
                    const unsigned px = x + col;
                    if (px >= width)
                        continue;
                    const unsigned char *p = &pixels[(size_t(row) * w + col) * 4];
                    line[px] = qRgb(p[2], p[1], p[0]);
                    // Each pixel counts once, so overlapping or repeated rectangles cannot make
                    // the screen look complete too early. Whoever passes seen must pass covered
                    // too.
                    if (seen != nullptr && !(*seen)[size_t(py) * width + px]) {
                        (*seen)[size_t(py) * width + px] = true;
                        ++*covered;
                    }
                }
            }
        }
    } else if (type == 1) {
        // Each colour entry is three 16-bit values, hence 6 bytes; true colour has no use for
        // them.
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
    return true;
}

// With changes false the server sends the whole area even if nothing moved; with true it may hold
// its answer until something does.
bool request(Connection &c, const QImage &screen, bool changes)
{
    std::vector<unsigned char> msg = {3, static_cast<unsigned char>(changes), 0, 0, 0, 0};
    put16(&msg, static_cast<unsigned>(screen.width()));
    put16(&msg, static_cast<unsigned>(screen.height()));
    return c.write(msg.data(), msg.size());
}

}  // namespace

QImage Client::readScreen(std::string *error)
{
    if (!s_->c.ok()) {
        fail(error, "not connected");
        return QImage();
    }
    if (!request(s_->c, s_->screen, false)) {
        fail(error, "requests");
        return QImage();
    }
    // An update asked for before may come first: it counts too.
    s_->asked = false;
    // The whole screen has now been requested, so the next readUpdate asks for changes only.
    s_->changes = true;
    const unsigned width = static_cast<unsigned>(s_->screen.width());
    const unsigned height = static_cast<unsigned>(s_->screen.height());
    std::vector<bool> seen(size_t(width) * height, false);
    size_t covered = 0;
    // Counting pixels rather than updates allows the server to split the screen: 272 by 480 needs
    // 130560 pixels, however many messages bring them.
    while (covered < seen.size()) {
        bool update = false;
        if (!readMessage(s_->c, s_->screen, &seen, &covered, &update, kIoLimitMs, error))
            return QImage();
    }
    return s_->screen;
}

bool Client::readUpdate(int limitMs, std::string *error)
{
    if (!s_->c.ok())
        return fail(error, "not connected");
    // A request left unanswered by a call that timed out is still pending at the server, so it is
    // not sent twice.
    if (!s_->asked) {
        if (!request(s_->c, s_->screen, s_->changes))
            return fail(error, "requests");
        s_->asked = true;
        s_->changes = true;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        // Recomputed for each message, so bells or clipboard texts do not extend the caller's
        // limit.
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0)
            return fail(error, "no screen update in time");
        bool update = false;
        std::string why;
        if (!readMessage(s_->c, s_->screen, nullptr, nullptr, &update, left, &why)) {
            // A wait that ran out leaves the connection as it was.
            if (why == "server message" && Clock::now() >= deadline)
                return fail(error, "no screen update in time");
            return fail(error, why);
        }
        // Other message types have been consumed by now and the loop waits on.
        if (update) {
            s_->asked = false;
            return true;
        }
    }
}

QImage grabScreen(int port, std::string *error)
{
    Client client;
    // A limit of 0 means a single connection attempt; waiting for a server is left to the caller.
    if (!client.open(port, 0, error))
        return QImage();
    return client.readScreen(error);
}

bool pressKeys(int port, const std::vector<unsigned> &keysyms, std::string *error)
{
    Client client;
    if (!client.open(port, 0, error) || !client.press(keysyms, error))
        return false;
    // A client that goes away at once may take its last keys with it (the
    // server drops what it had not yet read): the keys have been read once
    // a screen sent after them comes back.
    std::string why;
    if (client.readScreen(&why).isNull())
        return fail(error, "no screen after the keys: " + why);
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
    // Binding to port 0 lets the kernel pick a free port, which getsockname then reads back; if
    // either fails the result is -1.
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    // Closing frees the port for the caller's server, but nothing reserves the number from then
    // on.
    close(fd);
    return port;
}

}  // namespace rfb
