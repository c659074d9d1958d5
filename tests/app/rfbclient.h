// A small client of the remote framebuffer protocol (VNC), enough to read
// the screen of a program that runs on Qt's vnc platform: no password,
// raw encoding, 32-bit pixels.
#pragma once

#include <QImage>
#include <memory>
#include <string>
#include <vector>

namespace rfb {

// One connection to the server that stays open: keys, whole screens, and
// the updates of the screen as the server sends them (each one read as it
// arrives, e.g. to time when a page first shows).
class Client {
public:
    Client();
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    // Connects to 127.0.0.1:port and does the handshake; a server that is
    // not there yet is tried again until limitMs has passed.
    bool open(int port, int limitMs = 0, std::string *error = nullptr);
    // Presses and releases each key in turn.
    bool press(const std::vector<unsigned> &keysyms, std::string *error = nullptr);
    // One key event: the key goes down or up.
    bool key(unsigned keysym, bool down, std::string *error = nullptr);
    // Asks for the whole screen and reads it. The server takes a client's
    // messages in order: once the screen has come, it has read every
    // message sent before.
    QImage readScreen(std::string *error = nullptr);
    // Reads the next update of the screen: the first call asks for the
    // whole screen, the next ones for what changed since. False when none
    // came within limitMs.
    bool readUpdate(int limitMs, std::string *error = nullptr);
    // The screen as the updates read so far left it.
    const QImage &screen() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Connects to 127.0.0.1:port and reads the whole screen once. A null
// image when the server is not there (yet) or the exchange fails; `error`
// then says why.
QImage grabScreen(int port, std::string *error = nullptr);

// Connects to 127.0.0.1:port and presses and releases each key in turn
// (X keysyms: 0xff1b Escape, 0xff0d Return, 0xffbe F1, ...). False when
// the server is not there or the exchange fails.
bool pressKeys(int port, const std::vector<unsigned> &keysyms, std::string *error = nullptr);

// X keysyms of the terminal's keypad.
enum : unsigned {
    keyTab = 0xff09,
    keyReturn = 0xff0d,
    keyEscape = 0xff1b,
    keyHome = 0xff50,
    keyUp = 0xff52,
    keyDown = 0xff54,
    keyEnter = 0xff8d,  // keypad Enter
    keyF1 = 0xffbe,     // F1 to F8 follow on
};

// A TCP port of this machine that nothing listens on right now.
int freePort();

}  // namespace rfb
