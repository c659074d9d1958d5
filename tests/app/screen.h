// The terminal's screen as a VNC client reads it: which page background it
// shows.
#pragma once

#include <QImage>
#include <string>

namespace screen {

// Does the screen show this background (a name of app/media, "Disclaimer")
// rather than any other a first page or a key can lead to? Why not, when
// it does not.
bool showsBackground(const QImage &screen, const std::string &expected, std::string *why);

// Waits until the screen served at 127.0.0.1:port shows the page with this
// background; returns its name, or why not when the wait ends without.
std::string waitForBackground(int port, const std::string &expected);

}  // namespace screen
