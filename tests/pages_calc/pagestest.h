// Helpers of the page tests. The tests run on the simulated board: /opt is
// the board's own folder, laid from the terminal's sample data.
#pragma once

#include "tsdata.h"

#include <QKeyEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

namespace pagestest {

// Bound on every wait; only a broken page reaches it.
const int kLimitMs = 60000;

// A settings or table file as the terminal keeps it: UTF-16 little-endian
// without byte-order mark.
void writeOptFile(const QString &name, const QString &text);
// Lines joined with line feeds, a line feed after the last.
QString lines(const QStringList &l);

// A text table in which text id n of language c begins "c#n", so that a
// test sees which id and which column a page took.
void writeTextTable();
QString text(const QString &lang, int id);
void setLanguage(const QString &code);
void setUnits(const QString &system);

// The implement state right after start-up: no value received.
tsData startState();

// A key press handed to a page as MainWindow hands it.
template <class Page>
void press(Page &page, int key, int times = 1)
{
    for (int i = 0; i < times; ++i) {
        QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier);
        page.sendKeyEvent(&ev);
    }
}

// A named widget of a page's form; fails the test when it is missing.
template <class W = QWidget>
W *child(QWidget *page, const char *name)
{
    W *w = page->findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}
QString textOf(QWidget *page, const char *name);
QString styleOf(QWidget *page, const char *name);
// Visible as far as the page goes (the page itself may be hidden).
bool shownOn(QWidget *page, const char *name);

// The widget's font is the largest that fits its text into ratio of its
// width and into its height.
::testing::AssertionResult fitted(QWidget *w, float ratio);

// MainWindow's part in the key tests: the parent that keys propagate to.
class keyHub : public QWidget
{
public:
    std::vector<int> received;

protected:
    void keyPressEvent(QKeyEvent *e) override { received.push_back(e->key()); }
};

// The keys a visible page takes in its keyPressEvent (true) or lets go on
// to MainWindow (false).
struct keyCase {
    int key;
    bool takenWhenVisible;
};
extern const std::vector<keyCase> kKeyAcceptance;

// Fresh parent widget per test case, the terminal's sample /opt with the
// id-revealing text table, Italian (no language file) and SI (no unit file).
class PageTest : public ::testing::Test
{
protected:
    void SetUp() override;
    keyHub hub;
};

}  // namespace pagestest
