// Helpers of the main window tests. Each test case runs inside a fresh
// simulated terminal board (Qt on the offscreen platform): MainWindow reads
// and writes the board's /opt, its receive thread brings up the board's
// CAN interfaces, and the test is the implement's controller on the same
// bus (a simcan::Node), sending frames and reading what the window sends.
#pragma once

#include "mainwindow.h"
#include "node.h"
#include "tsdata.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <linux/can.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace apptest {

// The bound on every wait: only a broken program reaches it.
int limitMs();

// Runs the event loop until the predicate holds; false when the limit passed.
bool spinUntil(const std::function<bool()> &done, int limit = limitMs());

// Runs the action and tells whether it started the timer afresh (its
// expiry moved later than it was), judged by the timer's own remaining
// time rather than by how long the action took.
bool restarts(QTimer *timer, const std::function<void()> &action);

// Files of the board's /opt as the terminal keeps them: UTF-16LE, no mark.
void writeText(const QString &path, const QString &text);
QString readText(const QString &path);
bool exists(const QString &path);
void removeFile(const QString &path);

// The stand-ins' log of this board.
std::string boardLog();

// Every field of the state record, for comparisons with readable failures.
std::string describe(const tsData &d);
std::string describe(const tsTxCanData &w);
bool sameRecord(const tsData &a, const tsData &b);

// The state as setDefaultData leaves it, with this desired flow rate.
tsData defaultState(qint32 portataDesiderata);

// A frame of the implement (29-bit identifier), data as hex.
can_frame frame(canid_t id, const std::string &hex);

// MainWindow on the board, built as the program builds it, and the test as
// the implement's controller on the board's bus.
class App {
public:
    App();
    ~App();
    App(const App &) = delete;
    App &operator=(const App &) = delete;

    MainWindow &w() { return *window_; }

    // Stops the reception time-outs, the fault holds and the completion
    // polls, so that a test drives them alone. The transmit timers run on.
    // The first call also undoes what they did before (the records are
    // back at their start-up state), however long the start took.
    void quiet();

    // Sends one frame on can0 and waits until the window has handled it.
    void deliver(canid_t id, const std::string &hex);

    // The next frame the window sends with one of these identifiers (flags
    // included in the test: 0x18FFA0C8 | CAN_EFF_FLAG); false on time-out.
    bool next(const std::vector<canid_t> &ids, can_frame *f, int limit = limitMs());
    // The frames with the given identifiers that the window sends during
    // the next `ticks` ImplementControl transmissions (drains first).
    std::vector<std::string> during(int ticks, const std::vector<canid_t> &ids);
    simcan::Node &bus() { return *bus_; }

    // A key press or release as Qt delivers it: to the widget that holds
    // the keyboard focus, else to the window.
    void press(int key);
    void release(int key);

    // Class names of the visible pages ("avvio" included), joined by '+'.
    QString shown() const;

    // Pushes the live record to the pages, then changes a field that no
    // handler writes: a page copy with the mark shows a later push.
    void markUnpushed();
    bool pushedSinceMark() const;

private:
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<simcan::Node> bus_;
    QObject context_;
    std::vector<unsigned> handled_;  // identifiers of the frames handled, in order
    bool quieted_ = false;
};

// Ids of the terminal's command messages as the bus shows them.
enum : canid_t {
    txImplementControl = 0x18FFA0C8u | CAN_EFF_FLAG,
    txCalibration1 = 0x0CFFB0C8u | CAN_EFF_FLAG,
    txSprayWarmSeq = 0x18FFC1C8u | CAN_EFF_FLAG,
    txWorkCounter1 = 0x18FFA1C8u | CAN_EFF_FLAG,
    txWorkCounter2 = 0x18FFA2C8u | CAN_EFF_FLAG,
};

// Ids of the implement's messages.
enum : canid_t {
    rxImplementControl = 0x18FFA082u,
    rxWorkControl1 = 0x18FFA182u,
    rxWorkControl2 = 0x18FFA282u,
    rxHoursCounter = 0x18FFA382u,
    rxCalibration1 = 0x0CFFB082u,
    rxCalibration2 = 0x18FFB182u,
    rxLevelTimeout = 0x10FFC082u,
    rxSprayWarmSeq = 0x18FFC182u,
    rxEngineeringDiagnostic1 = 0x18FFD082u,
    rxEngineeringDiagnostic2 = 0x18FFD182u,
    rxDM1 = 0x0CFECA82u,
};

}  // namespace apptest
