// A small client of the remote framebuffer protocol (VNC), enough to read
// the screen of a program that runs on Qt's vnc platform: no password,
// raw encoding, 32-bit pixels.
#pragma once

#include <QImage>
#include <string>
#include <vector>

namespace rfb {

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
