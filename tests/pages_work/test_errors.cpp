// The fault list on its own: the active used faults one at a time, paging,
// the clear-warning confirmation, leaving.
#include "schermataErrori.h"
#include "ui_schermataErrori.h"
#include "worktest.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace worktest;

namespace {

// The text id of each used fault flag, as the operator reads it.
const int kFaultTextId[16] = {55, 56, 2, 3, 57, 68, 59, 60, 61, 62, 63, 64, 65, 67, 66, 71};

// The possible answers of highlighted(). They are alternatives and not flags to combine, since at
// most one button may be highlighted.
enum { none = 0, clearButton = 1, returnButton = 2 };

// Fixture for the tests of the fault list. Faults go in as flags in tsData::errors, and the result
// is read from the page's widgets: the shown fault from its numbered text, the selected button
// from its style sheet. Because the page draws new data on a refresh or a redrawing key, tests
// call nextRefresh() between a change and the check where drawing is not immediate.
class FaultList : public pageFixture<schermataErrori, Ui_schermataErrori> {
protected:
    // Text id n reads "T<n>", so the shown fault can be told by its text.
    void SetUp() override { writeNumberedTextTable("T", 80); }

    // Start-up data with the given flags set to 1, the value that counts as active. The indexes
    // must be valid for tsData::errors, as they are used unchecked.
    static tsData withFaults(std::initializer_list<int> active)
    {
        tsData d = startupData(800);
        for (int i : active)
            d.errors[i] = 1;
        return d;
    }
    // Starts from the data the page holds now, so the other flags keep their state and several
    // calls add up. It only hands the data over; the change becomes visible with the next redraw.
    void setFault(int index, int value)
    {
        tsData d = page().pageTsData;
        d.errors[index] = value;
        page().slotSetData(d);
    }
    // The text expected for a fault flag: flag 4 has text id 57 and so reads "T57". Valid for 0 to
    // 15. The table written in SetUp() has 80 entries, enough for the highest id used, 71.
    static QString text(int index) { return "T" + QString::number(kFaultTextId[index]); }

    // The highlighted button; the clear-warning button's look alternates
    // while it is armed, so this is the look of the moment.
    int highlighted()
    {
        // The selection is recognised by comparing whole style sheets. A button that does not have
        // the selected look must have exactly the unselected one, so a third, unexpected style
        // fails the test instead of passing as not highlighted.
        const bool back = ui().ritorna_a_Lavoro_PushButton->styleSheet() == styles.styleBackButtonSelected;
        const bool clear = ui().cancellaErroreButton->styleSheet() == styles.styleButtonSelected;
        if (!back) {
            EXPECT_EQ(ui().ritorna_a_Lavoro_PushButton->styleSheet(), styles.styleBackButtonUnselected);
        }
        if (!clear) {
            EXPECT_EQ(ui().cancellaErroreButton->styleSheet(), styles.styleButtonUnselected);
        }
        EXPECT_FALSE(back && clear);
        return back ? returnButton : clear ? clearButton : none;
    }

    commonClass styles;
};

// The same on the terminal's sample text table.
class FaultListSampleTexts : public FaultList {
protected:
    // Does nothing on purpose: this keeps FaultList::SetUp() from replacing the sample texts with
    // the numbered ones.
    void SetUp() override {}
};

}  // namespace

// A fault counts as active when its flag is exactly 1 and the list has a text for it. Flags of 2
// or -10 and flags outside the list must make the page emit signalExitPage once and stay hidden,
// as if nothing were set.
TEST_F(FaultList, OpeningWithoutAnActiveUsedFaultLeavesAtOnce)
{
    struct {
        const char *what;
        std::vector<std::pair<int, int>> flags;
    } cases[] = {
        {"no flag", {}},
        {"only flags the list does not show", {{errReserved16, 1}, {errMixEnable, 1}, {errSpeedLed3, 1}, {errCalBoot, 1}}},
        {"a used flag at 2", {{errMixSvOutputFmi4, 2}}},
        {"a used flag negative", {{errDm1Timeout, -10}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the page so that each case opens a new one. The spy has to be made after this,
        // because it watches the page object that the next page() call returns.
        page_.reset();
        QSignalSpy exit(&page(), &schermataErrori::signalExitPage);
        tsData d = startupData(800);
        for (const auto &f : c.flags)
            d.errors[f.first] = f.second;
        showWith(d);
        EXPECT_EQ(exit.count(), 1);
        EXPECT_FALSE(page().isVisible());
        EXPECT_FALSE(page().refreshTimer->isActive());
    }
}

// Goes through all 16 used flags one by one. This ties the order of the fault texts to the flag
// index, and the clear-warning widgets to just two of the faults.
TEST_F(FaultList, EachFaultShowsItsText)
{
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        page().hideCustom();
        showWith(withFaults({i}));
        ASSERT_TRUE(page().isVisible());
        EXPECT_EQ(ui().erroreLabel->text(), text(i));
        // The clear-warning button belongs to the two spray warnings.
        const bool warning = i == errSprayWarnLow || i == errSprayWarnHigh;
        EXPECT_EQ(ui().cancellaErroreButton->isVisible(), warning);
        EXPECT_EQ(ui().croceCancellaLabel->isVisible(), warning);
        EXPECT_EQ(ui().cancellaErroreLabel->text(), warning ? "T70" : "");
        EXPECT_EQ(ui().erroriRilevatiTitleLabel->text(), "T54");
        EXPECT_EQ(ui().workAroundErroreLabel->text(), "");
        EXPECT_EQ(highlighted(), none);
    }
    // Refreshes draw into the form's widgets; they never add any.
    const int objects = page().findChildren<QObject *>().size();
    nextRefresh();
    nextRefresh();
    EXPECT_EQ(page().findChildren<QObject *>().size(), objects);
}

// Checks the pairing of flag and message with the real wording. The numbered texts prove which id
// is used; these prove that the id carries the right message.
TEST_F(FaultListSampleTexts, TextsOfTheSampleTable)
{
    setLanguage("en");
    struct {
        int index;
        const char *text;
    } cases[] = {
        {errReserved0, "RESERVED FAULT 0"},
        {errMixSvOutputFmi3, "MIX VALVE: VOLTAGE HIGH"},
        {errMixSvOutputFmi4, "MIX VALVE: VOLTAGE LOW"},
        {errMixSvOutputFmi5, "MIX VALVE: OPEN CIRCUIT"},
        {errSpraySvOutputFmi4, "SPRAY VALVE: VOLTAGE LOW"},
        {errSprayTsOutputFmi5, "SPRAY TS OUTPUT: OPEN CIRCUIT"},
        {errSprayWarnLow, "SPRAY: RATE LOW"},
        {errSprayWarnHigh, "SPRAY: RATE HIGH"},
        {errDm1Timeout, "NO DIAGNOSTIC MESSAGES"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        // The same page is used for all the cases, so the font size fitted for one message is
        // still set when the next one arrives.
        page().hideCustom();
        showWith(withFaults({c.index}));
        EXPECT_EQ(ui().erroreLabel->text(), c.text);
        EXPECT_EQ(ui().erroriRilevatiTitleLabel->text(), "DETECTED FAULTS:");
        EXPECT_EQ(ui().ritorna_a_Lavoro_PushButton->text(), "BACK TO THE WORK SCREEN");
        if (c.index == errSprayWarnLow) {
            EXPECT_EQ(ui().cancellaErroreLabel->text(), "CLEAR WARNING");
        }
        // Fitted to its label, whatever fault was fitted before.
        EXPECT_LE(QFontMetrics(ui().erroreLabel->font()).boundingRect(c.text).width(),
                  static_cast<int>(ui().erroreLabel->width() * 0.95f));
    }
}

TEST_F(FaultList, TheFaultTextIsFittedOnEveryShow)
{
    // Fault 0 again after a change of language: the text changes, the
    // index does not.
    writeNumberedTextTable("T", 80,
                           {{55, {"GUASTO", "A VERY LONG DESCRIPTION OF A RESERVED FAULT", "", "", "", ""}}});
    showWith(withFaults({errReserved0}));
    EXPECT_EQ(ui().erroreLabel->text(), "GUASTO");
    // The size that suits the short text, kept for comparison. The longer text must end up smaller
    // than this; a fit remembered by fault index alone would keep this size and fail.
    const int shortSize = ui().erroreLabel->font().pointSize();
    page().hideCustom();
    setLanguage("en");
    // Shown again without new data: the page still holds fault 0 from before it was hidden.
    page().showFullScreenCustom();
    // Stops here if the text is wrong, because measuring another text would say nothing about the
    // fit.
    ASSERT_EQ(ui().erroreLabel->text(), "A VERY LONG DESCRIPTION OF A RESERVED FAULT");
    const QFontMetrics metrics(ui().erroreLabel->font());
    EXPECT_LE(metrics.boundingRect(ui().erroreLabel->text()).width(),
              static_cast<int>(ui().erroreLabel->width() * 0.95f));
    EXPECT_LT(ui().erroreLabel->font().pointSize(), shortSize);
}

// F1 goes to the next active fault and F4 to the previous one, skipping inactive flags and
// wrapping at both ends. With 2, 8 and 13 active, F1 twice leads to 13, F4 twice leads back to 2,
// and one more F4 wraps to 13. A single fault stays where it is.
TEST_F(FaultList, PagingWithF1AndF4)
{
    struct {
        const char *what;
        std::vector<int> active;
        std::vector<std::pair<int, int>> steps;  // key, fault shown after it
    } cases[] = {
        {"one fault", {7}, {{Qt::Key_F1, 7}, {Qt::Key_F4, 7}, {Qt::Key_F1, 7}}},
        {"two faults", {4, 9}, {{Qt::Key_F1, 9}, {Qt::Key_F1, 4}, {Qt::Key_F1, 9}, {Qt::Key_F4, 4}, {Qt::Key_F4, 9}}},
        {"wrap at both ends", {0, 15}, {{Qt::Key_F4, 15}, {Qt::Key_F1, 0}, {Qt::Key_F4, 15}, {Qt::Key_F4, 0}}},
        {"three faults", {2, 8, 13}, {{Qt::Key_F1, 8}, {Qt::Key_F1, 13}, {Qt::Key_F4, 8}, {Qt::Key_F4, 2},
                                      {Qt::Key_F4, 13}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        page().hideCustom();
        // Filled by hand because withFaults() takes an initializer list and the active faults are
        // in a vector here.
        tsData d = startupData(800);
        for (int i : c.active)
            d.errors[i] = 1;
        QSignalSpy exit(&page(), &schermataErrori::signalExitPage);
        showWith(d);
        // Opening starts at the lowest active flag. The active lists are written in ascending
        // order, so that is their first entry, and the hide above must have dropped the position
        // of the case before.
        EXPECT_EQ(ui().erroreLabel->text(), text(c.active.front()));
        for (const auto &s : c.steps) {
            press(page(), s.first);
            // Drawn by the next refresh.
            nextRefresh();
            EXPECT_EQ(ui().erroreLabel->text(), text(s.second)) << "after key " << std::hex << s.first;
        }
        EXPECT_TRUE(exit.isEmpty());
    }
}

// When the shown fault clears, the next active one takes its place, wrapping if needed. From 2, 4
// and 9 with 4 shown: clearing 4 leads to 9, clearing 9 wraps to 2, and clearing 2 leaves none, so
// signalExitPage is emitted once.
TEST_F(FaultList, FaultsThatClearAreReplacedUntilNoneIsLeft)
{
    QSignalSpy exit(&page(), &schermataErrori::signalExitPage);
    showWith(withFaults({2, 4, 9}));
    EXPECT_EQ(ui().erroreLabel->text(), text(2));  // the first active one from 0
    press(page(), Qt::Key_F1);
    nextRefresh();
    ASSERT_EQ(ui().erroreLabel->text(), text(4));

    struct {
        int cleared;
        int shown;  // -1: the page leaves
    } steps[] = {{4, 9}, {9, 2}, {2, -1}};
    for (const auto &s : steps) {
        setFault(s.cleared, 0);
        nextRefresh();
        if (s.shown >= 0) {
            EXPECT_EQ(ui().erroreLabel->text(), text(s.shown));
            EXPECT_TRUE(exit.isEmpty());
        } else {
            EXPECT_EQ(exit.count(), 1);
        }
    }
}

// The first Return on the clear-warning button arms it and the second emits signalClearSprayWarn.
// This guards against clearing a warning with a single key press.
TEST_F(FaultList, ClearingASprayWarningTakesTwoReturns)
{
    for (int warning : {errSprayWarnLow, errSprayWarnHigh}) {
        SCOPED_TRACE(warning);
        // A new page for the second warning, since an arming left over from the first would make
        // one Return enough.
        page_.reset();
        QSignalSpy clear(&page(), &schermataErrori::signalClearSprayWarn);
        showWith(withFaults({warning}));
        press(page(), Qt::Key_Up);
        EXPECT_EQ(highlighted(), clearButton);
        press(page(), Qt::Key_Return);
        EXPECT_TRUE(clear.isEmpty());
        // Armed: the button blinks.
        std::vector<int> looks;
        // Compares neighbouring refreshes only, because the test does not depend on whether the
        // blinking begins with the lit or the unlit look.
        for (int i = 0; i < 3; ++i) {
            nextRefresh();
            looks.push_back(highlighted());
        }
        EXPECT_NE(looks[0], looks[1]);
        EXPECT_NE(looks[1], looks[2]);
        press(page(), Qt::Key_Return);
        EXPECT_EQ(clear.count(), 1);
        // No longer blinking, still highlighted.
        for (int i = 0; i < 2; ++i) {
            nextRefresh();
            EXPECT_EQ(highlighted(), clearButton);
        }
        EXPECT_EQ(clear.count(), 1);
        // Confirming sends the signal and leaves the page open. The flag in the data is still 1,
        // so the warning is still listed until new data clears it.
        EXPECT_TRUE(page().isVisible());
    }
}

// Without further keys the selection time-out removes the highlight, and with it the pending
// confirmation. A Return after that must not send the clear signal.
TEST_F(FaultList, AnArmedClearDropsAfterFiveSecondsWithoutKeys)
{
    QSignalSpy clear(&page(), &schermataErrori::signalClearSprayWarn);
    showWith(withFaults({errSprayWarnLow}));
    press(page(), Qt::Key_Up);
    // Started before the key press, so the measured time includes the whole run of the timer. The
    // bound of 4990 leaves 10 ms of slack below five seconds.
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    press(page(), Qt::Key_Return);
    // Waits on the page's own timer and not for a fixed time, so the test goes on as soon as the
    // time-out fires. The ASSERT stops the test if it does not come.
    QSignalSpy expired(page().selectionTimer, &QTimer::timeout);
    ASSERT_TRUE(expired.wait(waitLimitMs()));
    EXPECT_GE(sinceReturn.elapsed(), 4990);
    nextRefresh();
    EXPECT_EQ(highlighted(), none);
    // With nothing highlighted this Return has no button to act on. The refresh after it shows
    // that the blinking does not come back either.
    press(page(), Qt::Key_Return);
    nextRefresh();
    EXPECT_EQ(highlighted(), none);
    EXPECT_TRUE(clear.isEmpty());
}

TEST_F(FaultList, ArmingSurvivesPaging)
{
    // F1 and F4 drop the highlight but not the arming: on the other spray
    // warning one Return then confirms.
    QSignalSpy clear(&page(), &schermataErrori::signalClearSprayWarn);
    showWith(withFaults({errSprayWarnLow, errSprayWarnHigh}));
    // Up selects the clear-warning button, Return arms it, and F1 moves from the low to the high
    // warning and takes the highlight away.
    pressAll(page(), {Qt::Key_Up, Qt::Key_Return, Qt::Key_F1});
    nextRefresh();
    EXPECT_EQ(ui().erroreLabel->text(), text(errSprayWarnHigh));
    EXPECT_EQ(highlighted(), none);
    // The highlight has to be set again before Return can confirm. A page that was not armed would
    // need two Returns here.
    press(page(), Qt::Key_Up);
    press(page(), Qt::Key_Return);
    EXPECT_EQ(clear.count(), 1);
}

// Leaving by the button emits signalGoToWorkPage and not signalExitPage, which is kept for Escape
// and for a list without faults. As with Escape, the page is hidden before the signal goes out.
TEST_F(FaultList, TheReturnButton)
{
    QSignalSpy work(&page(), &schermataErrori::signalGoToWorkPage);
    QSignalSpy exit(&page(), &schermataErrori::signalExitPage);
    visibilityProbe probe(&page());
    QObject::connect(&page(), SIGNAL(signalGoToWorkPage()), &probe, SLOT(hit()));
    showWith(withFaults({errDm1Timeout}));
    EXPECT_FALSE(ui().cancellaErroreButton->isVisible());
    // This fault offers no clear-warning button, so the first Up already lands on the return
    // button. With a spray warning it would take two.
    press(page(), Qt::Key_Up);
    EXPECT_EQ(highlighted(), returnButton);
    press(page(), Qt::Key_Return);
    EXPECT_EQ(work.count(), 1);
    EXPECT_TRUE(exit.isEmpty());
    EXPECT_FALSE(page().isVisible());
    EXPECT_EQ(probe.visibleAtSignal, std::vector<bool>{false});
}

// Return without a selection has one effect: it starts the five-second time-out, which is not
// running after the page opens.
TEST_F(FaultList, ReturnWithNothingHighlightedOnlyRestartsTheTimeOut)
{
    signalCounter counter(&page());
    showWith(withFaults({errSprayWarnHigh}));
    EXPECT_FALSE(page().selectionTimer->isActive());
    press(page(), Qt::Key_Return);
    EXPECT_TRUE(page().selectionTimer->isActive());
    EXPECT_GT(page().selectionTimer->remainingTime(), 4000);
    nextRefresh();
    EXPECT_EQ(highlighted(), none);
    EXPECT_TRUE(counter.emitted().isEmpty());
    // Nothing was armed either: Up and one Return only arm.
    pressAll(page(), {Qt::Key_Up, Qt::Key_Return});
    EXPECT_TRUE(counter.emitted().isEmpty());
}

// The selection moves round a ring. With the clear-warning button offered, Up goes none, clear,
// return, none, and Down goes the other way. Without it the ring is just none and return, so both
// keys do the same.
TEST_F(FaultList, UpAndDownSteps)
{
    struct {
        int fault;
        std::vector<int> keys;
        int after;
    } cases[] = {
        // Clear-warning button offered.
        {errSprayWarnLow, {Qt::Key_Up}, clearButton},
        {errSprayWarnLow, {Qt::Key_Up, Qt::Key_Up}, returnButton},
        {errSprayWarnLow, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, none},
        {errSprayWarnHigh, {Qt::Key_Down}, returnButton},
        {errSprayWarnHigh, {Qt::Key_Down, Qt::Key_Down}, clearButton},
        {errSprayWarnHigh, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, none},
        {errSprayWarnLow, {Qt::Key_Up, Qt::Key_Down}, none},
        // Not offered: between none and the return button.
        {errMixSvOutputFmi3, {Qt::Key_Up}, returnButton},
        {errMixSvOutputFmi3, {Qt::Key_Up, Qt::Key_Up}, none},
        {errDm1Timeout, {Qt::Key_Down}, returnButton},
        {errDm1Timeout, {Qt::Key_Down, Qt::Key_Down}, none},
        {errDm1Timeout, {Qt::Key_Down, Qt::Key_Up}, none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.fault) + " after " + std::to_string(c.keys.size()) + " keys");
        // Hiding must also drop the selection. Some cases end on a button, and the key counts of
        // the next case are right only when it starts from none.
        page().hideCustom();
        showWith(withFaults({c.fault}));
        for (int k : c.keys)
            press(page(), k);
        // Drawn at once.
        EXPECT_EQ(highlighted(), c.after);
        // Selection keys start the time-out even when they end on none, as Up followed by Down
        // does.
        EXPECT_TRUE(page().selectionTimer->isActive());
    }
}

TEST_F(FaultList, TextsFollowTheLanguageButTheReturnButtonKeepsItsOwn)
{
    writeNumberedTextTable("T", 80, {{33, {"RITORNA", "BACK", "ZURUECK", "RETOUR", "VOLVER", "VOLTAR"}},
                                     {54, {"RILEVATI", "DETECTED", "ERKANNT", "DETECTES", "DETECTADOS", "DETECTADAS"}},
                                     {60, {"VALVOLA", "VALVE", "VENTIL", "VANNE", "VALVULA", "VALVULA"}}});
    setLanguage("it");
    // Creates the page while the language is Italian. The return button takes its text at this
    // point and keeps it, while the title and the fault text are looked up again on each show
    // below. The table and the language must therefore be set before this call.
    page();
    EXPECT_EQ(ui().ritorna_a_Lavoro_PushButton->text(), "RITORNA");
    struct {
        const char *lang, *title, *fault;
    } cases[] = {{"en", "DETECTED", "VALVE"}, {"de", "ERKANNT", "VENTIL"}, {"it", "RILEVATI", "VALVOLA"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lang);
        setLanguage(c.lang);
        page().hideCustom();
        showWith(withFaults({errSpraySvOutputFmi3}));
        EXPECT_EQ(ui().erroriRilevatiTitleLabel->text(), c.title);
        EXPECT_EQ(ui().erroreLabel->text(), c.fault);
        EXPECT_EQ(ui().ritorna_a_Lavoro_PushButton->text(), "RITORNA");
    }
}

// Uses the empty list as a sign of redrawing. The fault is cleared without a refresh, so
// signalExitPage right after the key means that the key caused a redraw; no signal means the page
// has not looked at the new data yet.
TEST_F(FaultList, KeysThatDoNothingAndKeysThatRedraw)
{
    struct {
        int key;
        bool redraws;
    } cases[] = {
        {Qt::Key_Tab, false}, {Qt::Key_Home, false}, {Qt::Key_F2, false},   {Qt::Key_F3, false},
        {Qt::Key_F5, false},  {Qt::Key_F6, false},   {Qt::Key_F7, false},   {Qt::Key_F8, false},
        {Qt::Key_Enter, true}, {Qt::Key_Left, true}, {Qt::Key_Space, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        page_.reset();
        QSignalSpy exit(&page(), &schermataErrori::signalExitPage);
        showWith(withFaults({7}));
        // The fault clears; only a redraw notices it before the next tick.
        setFault(7, 0);
        press(page(), c.key);
        EXPECT_EQ(exit.count(), c.redraws ? 1 : 0);
        // Finding the list empty on a redraw emits the signal but does not hide the page, unlike
        // Escape and the return button, which hide it first.
        EXPECT_TRUE(page().isVisible());
        EXPECT_EQ(highlighted(), none);
    }
}

TEST_F(FaultList, EscapeLeavesAndHidingStartsOverFromTheFirstFault)
{
    QSignalSpy exit(&page(), &schermataErrori::signalExitPage);
    visibilityProbe probe(&page());
    QObject::connect(&page(), SIGNAL(signalExitPage()), &probe, SLOT(hit()));
    showWith(withFaults({4, 9}));
    press(page(), Qt::Key_F1);
    press(page(), Qt::Key_Escape);
    EXPECT_EQ(exit.count(), 1);
    EXPECT_EQ(probe.visibleAtSignal, std::vector<bool>{false});
    EXPECT_FALSE(page().isVisible());
    page().hideCustom();
    EXPECT_FALSE(page().refreshTimer->isActive());
    // F1 had moved on to fault 9 before Escape. Showing fault 4 again proves that hiding resets
    // the position, since the data itself is unchanged.
    page().showFullScreenCustom();
    EXPECT_EQ(ui().erroreLabel->text(), text(4));
}

// On a visible page these keys would arm and confirm the clear and then leave. Hidden, they must
// emit nothing and must not start the time-out, and the fault label must keep the form's own
// caption because nothing has been drawn.
TEST_F(FaultList, AHiddenPageIgnoresKeysAndRefreshes)
{
    signalCounter counter(&page());
    page().slotSetData(withFaults({errSprayWarnLow}));
    for (int key : {Qt::Key_Up, Qt::Key_Return, Qt::Key_Return, Qt::Key_Escape, Qt::Key_F1, Qt::Key_Enter})
        press(page(), key);
    page().slotShowPage();
    EXPECT_TRUE(counter.emitted().isEmpty());
    EXPECT_FALSE(page().selectionTimer->isActive());
    EXPECT_EQ(ui().erroreLabel->text(), "ERRORE EV1");
    // Hidden with no fault at all: the refresh does not leave either.
    page().slotSetData(startupData(800));
    // On a visible page a refresh without any active fault leaves the list, so this is the case
    // where a late tick could send a second exit signal.
    page().slotShowPage();
    EXPECT_TRUE(counter.emitted().isEmpty());
}

// Sends keys straight to the page. Return goes on to the hub although the page acts on it when it
// comes through press(), so what the page keeps and what it reacts to are two separate things.
TEST_F(FaultList, KeysThePageTakesAndKeysThatGoOnToMainWindow)
{
    showWith(withFaults({7}));
    struct {
        int key;
        bool taken;
    } cases[] = {
        {Qt::Key_Enter, true}, {Qt::Key_Escape, true}, {Qt::Key_F4, true},  {Qt::Key_Up, true},
        {Qt::Key_Down, true},  {Qt::Key_Return, false}, {Qt::Key_Tab, false}, {Qt::Key_Space, false},
    };
    // Guards a difference from the engineering page: there Escape sent straight to the page leaves
    // it, here it is swallowed without effect.
    QSignalSpy exit(&page(), &schermataErrori::signalExitPage);
    for (const auto &c : cases) {
        hub_.received.clear();
        QTest::keyPress(&page(), static_cast<Qt::Key>(c.key));
        EXPECT_EQ(hub_.received.empty(), c.taken) << std::hex << c.key;
    }
    // Taking Escape does not act on it.
    EXPECT_TRUE(exit.isEmpty());
    EXPECT_TRUE(page().isVisible());
}

// Checks the form on a plain widget first, so that page code cannot have changed it, and then a
// newly built page for what its constructor adds.
TEST_F(FaultList, Form)
{
    QWidget bare;
    Ui_schermataErrori form;
    form.setupUi(&bare);
    EXPECT_EQ(bare.objectName(), "schermataErrori");
    EXPECT_EQ(bare.size(), QSize(272, 480));
    EXPECT_EQ(bare.windowTitle(), "Form");
    EXPECT_EQ(stackingOrder(&bare), (QStringList{"bckFrame", "objectFrame"}));
    // The look shared by the three plain captions. The comparison is by exact text, so the line
    // breaks and the blank line at the end count too.
    const char *S = "background-color: rgba(191, 64, 64, 0);\ncolor: rgb(252, 240, 216);\n\n";
    struct {
        QWidget *w;
        QRect geometry;
        const char *style;
    } cases[] = {
        {form.bckFrame, {0, 0, 272, 480}, "background-color: \"transparent\";\nborder-image: url(:/media/SchermataErrore_b.png);"},
        {form.objectFrame, {0, 0, 272, 480}, ""},
        {form.erroriRilevatiTitleLabel, {40, 66, 141, 17}, S},
        {form.ritorna_a_Lavoro_PushButton, {33, 377, 206, 35},
         "background-color: rgba(191, 64, 64, 0);\ncolor: \"red\";\nborder: 3px solid rgb(252, 240, 216);\nborder-image: url(:/media/backButton.png);"},
        {form.erroreLabel, {40, 93, 181, 21}, S},
        {form.workAroundErroreLabel, {40, 170, 191, 31}, S},
        {form.cancellaErroreButton, {32, 246, 207, 35},
         "background-color: rgba(191, 64, 64, 0);\ncolor: rgb(252, 240, 216);\nborder: 3px solid rgb(252, 240, 216);"},
        {form.cancellaErroreLabel, {40, 249, 141, 28}, "background-color: rgba(191, 64, 64, 0);\ncolor: rgb(252, 240, 216);"},
        {form.croceCancellaLabel, {197, 251, 25, 25}, "border-image: url(:/media/CroceCancella.png);"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.w->objectName().toStdString());
        EXPECT_EQ(c.w->geometry(), c.geometry);
        EXPECT_EQ(c.w->styleSheet(), c.style);
        // The two frames sit directly on the form's widget; the other widgets must be children of
        // objectFrame.
        if (c.w != form.bckFrame && c.w != form.objectFrame) {
            EXPECT_EQ(c.w->parent(), form.objectFrame);
        }
    }
    EXPECT_EQ(form.bckFrame->frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(form.objectFrame->frameShadow(), QFrame::Raised);
    // No button takes the focus: Tab and the page keys must reach MainWindow.
    EXPECT_EQ(form.cancellaErroreButton->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(form.ritorna_a_Lavoro_PushButton->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(form.erroreLabel->text(), "ERRORE EV1");
    EXPECT_EQ(form.cancellaErroreLabel->text(), "CANCELLA ERRORE");
    EXPECT_EQ(form.ritorna_a_Lavoro_PushButton->text(), "RITORNA ALLA SCHERMATA DI LAVORO");
    EXPECT_EQ(form.workAroundErroreLabel->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    const QFont back = form.ritorna_a_Lavoro_PushButton->font();
    EXPECT_EQ(back.pointSize(), 7);
    EXPECT_TRUE(back.bold());
    EXPECT_TRUE(back.kerning());
    EXPECT_EQ(form.cancellaErroreButton->font().family(), "Cabin");
    // The two captions are drawn in the application's family, as every text.
    EXPECT_EQ(form.erroreLabel->font().family(), "DIN Pro");
    EXPECT_EQ(form.cancellaErroreLabel->font().family(), "DIN Pro");

    // The page: hidden, translucent, the return button fitted in the font
    // of the return buttons.
    schermataErrori p(&hub_);
    EXPECT_FALSE(p.isVisible());
    EXPECT_TRUE(p.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(p.ui->ritorna_a_Lavoro_PushButton->font().family(), styles.fontBold15.family());
    // The button text gets a narrower limit than the 95 percent used for labels: 80 percent of the
    // button's width of 206, which is 164 pixels.
    EXPECT_LE(QFontMetrics(p.ui->ritorna_a_Lavoro_PushButton->font())
                  .boundingRect(p.ui->ritorna_a_Lavoro_PushButton->text())
                  .width(),
              static_cast<int>(206 * 0.8f));
    // The selection time-out fires once after the last key, while the refresh timer repeats and
    // must not run before the page is shown.
    EXPECT_TRUE(p.selectionTimer->isSingleShot());
    EXPECT_FALSE(p.refreshTimer->isActive());
}
