// Helpers of the page tests. The tests run on the simulated board: /opt is
// the board's own folder, laid from the terminal's sample data.
#pragma once

#include "boardfiles.h"
#include "pagetest.h"
#include "tsdata.h"

#include <QKeyEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QRect>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <vector>

namespace pagestest {

// Bound on every wait; only a broken page reaches it.
const int kLimitMs = 60000;

// A settings or table file as the terminal keeps it: UTF-16 little-endian
// without byte-order mark.
inline void writeOptFile(const QString &name, const QString &text) { boardfiles::writeText("/opt/" + name, text); }
// Lines joined with line feeds, a line feed after the last.
QString lines(const QStringList &l);

// A text table in which text id n of language c begins "c#n", so that a
// test sees which id and which column a page took.
void writeTextTable();
QString text(const QString &lang, int id);
using boardfiles::setLanguage;
using boardfiles::setUnits;

// The implement state right after start-up: no value received.
using pagetest::startupData;

// A key press handed to a page as MainWindow hands it.
using pagetest::press;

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
using keyHub = pagetest::hub;

// The keys a visible page takes in its keyPressEvent (true) or lets go on
// to MainWindow (false).
struct keyCase {
    int key;
    bool takenWhenVisible;
};
extern const std::vector<keyCase> kKeyAcceptance;

// A widget of a page's form: object name, class, parent and geometry, and
// for a label the alignment when one is given.
struct formWidget {
    const char *name;
    const char *className;
    const char *parent;
    QRect geometry;
    std::optional<Qt::Alignment> alignment = std::nullopt;
};
// The page's form: its object name, 272 x 480, translucent background, and
// each widget as listed.
void expectForm(QWidget *page, const char *objectName, const std::vector<formWidget> &widgets);
// Buttons whose look the page sets at run time: the style sheet given, not
// checkable, no background fill, and never the focus (a Tab or a touch
// would otherwise move it onto the page, whose keyPressEvent would then
// keep the page keys from MainWindow).
void expectPlainButtons(QWidget *page, std::initializer_list<const char *> names, const QString &style);

// A label or button fitted from a font of the page: it has that font's
// family and weight, at the largest size that fits its text into `ratio`
// of its width and into its height.
struct fittedWidget {
    const char *name;
    const QFont *font;
    float ratio;
};
void expectFitted(QWidget *page, const std::vector<fittedWidget> &widgets);

// Key acceptance of a page's own keyPressEvent, shown and hidden, by
// kKeyAcceptance; then, shown, a touch on any button leaves the focus where
// it was, so that Tab still goes on to MainWindow.
template <class Page>
void expectKeysThePageTakes(keyHub &hub, Page &page)
{
    for (bool visible : {true, false}) {
        if (visible)
            page.showFullScreenCustom();
        else
            page.hideCustom();
        for (const auto &c : kKeyAcceptance) {
            hub.received.clear();
            QTest::keyClick(&page, static_cast<Qt::Key>(c.key));
            const bool reachedHub = hub.received.size() == 1 && hub.received.front() == c.key;
            EXPECT_EQ(reachedHub, !(visible && c.takenWhenVisible)) << std::hex << c.key << " visible " << visible;
        }
    }
    page.showFullScreenCustom();
    for (QPushButton *button : page.template findChildren<QPushButton *>()) {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(button->hasFocus()) << button->objectName().toStdString();
    }
    hub.received.clear();
    QTest::keyClick(&page, Qt::Key_Tab);
    EXPECT_EQ(hub.received, std::vector<int>{Qt::Key_Tab});
}

// Fresh parent widget per test case, the terminal's sample /opt with the
// id-revealing text table, Italian (no language file) and SI (no unit file).
class PageTest : public ::testing::Test
{
protected:
    void SetUp() override;
    keyHub hub;
};

}  // namespace pagestest
