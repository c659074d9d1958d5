// The two start notices, before calibration and before warm-up: the same
// cases run on both, each with its own note and start signal.
#include "avvisoInizioRiscaldamento.h"
#include "avvisoInizioTaratura.h"
#include "setuptest.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>

using namespace setuptest;

namespace {

// Drives a start page through key presses, clicks and its highlight timer, and checks the result
// on the scroll bar, the button style and two signal spies. A traits struct gives the fixture the
// page class, the note prefix and the start signal. A test prepares the board's files first and
// then calls build(), because title and button texts are fixed at construction while the note is
// read again on show. Most cases circle one rule: Return starts when the note stands at its end
// and the button is lit, and either condition alone is not enough.
const char kUnselected[] = "background-color: transparent;color: red;border: 3px solid rgb(252, 240, 216);";
// Differs from the unselected style in the border colour alone. Both are compared as whole
// strings, so a change of spacing or order in the page's style sheet fails the tests too.
const char kSelected[] = "background-color: transparent;color: red;border: 3px solid red;";

// The start signal is held as a member pointer because its name differs between the pages, while
// signalExitPage is common to both. otherPrefix serves to prove that a page does not load its
// sibling's note.
struct calibrationNotice {
    using Page = avvisoInizioTaratura;
    static constexpr const char *name = "avvisoInizioTaratura";
    static constexpr const char *notePrefix = "/opt/startCal.";
    static constexpr const char *otherPrefix = "/opt/startWarm.";
    static constexpr void (Page::*startSignal)() = &Page::signalInizioTaratura;
};

// Mirrors calibrationNotice with the two prefixes swapped; a member added to one is needed in the
// other, since the typed tests compile against both.
struct warmUpNotice {
    using Page = avvisoInizioRiscaldamento;
    static constexpr const char *name = "avvisoInizioRiscaldamento";
    static constexpr const char *notePrefix = "/opt/startWarm.";
    static constexpr const char *otherPrefix = "/opt/startCal.";
    static constexpr void (Page::*startSignal)() = &Page::signalInizioRiscaldamento;
};

// Forty lines overflow the 311 pixel high scroll area by enough to satisfy the minimum range that
// showLongNote demands.
QString longNote()
{
    QString text;
    for (int i = 1; i <= 40; ++i)
        text += QString("Step %1 before starting.\n").arg(i);
    return text;
}

// Holds the page by pointer so that each test decides when it is constructed. Members are reached
// through this-> in the tests because the base class depends on the type parameter.
template <class T>
class StartNotice : public ::testing::Test {
protected:
    using Page = typename T::Page;

    // The page is built after the test has laid out the board's files.
    void build()
    {
        // The page comes first because both spies attach to it. The parent hub is a member of the
        // fixture and outlives it.
        page = new Page(&parent);
        starts = new QSignalSpy(page, T::startSignal);
        exits = new QSignalSpy(page, &Page::signalExitPage);
    }
    void TearDown() override
    {
        // Spies go before the page they watch. Deleting the page also takes it off the parent's
        // child list, so the hub does not delete it a second time.
        delete exits;
        delete starts;
        delete page;
    }

    QPushButton *button() { return child<QPushButton>(*page, "iniziaPushButton"); }
    QScrollBar *bar() { return child<QScrollArea>(*page, "scrollArea")->verticalScrollBar(); }
    QString note() { return child<QLabel>(*page, "avvisoLabel")->text(); }
    // Field and style must agree. A page with selection 1 but the unselected style is neither lit
    // nor unlit, so the tests ask for unlit() rather than for the opposite of lit().
    bool lit() { return page->selection == 1 && button()->styleSheet() == kSelected; }
    bool unlit() { return page->selection == 0 && button()->styleSheet() == kUnselected; }
    // Shows the page with a note that scrolls, laid out.
    void showLongNote()
    {
        // The note is written before the show, which is when the page reads it. This fits a page
        // running in Italian.
        writeText(QString(T::notePrefix) + "it", longNote());
        page->showFullScreenCustom();
        // The bar's range is known only once the layout has run, hence the wait. ASSERT macros
        // return from the function they stand in, which must therefore be void.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar()->isVisible(); }, kLimitMs));
        // Gives the callers room for fixed positions: 130 and 160 are then sure to lie short of
        // the end.
        ASSERT_GT(bar()->maximum(), 200);
    }
    void upToTheEnd()
    {
        // Stops at the end or after 1000 presses, so a page that fails to scroll cannot hang the
        // test. With the bar already at its maximum no key is pressed and the highlight stays as
        // it was.
        for (int i = 0; i < 1000 && bar()->value() < bar()->maximum(); ++i)
            press(*page, Qt::Key_Up);
    }

    hub parent;
    Page *page = nullptr;
    QSignalSpy *starts = nullptr;
    QSignalSpy *exits = nullptr;
};

using Notices = ::testing::Types<calibrationNotice, warmUpNotice>;
TYPED_TEST_SUITE(StartNotice, Notices);

}  // namespace

TYPED_TEST(StartNotice, Form)
{
    this->build();
    auto &page = *this->page;
    EXPECT_EQ(page.objectName(), TypeParam::name);
    EXPECT_EQ(page.size(), QSize(272, 480));
    EXPECT_EQ(page.windowTitle(), "Form");
    EXPECT_TRUE(page.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(page.isVisible());

    // The contents widget measures 229 by 309 because the 231 by 311 scroll area loses one pixel
    // of frame on each side.
    struct {
        const char *name;
        QRect geometry;
    } cases[] = {
        {"bckLabel", QRect(0, 0, 272, 480)},         {"titoloLabel", QRect(40, 26, 141, 17)},
        {"iniziaPushButton", QRect(105, 419, 62, 23)}, {"scrollArea", QRect(19, 99, 231, 311)},
        {"scrollAreaWidgetContents", QRect(0, 0, 229, 309)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(child<QWidget>(page, c.name)->geometry(), c.geometry) << c.name;

    // Stacked with the button on top.
    const QObjectList &order = page.children();
    // Qt draws later siblings above earlier ones, so a higher index among the children means
    // closer to the front.
    const auto position = [&](const char *name) { return order.indexOf(child<QWidget>(page, name)); };
    EXPECT_LT(position("bckLabel"), position("titoloLabel"));
    EXPECT_LT(position("titoloLabel"), position("scrollArea"));
    EXPECT_LT(position("scrollArea"), position("iniziaPushButton"));

    EXPECT_EQ(child<QLabel>(page, "bckLabel")->styleSheet(), "border-image: url(:/media/TaraturaStart.png);");
    QLabel *title = child<QLabel>(page, "titoloLabel");
    EXPECT_EQ(title->styleSheet(), "background-color: rgba(191, 64, 64, 0);\ncolor: rgb(252, 240, 216);\n\n");
    EXPECT_TRUE(isApplicationFont(title->font(), 12, 2));
    EXPECT_FALSE(title->autoFillBackground());

    QScrollArea *area = child<QScrollArea>(page, "scrollArea");
    EXPECT_EQ(area->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(area->widgetResizable());
    EXPECT_TRUE(area->styleSheet().contains("width: 25px"));

    QLabel *label = child<QLabel>(page, "avvisoLabel");
    EXPECT_EQ(label->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_TRUE(isApplicationFont(label->font(), 18, 2));

    QPushButton *start = this->button();
    EXPECT_TRUE(isApplicationFont(start->font(), 19, 75));
    EXPECT_FALSE(start->isCheckable());
    // Never takes the keyboard focus: Tab would otherwise move it there,
    // and the keys would stop at the page.
    EXPECT_EQ(start->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(start->autoFillBackground());
    EXPECT_EQ(start->styleSheet(), kUnselected);

    EXPECT_EQ(focusTakers(page), "");
    EXPECT_TRUE(page.selectionTimer->isSingleShot());
    EXPECT_FALSE(page.selectionTimer->isActive());
}

TYPED_TEST(StartNotice, TextsOfTheTableAndTheNoteOfTheLanguage)
{
    // Italian at start-up (no language file): title id 25, button id 22.
    this->build();
    auto &page = *this->page;
    EXPECT_EQ(child<QLabel>(page, "titoloLabel")->text(), "PRIMA DI INIZIARE:");
    EXPECT_EQ(this->button()->text(), "INIZIA");
    EXPECT_EQ(this->note(), readText(QString(TypeParam::notePrefix) + "it"));
    EXPECT_NE(this->note(), readText(QString(TypeParam::otherPrefix) + "it"));

    // A language chosen since: the note follows on the next show, title and
    // button keep the texts of start-up.
    struct {
        // The expected notes are read while the table is built, before the loop removes any file.
        const char *language;
        bool noteFile;
        QString note;
    } cases[] = {
        {"en", true, readText(QString(TypeParam::notePrefix) + "en")},
        {"de", true, readText(QString(TypeParam::notePrefix) + "de")},
        {"pt", false, ""},
        {"", true, ""},
    };
    for (const auto &c : cases) {
        writeText("/opt/language.cfg", QString(c.language) + "\n");
        // The removal comes after "de" has been shown, so a page that kept its previous text when
        // the file is missing would be caught.
        if (!c.noteFile)
            boardfiles::removeAll(QString(TypeParam::notePrefix) + c.language);
        page.showFullScreenCustom();
        EXPECT_EQ(this->note(), c.note) << c.language;
        EXPECT_EQ(child<QLabel>(page, "titoloLabel")->text(), "PRIMA DI INIZIARE:") << c.language;
        EXPECT_EQ(this->button()->text(), "INIZIA") << c.language;
        page.hideCustom();
    }
}

TYPED_TEST(StartNotice, BuiltInAnotherLanguage)
{
    // Must precede build(): a language written later would change the note but not the title and
    // button.
    writeText("/opt/language.cfg", "fr\n");
    this->build();
    EXPECT_EQ(child<QLabel>(*this->page, "titoloLabel")->text(), "AVANT DE COMMENCER :");
    EXPECT_EQ(this->button()->text(), "OK");
    EXPECT_EQ(this->note(), readText(QString(TypeParam::notePrefix) + "fr"));
}

TYPED_TEST(StartNotice, WithoutTheTextTableTitleAndButtonAreEmpty)
{
    boardfiles::removeAll("/opt/language.csv");
    this->build();
    EXPECT_EQ(child<QLabel>(*this->page, "titoloLabel")->text(), "");
    EXPECT_EQ(this->button()->text(), "");
}

TYPED_TEST(StartNotice, ReturnStartsOnlyAtTheEndOfTheNoteWithTheButtonLit)
{
    this->build();
    auto &page = *this->page;
    this->showLongNote();
    EXPECT_TRUE(this->unlit());
    EXPECT_EQ(this->bar()->value(), 0);

    // Before the end nothing, even with the button lit by a Down above 99.
    press(page, Qt::Key_Return);
    // Thirteen steps of 10 bring the bar from 0 to 130. The Down that follows lands on 120, above
    // 99, and lights the button although the end is not reached.
    for (int i = 0; i < 13; ++i)
        press(page, Qt::Key_Up);
    ASSERT_EQ(this->bar()->value(), 130);
    ASSERT_LT(this->bar()->value(), this->bar()->maximum());
    EXPECT_TRUE(this->unlit());
    press(page, Qt::Key_Down);
    EXPECT_EQ(this->bar()->value(), 120);
    EXPECT_TRUE(this->lit());
    press(page, Qt::Key_Return);
    EXPECT_EQ(this->starts->count(), 0);
    EXPECT_TRUE(page.isVisible());

    // Up to the end lights the button; Return then starts, once.
    this->upToTheEnd();
    EXPECT_EQ(this->bar()->value(), this->bar()->maximum());
    EXPECT_TRUE(this->lit());
    EXPECT_TRUE(page.selectionTimer->isActive());
    press(page, Qt::Key_Return);
    EXPECT_EQ(this->starts->count(), 1);
    EXPECT_EQ(this->exits->count(), 0);
    EXPECT_FALSE(page.isVisible());
    EXPECT_FALSE(page.selectionTimer->isActive());
    // The page hid itself on starting, so a second Return finds it hidden and must not start
    // again.
    press(page, Qt::Key_Return);
    EXPECT_EQ(this->starts->count(), 1);
}

TYPED_TEST(StartNotice, UpAndDownOnANoteThatScrolls)
{
    this->build();
    auto &page = *this->page;
    this->showLongNote();
    const int maximum = this->bar()->maximum();
    // Down lights the button when it lands on 100 or more: 110 gives 100 and lights, 109 gives 99
    // and does not. Up lights it on reaching the maximum, so maximum - 11 stops one short and
    // stays unlit. Steps are cut at both ends: 7 goes down to 0, maximum - 3 goes up by 3.
    struct {
        int from;
        int key;
        int to;
        bool lit;
    } cases[] = {
        {0, Qt::Key_Up, 10, false},
        {10, Qt::Key_Down, 0, false},
        {7, Qt::Key_Down, 0, false},
        {109, Qt::Key_Down, 99, false},
        {110, Qt::Key_Down, 100, true},
        {150, Qt::Key_Up, 160, false},
        {maximum - 11, Qt::Key_Up, maximum - 1, false},
        {maximum - 3, Qt::Key_Up, maximum, true},
        {maximum, Qt::Key_Up, maximum, true},
        {maximum, Qt::Key_Down, maximum - 10, true},
    };
    for (const auto &c : cases) {
        // Clears what the previous row left, so an active timer afterwards comes from this key.
        // The button's style is not reset here: after the lit row at 110, the step from 150 has to
        // restore it itself.
        page.selection = 0;
        page.selectionTimer->stop();
        this->bar()->setValue(c.from);
        press(page, c.key);
        const std::string what = std::to_string(c.from) + (c.key == Qt::Key_Up ? " Up" : " Down");
        EXPECT_EQ(this->bar()->value(), c.to) << what;
        EXPECT_EQ(c.lit ? this->lit() : this->unlit(), true) << what;
        EXPECT_EQ(page.selectionTimer->isActive(), c.lit) << what;
    }
    // A step that does not light the button puts out a lit one.
    this->bar()->setValue(maximum);
    press(page, Qt::Key_Up);
    ASSERT_TRUE(this->lit());
    // From 50 a Down lands on 40, below the lighting threshold.
    this->bar()->setValue(50);
    press(page, Qt::Key_Down);
    EXPECT_TRUE(this->unlit());
}

// With nothing to scroll the bar is at its end from the start, yet Return still needs the
// highlight first. Here Down lights the button at position 0, unlike on a note that scrolls.
TYPED_TEST(StartNotice, ANoteThatFitsNeedsOneStep)
{
    struct {
        const char *what;
        bool file;
        const char *note;
        int key;
    } cases[] = {
        {"short note, Up", true, "Short note.", Qt::Key_Up},
        {"short note, Down", true, "Short note.", Qt::Key_Down},
        {"no note file", false, "", Qt::Key_Up},
    };
    this->build();
    auto &page = *this->page;
    for (const auto &c : cases) {
        // Removing the file first leaves the last case without a note instead of with the one from
        // the case before.
        boardfiles::removeAll(QString(TypeParam::notePrefix) + "it");
        if (c.file)
            writeText(QString(TypeParam::notePrefix) + "it", c.note);
        // One page serves all the cases, so the count starts afresh; the page, hidden by the
        // previous start, is unlit again once shown.
        this->starts->clear();
        page.showFullScreenCustom();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !this->bar()->isVisible(); }, kLimitMs)) << c.what;
        press(page, Qt::Key_Return);
        EXPECT_EQ(this->starts->count(), 0) << c.what;
        press(page, c.key);
        EXPECT_TRUE(this->lit()) << c.what;
        // The time-out is not started for a note in full view.
        EXPECT_FALSE(page.selectionTimer->isActive()) << c.what;
        press(page, Qt::Key_Return);
        EXPECT_EQ(this->starts->count(), 1) << c.what;
        EXPECT_FALSE(page.isVisible()) << c.what;
    }
}

TYPED_TEST(StartNotice, TheHighlightGoesFiveSecondsAfterTheLastStep)
{
    this->build();
    auto &page = *this->page;
    this->showLongNote();
    this->upToTheEnd();
    ASSERT_TRUE(this->lit());
    // kLimitMs has to be longer than this period, or the wait for the expiry below gives up first.
    EXPECT_EQ(page.selectionTimer->interval(), 5000);

    // A step at the end within the 5 s restarts the full period.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.selectionTimer->remainingTime() < 4000; }, kLimitMs));
    press(page, Qt::Key_Up);
    // Less than 4000 ms were left before the key, so more than 4500 can come only from a restart.
    // The 500 ms below the full period allow for a slow run.
    EXPECT_GT(page.selectionTimer->remainingTime(), 4500);

    QSignalSpy expiry(page.selectionTimer, &QTimer::timeout);
    ASSERT_TRUE(expiry.wait(kLimitMs));
    EXPECT_TRUE(this->unlit());
    EXPECT_TRUE(page.isVisible());
    // The note still stands at its end here, so the refusal is due to the missing highlight alone.
    press(page, Qt::Key_Return);
    EXPECT_EQ(this->starts->count(), 0);

    // Up lights it again, and Return starts.
    press(page, Qt::Key_Up);
    // The bar cannot move further, but an Up at the end counts as a step and lights the button.
    EXPECT_TRUE(this->lit());
    press(page, Qt::Key_Return);
    EXPECT_EQ(this->starts->count(), 1);
}

TYPED_TEST(StartNotice, ShowingStartsUnlitAtTheTopOfTheNote)
{
    this->build();
    auto &page = *this->page;
    this->showLongNote();
    this->upToTheEnd();
    ASSERT_TRUE(this->lit());
    page.hideCustom();
    EXPECT_FALSE(page.isVisible());
    // Hiding leaves the highlight and its time-out alone.
    EXPECT_TRUE(page.selectionTimer->isActive());
    EXPECT_EQ(page.selection, 1);

    // Resetting is the work of the show, not of the hide: the highlight left on by hideCustom must
    // be gone now and the note back at 0.
    page.showFullScreenCustom();
    EXPECT_TRUE(this->unlit());
    EXPECT_EQ(this->bar()->value(), 0);
    press(page, Qt::Key_Return);
    EXPECT_EQ(this->starts->count(), 0);

    // The time-out on the hidden page only clears the highlight.
    page.hideCustom();
    // Set by hand, and the slot called directly, to spare the five seconds. The button's style is
    // already the unselected one, so the field is what the slot has to clear.
    page.selection = 1;
    page.slotHideSelectionTimeout();
    EXPECT_TRUE(this->unlit());
    EXPECT_EQ(this->starts->count() + this->exits->count(), 0);
}

TYPED_TEST(StartNotice, ATouchStartsAtOnceWhereverTheNoteStands)
{
    this->build();
    auto &page = *this->page;
    this->showLongNote();
    // One step puts the note at 10 with the button unlit, a state in which Return would do
    // nothing; the click is bound by neither condition.
    press(page, Qt::Key_Up);
    ASSERT_TRUE(this->unlit());
    QTest::mouseClick(this->button(), Qt::LeftButton);
    EXPECT_EQ(this->starts->count(), 1);
    EXPECT_EQ(this->exits->count(), 0);
    EXPECT_FALSE(page.isVisible());
}

TYPED_TEST(StartNotice, EscapeLeavesWithoutStarting)
{
    this->build();
    auto &page = *this->page;
    // The second pass leaves with the button lit, where Return would have started. The start count
    // is not cleared between passes, as it must stay 0 throughout.
    for (bool atEnd : {false, true}) {
        this->exits->clear();
        this->showLongNote();
        if (atEnd)
            this->upToTheEnd();
        press(page, Qt::Key_Escape);
        EXPECT_FALSE(page.isVisible()) << atEnd;
        EXPECT_EQ(this->exits->count(), 1) << atEnd;
        EXPECT_EQ(this->starts->count(), 0) << atEnd;
    }
}

TYPED_TEST(StartNotice, KeysThatChangeNothing)
{
    this->build();
    auto &page = *this->page;
    this->showLongNote();
    this->upToTheEnd();
    const int position = this->bar()->value();
    // The highlight lasts five seconds from the last step up, so these presses have to finish
    // within that time for lit() to hold.
    for (const namedKey &k : keysOtherThan({Qt::Key_Up, Qt::Key_Down, Qt::Key_Return, Qt::Key_Escape})) {
        press(page, k.key);
        EXPECT_TRUE(page.isVisible()) << k.name;
        EXPECT_TRUE(this->lit()) << k.name;
        EXPECT_EQ(this->bar()->value(), position) << k.name;
    }
    page.sendEncoderEvent(103);
    page.sendEncoderEvent(108);
    EXPECT_TRUE(this->lit());
    EXPECT_EQ(this->bar()->value(), position);
    EXPECT_EQ(this->starts->count() + this->exits->count(), 0);

    // Hidden, no key acts.
    page.hideCustom();
    // No key is excluded now. The note is at its end and hiding keeps the highlight, so it is the
    // hidden state that holds Return back.
    for (const namedKey &k : keysOtherThan({})) {
        press(page, k.key);
        EXPECT_EQ(this->starts->count() + this->exits->count(), 0) << k.name;
    }
}

TYPED_TEST(StartNotice, KeysThePageTakesItselfAndTheRecord)
{
    this->build();
    auto &page = *this->page;
    page.showFullScreenCustom();
    for (const namedKey &k : keysOtherThan({})) {
        // Return and Tab are expected to pass on to the parent; the page keeps the other keys.
        const bool taken = k.key != Qt::Key_Return && k.key != Qt::Key_Tab;
        EXPECT_EQ(reachesParent(this->parent, page, k.key), !taken) << k.name;
    }
    // Keys delivered this way move no highlight and raise no signal, Escape included, whereas
    // press() makes the page act on them.
    EXPECT_EQ(page.selection, 0);
    EXPECT_EQ(this->starts->count() + this->exits->count(), 0);

    tsData d;
    // Zeroing the whole record, padding included, gives memcmp defined bytes to compare. The
    // non-zero calStatus tells a stored copy from a page record that is merely zero.
    std::memset(&d, 0, sizeof d);
    d.calStatus = 55;
    page.slotSetData(d);
    EXPECT_EQ(std::memcmp(&page.pageTsData, &d, sizeof d), 0);
}
