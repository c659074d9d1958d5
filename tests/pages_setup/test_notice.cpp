// The notice page: notice and licence texts, Return, Escape, scrolling,
// and the automatic advance when opened from the work screen.
#include "schermataDisclaimerLicense.h"
#include "setuptest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtGlobal>
#include <cstring>
#include <gtest/gtest.h>

using namespace setuptest;

namespace {

// A disclaimer far taller than the scroll area.
QString longNote()
{
    // The scroll area is 361 pixels high, so 60 lines overflow it from a line height of 7 pixels
    // up (420), even when no line wraps.
    QString text;
    for (int i = 1; i <= 60; ++i)
        text += QString("Line %1 of a long disclaimer note.\n").arg(i);
    return text;
}

// The licence text the label is expected to show: the resource read as Latin-1, with every
// "******" replaced by the version of the Qt library in use at run time. It is empty when the
// resource cannot be opened.
QString licence()
{
    QString text;
    QFile f(":/media/LICENSE.txt");
    if (f.open(QIODevice::ReadOnly | QIODevice::Text))
        text = QString::fromLatin1(f.readAll());
    return text.replace("******", qVersion());
}

// Gives each test a new page under the hub and a spy that counts its exit signals. The page is
// built before the test body runs, so a file that a test writes shows up only after its next
// showFullScreenCustom in mode 0.
class NoticePage : public ::testing::Test {
protected:
    void SetUp() override
    {
        page = new schermataDisclaimerLicense(&parent);
        exits = new QSignalSpy(page, &schermataDisclaimerLicense::signalExitPage);
    }
    void TearDown() override
    {
        // The page is deleted while the hub still exists; it then leaves the hub's list of
        // children, so the hub does not delete it a second time.
        delete exits;
        delete page;
    }

    QString text() { return child<QLabel>(*page, "avvisoLabel")->text(); }
    QScrollBar *bar() { return child<QScrollArea>(*page, "scrollArea")->verticalScrollBar(); }
    QMargins margins() { return child<QWidget>(*page, "scrollAreaWidgetContents")->layout()->contentsMargins(); }
    // Lets Qt finish laying out the scroll area (the scroll bar is shown
    // or hidden from a posted event).
    void settle(bool barShown)
    {
        // Runs the event loop until the scroll bar is in the stated condition. The caller must
        // know whether the text overflows: the wrong value waits out the whole of kLimitMs and
        // then fails.
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar()->isVisible() == barShown; }, kLimitMs));
    }
    // Adds no line break after the note, so the expected text ends just as the disclaimer file
    // does. With both parts empty it is "Sw Ver 1.5\nFS Version: \n".
    QString noticeFor(const QString &fsVer, const QString &note)
    {
        return QString("Sw Ver 1.5\nFS Version: ") + fsVer + "\n" + note;
    }

    hub parent;
    schermataDisclaimerLicense *page = nullptr;
    QSignalSpy *exits = nullptr;
};

}  // namespace

TEST_F(NoticePage, Form)
{
    EXPECT_EQ(page->objectName(), "schermataDisclaimerLicense");
    EXPECT_EQ(page->size(), QSize(272, 480));
    EXPECT_EQ(page->windowTitle(), "Form");
    EXPECT_TRUE(page->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(page->isVisible());

    QLabel *bck = child<QLabel>(*page, "bckLabel");
    EXPECT_EQ(bck->geometry(), QRect(0, 0, 272, 480));
    EXPECT_EQ(bck->styleSheet(), "border-image: url(:/media/Disclaimer.png);");
    EXPECT_EQ(bck->text(), "");

    QScrollArea *area = child<QScrollArea>(*page, "scrollArea");
    EXPECT_EQ(area->geometry(), QRect(20, 80, 231, 361));
    EXPECT_EQ(area->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    EXPECT_EQ(area->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(area->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(area->widgetResizable());
    // Looks for fragments of the style sheet rather than the whole text, so the order and spacing
    // of the rules may change without failing the test.
    for (const char *rule : {"width: 25px", "margin: 10px 3px 10px 3px", "min-height: 5px", "subcontrol-position: top",
                             "subcontrol-position: bottom", "background: rgb(252, 240, 216)"})
        EXPECT_TRUE(area->styleSheet().contains(rule)) << rule;

    QWidget *contents = child<QWidget>(*page, "scrollAreaWidgetContents");
    EXPECT_EQ(area->widget(), contents);
    EXPECT_EQ(contents->styleSheet(), "background-color: \"transparent\";");
    auto *layout = qobject_cast<QVBoxLayout *>(contents->layout());
    // qobject_cast gives null when the layout is missing or of another class, and the next checks
    // would dereference it.
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->objectName(), "verticalLayout");
    EXPECT_EQ(layout->spacing(), 2);
    // Hidden at construction: no scroll bar.
    EXPECT_EQ(layout->contentsMargins(), QMargins(9, 9, 3, 3));

    QLabel *label = child<QLabel>(*page, "avvisoLabel");
    EXPECT_EQ(label->parentWidget(), contents);
    EXPECT_EQ(label->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(label->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    EXPECT_EQ(label->styleSheet(), "background-color: \"transparent\";\ncolor: rgb(252, 240, 216);");
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->margin(), 2);
    EXPECT_TRUE(isApplicationFont(label->font(), 11, 1));

    EXPECT_EQ(focusTakers(*page), "");
    // A new page starts in mode 0, while one that has been hidden with hideCustom is in mode 2.
    EXPECT_EQ(page->noticeMode, 0);
    EXPECT_EQ(page->autoAdvanceFlag, 0);
    EXPECT_TRUE(page->selectionTimer->isSingleShot());
    EXPECT_FALSE(page->selectionTimer->isActive());
}

TEST_F(NoticePage, NoticeTextFromTheVersionFileAndTheLanguagesDisclaimer)
{
    // Built with no language file: Italian.
    EXPECT_EQ(text(), noticeFor("FS 1.2.0", readText("/opt/disclaimer.it")));

    // The rows share the files under /opt and run in order. disclaimer.en is not put back after
    // the "neither file" row, so a row that needs it must stand before that one. The table also
    // separates two cases that look alike: no language file falls back to Italian, but an empty
    // language code gives a notice with no disclaimer at all.
    struct {
        const char *what;
        const char *language;  // nullptr: no language file
        bool fsVer;
        bool disclaimer;
        QString expected;
    } cases[] = {
        {"German", "de", true, true, noticeFor("FS 1.2.0", readText("/opt/disclaimer.de"))},
        {"Spanish is sp", "sp", true, true, noticeFor("FS 1.2.0", readText("/opt/disclaimer.sp"))},
        {"no language file", nullptr, true, true, noticeFor("FS 1.2.0", readText("/opt/disclaimer.it"))},
        {"no version file", "en", false, true, noticeFor("", readText("/opt/disclaimer.en"))},
        {"neither file", "en", false, false, "Sw Ver 1.5\nFS Version: \n"},
        {"empty language code", "", true, true, noticeFor("FS 1.2.0", "")},
    };
    // Saved before the loop, which deletes the file and writes it back from this copy for the rows
    // that want it.
    const QString fsVer = readText("/opt/fsVer.txt");
    for (const auto &c : cases) {
        boardfiles::removeAll("/opt/language.cfg");
        if (c.language != nullptr)
            writeText("/opt/language.cfg", QString(c.language) + "\n");
        boardfiles::removeAll("/opt/fsVer.txt");
        if (c.fsVer)
            writeText("/opt/fsVer.txt", fsVer);
        if (!c.disclaimer)
            boardfiles::removeAll("/opt/disclaimer.en");
        // Showing in mode 0 must read all the files again, as the same page object serves every
        // row.
        page->showFullScreenCustom(0, false);
        EXPECT_EQ(text(), c.expected) << c.what;
        page->hideCustom();
    }
}

TEST_F(NoticePage, ShowingResetsTheStateAndScrollsToTheTop)
{
    page->showFullScreenCustom(1, false);
    EXPECT_EQ(page->noticeMode, 1);
    EXPECT_EQ(text(), licence());
    // The bar has to be laid out before a key is pressed; until then there may be no range to
    // scroll in.
    settle(true);
    press(*page, Qt::Key_Up);
    // One press moves 10, which also gives the later checks for 0 a position to reset from.
    EXPECT_EQ(bar()->value(), 10);

    page->hideCustom();
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(page->noticeMode, 2);

    // Another mode leaves the text as it was.
    page->showFullScreenCustom(7, false);
    // A mode other than 0 and 1 is stored as given, and the scroll position is still reset.
    EXPECT_EQ(page->noticeMode, 7);
    EXPECT_EQ(text(), licence());
    EXPECT_EQ(bar()->value(), 0);

    page->showFullScreenCustom(0, true);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->noticeMode, 0);
    EXPECT_EQ(page->autoAdvanceFlag, 1);
    EXPECT_EQ(page->returnSeenFlag, 0);
    EXPECT_EQ(text(), noticeFor("FS 1.2.0", readText("/opt/disclaimer.it")));
    EXPECT_EQ(bar()->value(), 0);
}

// Traced without auto-advance: the first Return changes neither mode nor text, the second shows
// the licence in mode 1, and the third hides the page in mode 2 with one exit signal. With
// auto-advance the first Return already shows the licence, and the second leaves.
TEST_F(NoticePage, ReturnInEachState)
{
    // Without auto-advance three Returns leave, with it two.
    struct {
        bool autoAdvance;
        int returns;
        int mode;
        bool licenceShown;
        bool visible;
        int exitsSeen;
    } cases[] = {
        {false, 1, 0, false, true, 0}, {false, 2, 1, true, true, 0}, {false, 3, 2, true, false, 1},
        {true, 1, 1, true, true, 0},   {true, 2, 2, true, false, 1},
    };
    for (const auto &c : cases) {
        // The spy lives as long as the test, so its count is cleared to make exitsSeen hold for
        // this row alone.
        exits->clear();
        page->showFullScreenCustom(0, c.autoAdvance);
        for (int i = 0; i < c.returns; ++i)
            press(*page, Qt::Key_Return);
        const std::string what = std::to_string(c.returns) + " Returns, auto-advance " + std::to_string(c.autoAdvance);
        EXPECT_EQ(page->noticeMode, c.mode) << what;
        EXPECT_EQ(text() == licence(), c.licenceShown) << what;
        EXPECT_EQ(page->isVisible(), c.visible) << what;
        EXPECT_EQ(exits->count(), c.exitsSeen) << what;
        if (!c.visible) {
            EXPECT_FALSE(page->selectionTimer->isActive()) << what;
            // A hidden page takes no more keys.
            press(*page, Qt::Key_Return);
            EXPECT_EQ(exits->count(), c.exitsSeen) << what;
        }
        page->hideCustom();
    }
}

TEST_F(NoticePage, ReturnShowsTheLicenceFromItsTopAndLeavesTheAdvanceRunning)
{
    writeText("/opt/disclaimer.it", longNote());
    page->showFullScreenCustom(0, true);
    settle(true);
    for (int i = 0; i < 3; ++i)
        press(*page, Qt::Key_Up);
    // Three presses of 10 each. It is asserted because the check for 0 after Return proves a reset
    // only if the text had really been scrolled.
    ASSERT_EQ(bar()->value(), 30);

    // Let some of the period pass: Return must not start it again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->selectionTimer->remainingTime() < 9500; }, kLimitMs));
    press(*page, Qt::Key_Return);
    EXPECT_EQ(page->noticeMode, 1);
    EXPECT_EQ(text(), licence());
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_TRUE(page->selectionTimer->isActive());
    // The period is 10000 ms and at least 500 ms of it had passed. A restart would put the
    // remaining time back near 10000, above this bound.
    EXPECT_LT(page->selectionTimer->remainingTime(), 9500);
}

TEST_F(NoticePage, TheAdvanceShowsTheLicenceWhereTheNoticeWasScrolledTo)
{
    writeText("/opt/disclaimer.it", longNote());
    page->showFullScreenCustom(0, true);
    settle(true);
    for (int i = 0; i < 3; ++i)
        press(*page, Qt::Key_Up);
    ASSERT_EQ(bar()->value(), 30);

    // Calls the timeout slot directly, which spares the test a wait of 10 seconds for each period.
    page->slotHideSelectionTimeout();
    EXPECT_EQ(page->noticeMode, 1);
    EXPECT_EQ(text(), licence());
    // Here the advance differs from Return, which puts the licence at its top: the position of the
    // notice is kept.
    EXPECT_EQ(bar()->value(), 30);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(exits->count(), 0);
    // The licence gets its own full period.
    EXPECT_TRUE(page->selectionTimer->isActive());
    EXPECT_GT(page->selectionTimer->remainingTime(), 9000);

    // At the end of the licence period the page leaves; MainWindow hides it.
    page->slotHideSelectionTimeout();
    EXPECT_EQ(exits->count(), 1);
    EXPECT_FALSE(page->selectionTimer->isActive());
}

TEST_F(NoticePage, EscapeLeavesFromEitherText)
{
    for (bool autoAdvance : {false, true}) {
        for (int returns : {0, 1, 2}) {
            exits->clear();
            page->showFullScreenCustom(0, autoAdvance);
            for (int i = 0; i < returns; ++i)
                press(*page, Qt::Key_Return);
            // Two Returns with auto-advance have already left the page, so Escape has nothing to
            // do in that one combination. The other five go on.
            if (!page->isVisible())
                continue;
            // Noted before the key, because the expected mode depends on the Returns: 0 while the
            // notice is shown and 1 once the licence is.
            const int mode = page->noticeMode;
            press(*page, Qt::Key_Escape);
            const std::string what = std::to_string(returns) + " Returns, auto-advance " + std::to_string(autoAdvance);
            EXPECT_FALSE(page->isVisible()) << what;
            EXPECT_EQ(exits->count(), 1) << what;
            EXPECT_FALSE(page->selectionTimer->isActive()) << what;
            // Escape itself leaves the mode to MainWindow's hideCustom.
            EXPECT_EQ(page->noticeMode, mode) << what;
            page->hideCustom();
            EXPECT_EQ(page->noticeMode, 2) << what;
        }
    }
}

TEST_F(NoticePage, KeysThatChangeNothing)
{
    writeText("/opt/disclaimer.it", longNote());
    for (bool autoAdvance : {false, true}) {
        page->showFullScreenCustom(0, autoAdvance);
        settle(true);
        // Moves off the top first, so that a key that jumps to the start would be noticed as well
        // as one that scrolls.
        press(*page, Qt::Key_Up);
        const QString before = text();
        // Leaves 11 of the 15 keys in the table. Key_Enter is one of them: it is a different key
        // from Key_Return and must not act like it.
        for (const namedKey &k : keysOtherThan({Qt::Key_Up, Qt::Key_Down, Qt::Key_Return, Qt::Key_Escape})) {
            press(*page, k.key);
            EXPECT_TRUE(page->isVisible()) << k.name;
            EXPECT_EQ(page->noticeMode, 0) << k.name;
            EXPECT_EQ(page->returnSeenFlag, 0) << k.name;
            EXPECT_EQ(text(), before) << k.name;
            EXPECT_EQ(bar()->value(), 10) << k.name;
        }
        EXPECT_EQ(exits->count(), 0);
        page->hideCustom();
    }
}

// Hiding the page ends the automatic advance: no stale period may switch
// the text or leave the page later, also not after a show without it.
TEST_F(NoticePage, HidingThePageStopsTheAdvance)
{
    // With 0 Returns the period is stopped while the notice is shown, with 1 while the licence is.
    for (int returns : {0, 1}) {
        SCOPED_TRACE(returns);
        page->showFullScreenCustom(0, true);
        for (int i = 0; i < returns; ++i)
            press(*page, Qt::Key_Return);
        ASSERT_TRUE(page->selectionTimer->isActive());
        page->hideCustom();
        EXPECT_FALSE(page->selectionTimer->isActive());
        page->showFullScreenCustom(0, false);
        EXPECT_FALSE(page->selectionTimer->isActive());
        EXPECT_EQ(page->noticeMode, 0);
        page->hideCustom();
    }
    // The spy is not cleared between the rounds, so this also holds hideCustom to sending no exit
    // signal of its own.
    EXPECT_EQ(exits->count(), 0);
}

TEST_F(NoticePage, AHiddenPageIgnoresKeys)
{
    page->showFullScreenCustom(0, true);
    page->hideCustom();
    for (const namedKey &k : keysOtherThan({})) {
        press(*page, k.key);
        // Mode 2 is what hideCustom left behind, so any other value means that a key got through.
        EXPECT_EQ(page->noticeMode, 2) << k.name;
    }
    EXPECT_EQ(exits->count(), 0);
    EXPECT_FALSE(page->isVisible());
}

TEST_F(NoticePage, UpScrollsTowardsTheEndAndDownBackWithinTheRange)
{
    page->showFullScreenCustom(1, false);
    settle(true);
    // The range depends on the font and the text, so the rows near the end are worked out from it
    // instead of being fixed numbers.
    const int maximum = bar()->maximum();
    ASSERT_GT(maximum, 100);

    // A step is 10 and is cut off at both ends: Down from 7 stops at 0 instead of -3, and Up from
    // maximum - 3 stops at maximum.
    struct {
        int from;
        int key;
        int to;
    } cases[] = {
        {0, Qt::Key_Up, 10},
        {10, Qt::Key_Up, 20},
        {10, Qt::Key_Down, 0},
        {7, Qt::Key_Down, 0},
        {0, Qt::Key_Down, 0},
        {55, Qt::Key_Down, 45},
        {maximum - 3, Qt::Key_Up, maximum},
        {maximum, Qt::Key_Up, maximum},
        {maximum, Qt::Key_Down, maximum - 10},
    };
    for (const auto &c : cases) {
        // Sets the start position directly, which keeps each row independent of the one before.
        bar()->setValue(c.from);
        press(*page, c.key);
        EXPECT_EQ(bar()->value(), c.to) << c.from << (c.key == Qt::Key_Up ? " Up" : " Down");
    }
}

// Every line of a text can be read: the label is as tall as its text needs
// at its width (its own font, word wrap, margins), its top shows at scroll
// position 0 and its end at the end of the scroll range.
TEST_F(NoticePage, EveryLineOfTheTextCanBeScrolledIntoView)
{
    struct {
        const char *what;
        QString disclaimer;
        int mode;
        bool scrolls;
    } cases[] = {
        {"a long note", longNote(), 0, true},
        {"a short note", "Short note.", 0, false},
        {"the licence", QString(), 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The licence row writes an empty disclaimer, which has no effect on it, since mode 1 does
        // not show the notice.
        writeText("/opt/disclaimer.it", c.disclaimer);
        page->showFullScreenCustom(c.mode, false);
        settle(c.scrolls);
        // Delivers what layout events are still queued, so the sizes measured below are the final
        // ones.
        QCoreApplication::sendPostedEvents();
        QLabel *label = child<QLabel>(*page, "avvisoLabel");
        QWidget *viewport = child<QScrollArea>(*page, "scrollArea")->viewport();
        const int m = label->margin();
        // The area the text is drawn in: the contents rectangle less the label's own margin, which
        // is 2 on each side.
        const QRect box = label->contentsRect().adjusted(m, m, -m, -m);
        // Measured from the top: centred in a tall rectangle, a text of an
        // odd height would start half a pixel down and round up a pixel.
        const int horizontal = static_cast<int>(label->alignment()) & Qt::AlignHorizontal_Mask;
        // Measures the text at the label's real width, in a rectangle so tall (1 << 20) that its
        // height sets no limit. Font, width and wrapping must match the label's, or the result
        // would say nothing about what is drawn.
        const int needed = QFontMetrics(label->font())
                               .boundingRect(QRect(0, 0, box.width(), 1 << 20),
                                             horizontal | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs,
                                             label->text())
                               .height();
        ASSERT_GT(needed, 0);
        EXPECT_GE(box.height(), needed);
        bar()->setValue(0);
        // mapTo gives viewport coordinates, so a negative y would mean a first line cut off above
        // the visible part, where no scrolling could reach it.
        EXPECT_GE(label->mapTo(viewport, box.topLeft()).y(), 0);
        bar()->setValue(bar()->maximum());
        // The same check for the last line at the far end. For the short note the range is empty,
        // so both checks look at one and the same position.
        EXPECT_LE(label->mapTo(viewport, box.bottomLeft()).y(), viewport->height());
        page->hideCustom();
    }
}

TEST_F(NoticePage, MarginsLeaveRoomUnderATextThatScrolls)
{
    // The licence scrolls; the bottom margin clears the scroll bar.
    page->showFullScreenCustom(1, false);
    // Checked before settle, so the margins must be right as soon as the show call returns, not
    // only after a later layout pass.
    EXPECT_EQ(margins(), QMargins(9, 9, 3, 25));
    settle(true);
    press(*page, Qt::Key_Up);
    EXPECT_EQ(margins(), QMargins(9, 9, 3, 25));
    page->hideCustom();

    // A notice that fits keeps the small margins, also after a Return
    // that brings the licence, which scrolls again.
    writeText("/opt/disclaimer.it", "Short note.");
    page->showFullScreenCustom(0, true);
    EXPECT_EQ(margins(), QMargins(9, 9, 3, 3));
    settle(false);
    press(*page, Qt::Key_Return);
    // Read straight after the key press: Return must choose the margins again for the new text,
    // going from 3 to 25 at the bottom.
    EXPECT_EQ(margins(), QMargins(9, 9, 3, 25));
}

TEST_F(NoticePage, ATextThatFitsDoesNotScrollButUpAndDownStillRestartTheAdvance)
{
    writeText("/opt/disclaimer.it", "Short note.");
    page->showFullScreenCustom(0, true);
    settle(false);
    for (int key : {Qt::Key_Up, Qt::Key_Down}) {
        // Lets more than 300 ms of the 10000 pass, so that a remaining time above 9700 after the
        // key can only come from a restart. The second key waits again for the same reason.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->selectionTimer->remainingTime() < 9700; }, kLimitMs));
        press(*page, key);
        // The text fits, so the scroll range is empty and neither key can move it.
        EXPECT_EQ(bar()->value(), 0);
        EXPECT_GT(page->selectionTimer->remainingTime(), 9700);
        EXPECT_EQ(page->noticeMode, 0);
    }

    // Without auto-advance no period runs at all.
    page->hideCustom();
    page->selectionTimer->stop();
    page->showFullScreenCustom(0, false);
    press(*page, Qt::Key_Up);
    EXPECT_FALSE(page->selectionTimer->isActive());
}

// Runs on the real timer, so it takes about 20 seconds, while the other tests of the advance call
// its slot or look at the remaining time.
TEST_F(NoticePage, LeftAloneFromTheWorkScreenItShowsTheLicenceAndThenLeaves)
{
    // Watches the timer itself, because the end of the first period sends no exit signal that
    // could be waited for.
    QSignalSpy periods(page->selectionTimer, &QTimer::timeout);
    QElapsedTimer clock;
    clock.start();
    page->showFullScreenCustom(0, true);
    EXPECT_EQ(page->selectionTimer->interval(), 10000);

    ASSERT_TRUE(periods.wait(kLimitMs));
    // Only the lower bound is tight, 100 ms under the period; a slow machine may take longer, up
    // to kLimitMs.
    EXPECT_GE(clock.elapsed(), 9900);
    EXPECT_EQ(page->noticeMode, 1);
    EXPECT_EQ(text(), licence());
    EXPECT_EQ(exits->count(), 0);

    ASSERT_TRUE(exits->wait(kLimitMs));
    // Both periods counted from the same start, each with 100 ms of slack: 2 x 9900.
    EXPECT_GE(clock.elapsed(), 19800);
    EXPECT_EQ(exits->count(), 1);
    EXPECT_FALSE(page->selectionTimer->isActive());
}

TEST_F(NoticePage, KeysThePageTakesItself)
{
    page->showFullScreenCustom(0, false);
    for (const namedKey &k : keysOtherThan({})) {
        // While the page is shown, it keeps every key of the table from its parent except Return
        // and Tab, which go on.
        const bool taken = k.key != Qt::Key_Return && k.key != Qt::Key_Tab;
        EXPECT_EQ(reachesParent(parent, *page, k.key), !taken) << k.name;
    }
    // A key outside the table is passed on too.
    EXPECT_TRUE(reachesParent(parent, *page, Qt::Key_A));
    // None of them acts: the page acts on keys only through sendKeyEvent.
    EXPECT_EQ(page->noticeMode, 0);
    EXPECT_EQ(page->returnSeenFlag, 0);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(exits->count(), 0);

    // Once hidden, the page keeps no key back, so the whole table reaches the parent.
    page->hideCustom();
    for (const namedKey &k : keysOtherThan({}))
        EXPECT_TRUE(reachesParent(parent, *page, k.key)) << k.name;
}

TEST_F(NoticePage, KeepsTheLastRecordAndNothingElse)
{
    tsData d;
    // memcmp below compares whole structs, padding bytes included, so these need a defined value
    // as well as the fields.
    std::memset(&d, 0, sizeof d);
    // Nonzero values make the record differ from a zeroed one, so the comparison fails if the page
    // stored nothing.
    d.calStatus = 42;
    d.sprayWarmComp = 7;
    page->showFullScreenCustom(0, false);
    const QString before = text();
    page->slotSetData(d);
    EXPECT_EQ(std::memcmp(&page->pageTsData, &d, sizeof d), 0);
    EXPECT_EQ(text(), before);
    // Encoder events must leave both the mode and the scroll position alone; only keys scroll this
    // page.
    page->sendEncoderEvent(103);
    page->sendEncoderEvent(108);
    EXPECT_EQ(page->noticeMode, 0);
    EXPECT_EQ(bar()->value(), 0);
}
