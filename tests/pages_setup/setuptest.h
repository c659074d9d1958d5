// Helpers of the page tests: the parent that stands in for MainWindow, key
// presses as MainWindow hands them to a page, the board's /opt files.
#pragma once

#include "boardfiles.h"
#include "pagetest.h"

#include <QFont>
#include <QKeyEvent>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

class QLabel;
class QPushButton;

namespace setuptest {

// Bound on every wait; only a broken page reaches it.
const int kLimitMs = 60000;

// MainWindow's place in the tests, and a key press handed to the page as
// MainWindow does (sendKeyEvent).
using pagetest::hub;
using pagetest::press;

// A key press delivered by Qt to the page itself (keyPressEvent); true
// when it went on to the parent.
bool reachesParent(hub &parent, QWidget &page, int key);

// The child widget of that object name and class; fails the test when the
// page has none.
template <class W>
W *child(QWidget &page, const char *name)
{
    W *w = page.findChild<W *>(QString(name));
    if (w == nullptr)
        ADD_FAILURE() << "no widget " << name;
    return w;
}

// A settings or note file as the terminal keeps it (UTF-16LE, no mark),
// and its text, decoded (empty when missing).
using boardfiles::readText;
using boardfiles::writeText;

// Object names of the page's widgets that Tab or a click could give the
// keyboard focus; the pages have none, so keys always reach MainWindow.
QString focusTakers(QWidget &page);

// The application font at a size and weight, as a page should set it.
bool isApplicationFont(const QFont &font, int pointSize, int weight);

// The keys of the keypad, by name for messages.
struct namedKey {
    int key;
    const char *name;
};
extern const namedKey kKeypad[];
extern const int kKeypadSize;

// The keys that change nothing on a page, besides those it acts on.
std::vector<namedKey> keysOtherThan(std::initializer_list<int> acted);

}  // namespace setuptest
