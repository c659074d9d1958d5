// Helpers of the work-cycle page tests. The tests run on the simulated
// board: /opt is the board's own folder, laid from the terminal's sample
// data (text table, tables; no language or unit setting, so Italian and SI).
#pragma once

#include "tsdata.h"

#include <QKeyEvent>
#include <QMap>
#include <QObject>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <ostream>
#include <vector>

// Readable QStrings in test failures.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace worktest {

// Bound on every wait; only a broken page reaches it.
int waitLimitMs();

// MainWindow's part in the tests: the parent that keys propagate to.
class hub : public QWidget
{
public:
    hub();
    std::vector<int> received;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
};

// The implement state as MainWindow sets it at start-up with no CAN
// traffic: every received value -10, drum, additive, reserve alarm and
// faults 0, the given desired flow rate.
tsData startupData(int portataDesiderata = 800);

// Settings under the board's /opt, UTF-16LE without byte-order mark.
void writeSetting(const QString &path, const QString &line);
void setLanguage(const QString &code);
void setUnits(const QString &system);
// Replaces the text table with one whose text id n reads prefix + n in
// every language column, except the ids given their own texts per column.
void writeNumberedTextTable(const QString &prefix, int rows,
                            const QMap<int, QStringList> &texts = QMap<int, QStringList>());

// A key press or release offered to a page the way MainWindow offers it.
template <class Page>
void press(Page &page, int key)
{
    QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier);
    page.sendKeyEvent(&ev);
}
template <class Page>
void release(Page &page, int key)
{
    QKeyEvent ev(QEvent::KeyRelease, key, Qt::NoModifier);
    page.sendKeyEvent(&ev);
}
template <class Page>
void pressAll(Page &page, std::initializer_list<int> keys)
{
    for (int k : keys)
        press(page, k);
}

// Names of the page's direct child widgets in stacking order, bottom first.
QStringList stackingOrder(const QWidget *parent);

}  // namespace worktest

namespace worktest {

// Records, for each emission of the signals connected to hit(), whether
// the watched widget was visible at that moment.
class visibilityProbe : public QObject
{
    Q_OBJECT

public:
    explicit visibilityProbe(QWidget *watched) : watched_(watched) {}
    std::vector<bool> visibleAtSignal;

public slots:
    void hit() { visibleAtSignal.push_back(watched_->isVisible()); }

private:
    QWidget *watched_;
};

// Counts the emissions of every signal an object declares itself.
class signalCounter
{
public:
    explicit signalCounter(QObject *object);
    ~signalCounter();
    // Names of the signals emitted, each as often as it was emitted.
    QStringList emitted() const;

private:
    std::vector<QSignalSpy *> spies_;
    QStringList names_;
};

}  // namespace worktest
