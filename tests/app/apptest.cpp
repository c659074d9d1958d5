#include "apptest.h"

#include "QCanTap.h"
#include "board.h"
#include "schermataDiLavoro.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTextCodec>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace apptest {

namespace {

// A field value that no handler ever writes.
const qint32 kPushMark = 424242;

}  // namespace

int limitMs() { return simboard::wait_limit_ms(); }

bool spinUntil(const std::function<bool()> &done, int limit) { return QTest::qWaitFor(done, limit); }

void writeText(const QString &path, const QString &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xff));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QTextCodec::codecForName("UTF-16LE")->toUnicode(f.readAll());
}

bool exists(const QString &path) { return QFileInfo::exists(path); }

void removeFile(const QString &path) { QFile::remove(path); }

std::string boardLog()
{
    std::ifstream in(std::string(std::getenv("SIMBOARD_DIR")) + "/board.log");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string describe(const tsData &d)
{
    std::ostringstream s;
    s << "portataDesiderata=" << d.portataDesiderata << " actualRatio=" << d.actualRatio
      << " chemPart=" << d.chemPart << " distPart=" << d.distPart << " chemTotal=" << d.chemTotal
      << " discTotal=" << d.discTotal << " recyclHours=" << d.recyclHours << " totalHours=" << d.totalHours
      << " mixState=" << d.mixState << " sprayState=" << d.sprayState << " calMode=" << d.calMode
      << " calBoot=" << d.calBoot << " calStatus=" << d.calStatus << " calValue=" << d.calValue
      << " calPortataDesiderata=" << d.calPortataDesiderata << " speedLed=";
    for (int i = 0; i < numSpeedLed; ++i)
        s << (i ? "," : "") << d.speedLed[i];
    s << " errors=";
    for (int i = 0; i < numErrors; ++i) {
        if (d.errors[i] != 0)
            s << "[" << i << "]=" << d.errors[i];
    }
    s << " lowLAlarm=" << d.lowLAlarm << " sprayWarnLow=" << d.sprayWarnLow << " sprayWarnHigh=" << d.sprayWarnHigh
      << " sprayWarmUp=" << d.sprayWarmUp << " sprayWarmTime=" << d.sprayWarmTime
      << " sprayWarmComp=" << d.sprayWarmComp << " speedHz=" << d.speedHz << " speedMmin=" << d.speedMmin
      << " flowHz=" << d.flowHz << " flowLpm=" << d.flowLpm << " tsSpray=" << d.tsSpray << " svSpray=" << d.svSpray
      << " svMix=" << d.svMix;
    return s.str();
}

std::string describe(const tsTxCanData &w)
{
    std::ostringstream s;
    s << "tamburoCmd=" << w.tamburoCmd << " additivoCmd=" << w.additivoCmd << " deletePartReq=" << w.deletePartReq
      << " deleteTotalReq=" << w.deleteTotalReq << " portataDesiderata=" << w.portataDesiderata
      << " calibrationReq=" << w.calibrationReq << " calibrationParam=" << w.calibrationParam
      << " sprayWarmReq=" << w.sprayWarmReq << " sprayWarmParam=" << w.sprayWarmParam
      << " clearSprayWarnReq=" << w.clearSprayWarnReq;
    return s.str();
}

bool sameRecord(const tsData &a, const tsData &b) { return describe(a) == describe(b); }

tsData defaultState(qint32 portataDesiderata)
{
    tsData d;
    d.portataDesiderata = portataDesiderata;
    d.actualRatio = d.chemPart = d.chemTotal = noDataValue;
    d.distPart = d.discTotal = d.recyclHours = d.totalHours = noDataValue;
    d.mixState = d.sprayState = 0;
    d.calMode = d.calBoot = d.calStatus = d.calValue = d.calPortataDesiderata = noDataValue;
    for (auto &l : d.speedLed)
        l = noDataValue;
    for (auto &e : d.errors)
        e = 0;
    d.lowLAlarm = 0;
    d.sprayWarnLow = d.sprayWarnHigh = noDataValue;
    d.sprayWarmUp = d.sprayWarmTime = d.sprayWarmComp = noDataValue;
    d.speedHz = d.speedMmin = d.flowHz = d.flowLpm = noDataValue;
    d.tsSpray = d.svSpray = d.svMix = noDataValue;
    return d;
}

can_frame frame(canid_t id, const std::string &hex) { return simcan::make_frame(id | CAN_EFF_FLAG, hex); }

// ---------------------------------------------------------------- App

namespace {

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

App::App()
{
    // The receive queue is ready once its last option is set.
    const std::string queueReady = "can: raw loopback 0";
    const size_t queuesBefore = count(boardLog(), queueReady);
    window_.reset(new MainWindow);
    window_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get(), limitMs()));
    // The receive thread takes every frame on the bus, the window's own
    // transmissions too. Right after a frame's signals, still in that
    // thread, its identifier is noted and handed to this thread behind
    // them: when it arrives, the window has handled the frame.
    QCanTap *tap = window_->canTap;
    QObject::connect(
        tap, &QCanTap::hasData, &context_,
        [this, tap] {
            _CANLib_Frame f;
            tap->getCanMsg(&f);
            const unsigned id = f.frameId;
            QMetaObject::invokeMethod(&context_, [this, id] { handled_.push_back(id); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    EXPECT_TRUE(spinUntil([&] { return count(boardLog(), queueReady) > queuesBefore; }))
        << "the receive thread did not bring the bus up";
    bus_.reset(new simcan::Node(std::getenv("SIMBOARD_DIR")));
    EXPECT_TRUE(bus_->ok());
}

App::~App()
{
    window_.reset();
    bus_.reset();
}

void App::quiet()
{
    MainWindow &m = *window_;
    for (QTimer *t : {m.timerRxImplementControl, m.timerRxWorkControl1, m.timerRxWorkControl2, m.timerRxHoursCounter,
                      m.timerRxCalibration1, m.timerRxCalibration2, m.timerRxLevelTimeout,
                      m.timerRxEngineeringDiagnostic1, m.timerRxEngineeringDiagnostic2, m.timerRxDM1,
                      m.timerHoldMixSv, m.timerHoldSpraySv, m.timerHoldSprayTs, m.timerTaraturaPoll,
                      m.timerRiscaldamentoPoll})
        t->stop();
    // What the time-outs and holds did before they were stopped depends on
    // how long the start took: on a loaded machine the first ones run
    // before the test gets here (no DM1 for 2 s is a fault on the fault
    // list, an ImplementControl time-out makes the drum state unknown). The
    // first call takes the records back to the start-up state, from which
    // the test then drives them alone.
    if (!quieted_) {
        quieted_ = true;
        m.setDefaultData();
    }
}

bool restarts(QTimer *timer, const std::function<void()> &action)
{
    const int margin = std::min(500, timer->interval() / 4);
    // A running timer first runs a good part of its interval, so that a
    // restart shows whatever the load.
    if (timer->isActive() &&
        !spinUntil([&] { return timer->remainingTime() < timer->interval() - 2 * margin; }))
        return false;
    const int before = timer->isActive() ? timer->remainingTime() : 0;
    QElapsedTimer since;
    since.start();
    action();
    // Not restarted, remaining time plus time passed is what remained
    // before; restarted, it is at least the whole interval.
    return timer->isActive() && timer->remainingTime() + since.elapsed() >= before + margin;
}

void App::deliver(canid_t id, const std::string &hex)
{
    const size_t before = handled_.size();
    ASSERT_EQ(bus_->send(0, frame(id, hex)), 0);
    ASSERT_TRUE(spinUntil([&] {
        for (size_t i = before; i < handled_.size(); ++i) {
            if (handled_[i] == id)
                return true;
        }
        return false;
    })) << "frame " << std::hex << id << " not handled";
}

bool App::next(const std::vector<canid_t> &ids, can_frame *f, int limit)
{
    // The window's timers run in this thread: keep its event loop going
    // while waiting on the bus.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < limit) {
        QCoreApplication::processEvents();
        int iface = -1;
        if (!bus_->receive(f, &iface, 10))
            continue;
        for (canid_t id : ids) {
            if (f->can_id == id)
                return true;
        }
    }
    return false;
}

std::vector<std::string> App::during(int ticks, const std::vector<canid_t> &ids)
{
    std::vector<std::string> out;
    bus_->drain();
    int seen = 0;
    can_frame f;
    QElapsedTimer t;
    t.start();
    while (seen <= ticks) {
        if (t.elapsed() > limitMs()) {
            ADD_FAILURE() << "no ImplementControl transmission";
            break;
        }
        QCoreApplication::processEvents();
        int iface = -1;
        if (!bus_->receive(&f, &iface, 10))
            continue;
        if (f.can_id == txImplementControl) {
            ++seen;
            continue;
        }
        if (seen == 0)
            continue;
        for (canid_t id : ids) {
            if (f.can_id == id)
                out.push_back(simcan::describe(f));
        }
    }
    return out;
}

void App::press(int key)
{
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
    QTest::keyPress(target, static_cast<Qt::Key>(key));
}

void App::release(int key)
{
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
    QTest::keyRelease(target, static_cast<Qt::Key>(key));
}

QString App::shown() const
{
    QString names;
    for (QWidget *page : window_->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString cls = page->metaObject()->className();
        if (cls == "QWidget" || cls == "QMenuBar" || cls == "QStatusBar" || !page->isVisible())
            continue;
        names += (names.isEmpty() ? "" : "+") + cls;
    }
    return names;
}

void App::markUnpushed()
{
    window_->slotSetData(window_->stateData);
    window_->stateData.calPortataDesiderata = kPushMark;
}

bool App::pushedSinceMark() const
{
    return window_->schermataDiLavoroPage->pageTsData.calPortataDesiderata == kPushMark;
}

}  // namespace apptest
