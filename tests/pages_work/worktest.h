// Helpers of the work-cycle page tests. The tests run on the simulated
// board: /opt is the board's own folder, laid from the terminal's sample
// data (text table, tables; no language or unit setting, so Italian and SI).
#pragma once

#include "boardfiles.h"
#include "pagetest.h"
#include "tsdata.h"

#include <QKeyEvent>
#include <QMap>
#include <QObject>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

// Readable QStrings in test failures.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace worktest {

// Bound on every wait; only a broken page reaches it.
int waitLimitMs();

using pagetest::hub;
using pagetest::startupData;

// Settings under the board's /opt, UTF-16LE without byte-order mark.
using boardfiles::setLanguage;
using boardfiles::setUnits;
using boardfiles::writeSetting;
// Replaces the text table with one whose text id n reads prefix + n in
// every language column, except the ids given their own texts per column.
void writeNumberedTextTable(const QString &prefix, int rows,
                            const QMap<int, QStringList> &texts = QMap<int, QStringList>());

// Key presses and releases offered to a page the way MainWindow offers them.
using pagetest::press;
using pagetest::release;
template <class Page>
void pressAll(Page &page, std::initializer_list<int> keys)
{
    for (int k : keys)
        press(page, k);
}

// The fixture frame of a work-cycle page: the page is built when a test
// first needs it, after the test has written its settings, under the
// stand-in for MainWindow.
template <class Page, class Ui>
class pageFixture : public ::testing::Test
{
protected:
    Page &page()
    {
        if (!page_)
            page_.reset(new Page(&hub_));
        return *page_;
    }
    Ui &ui() { return *page().ui; }

    void showWith(const tsData &d)
    {
        page().slotSetData(d);
        page().showFullScreenCustom();
    }

    // Waits for the next refresh tick (the page has redrawn when it returns).
    void nextRefresh()
    {
        QSignalSpy ticks(page().refreshTimer, &QTimer::timeout);
        ASSERT_TRUE(ticks.wait(waitLimitMs()));
    }

    hub hub_;
    std::unique_ptr<Page> page_;
};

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
