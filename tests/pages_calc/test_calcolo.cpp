// The flow-rate calculator page on the terminal's /opt: entry of the
// additive percentage, the four results per working depth in both unit
// systems, navigation among its items and leaving the page.
#include "pagestest.h"
#include "schermataCalcolo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace pagestest;

namespace {

// An index means the same depth in these three arrays and in calcResult, so one loop can compare
// the unit, the result and the text of a row. Index 2 is 7 cm in each of them.
const char *const kValueLabels[] = {"profondita3cmValueLabel", "profondita5cmValueLabel", "profondita7cmValueLabel",
                                    "profondita10cmValueLabel"};
const char *const kUnitLabels[] = {"profondita3cmUnitLabel", "profondita5cmUnitLabel", "profondita7cmUnitLabel",
                                   "profondita10cmUnitLabel"};
const char *const kCaptionLabels[] = {"profondita3cmLabel", "profondita5cmLabel", "profondita7cmLabel",
                                      "profondita10cmLabel"};
// The result block: the panel, its title and the twelve row labels.
const char *const kResultBlock[] = {
    "calcoloFrame",           "selezionaInBaseAllaProfTitleLabel",
    "profondita3cmLabel",     "profondita3cmUnitLabel",
    "profondita3cmValueLabel", "profondita5cmLabel",
    "profondita5cmUnitLabel", "profondita5cmValueLabel",
    "profondita7cmLabel",     "profondita7cmUnitLabel",
    "profondita7cmValueLabel", "profondita10cmLabel",
    "profondita10cmUnitLabel", "profondita10cmValueLabel",
};

// Adds the coefficient files to the base set-up, along with helpers that judge the page by its
// widgets' styles and visibility. The tests set these readings beside the page's own fields, so
// that a field that changed without its widget, or the reverse, is noticed.
class Calcolo : public PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        // Coefficient sets: factor 100, so that the results are flow
        // rates of a few l/m.
        writeOptFile("calc_si.csv", lines({"100", "0.8;3", "1.33;5", "1.87;7", "2.67;10"}));
        // The fields of this set are quoted, and the labels are expected without the quotes:
        // "1.0;1.2" has to give the coefficient 1.0 and the label "1.2 in".
        writeOptFile("calc_us.csv", lines({"\"100\"", "\"1.0;1.2\"", "\"2.0;2\"", "\"3.0;2.8\"", "\"4.0;3.9\""}));
    }

    // Which item shows the highlight: 1 percentage, 2 return to the
    // calibration result, 3 return to work, 0 none, -1 more than one.
    static int highlighted(schermataCalcolo &page)
    {
        // Styles are compared as whole strings. The percentage button has its own selected style,
        // while the two return buttons share another.
        const bool marks[] = {
            styleOf(&page, "inserisciAdditivoPushButton") == page.styleButtonSelected,
            styleOf(&page, "ritorna_a_Taratura_PushButton") == page.styleBackButtonSelected,
            styleOf(&page, "ritorna_a_Lavoro_PushButton") == page.styleBackButtonSelected,
        };
        int found = 0;
        for (int i = 0; i < 3; ++i) {
            if (marks[i]) {
                // A second match ends the search with -1, a value no test expects, so two
                // highlighted items cannot pass for one.
                if (found != 0)
                    return -1;
                // The position plus one gives the same numbering as the page's selection field,
                // which lets a test compare both with one expected value.
                found = i + 1;
            }
        }
        return found;
    }

    static bool resultBlockShown(schermataCalcolo &page)
    {
        int shown = 0;
        for (const char *name : kResultBlock)
            shown += shownOn(&page, name) ? 1 : 0;
        // The panel, its title and the rows have to appear and vanish together. A partial block,
        // say 13 of 14, fails the test here and also counts as not shown.
        EXPECT_TRUE(shown == 0 || shown == 14) << shown << " of the result block shown";
        return shown == 14;
    }

    // Enters a percentage in tenths from the freshly shown page and confirms it.
    static void enter(schermataCalcolo &page, int tenths)
    {
        // With nothing highlighted, Up goes to item 1. Called with another item highlighted, this
        // press would land elsewhere and the rest would not enter a percentage.
        press(page, Qt::Key_Up);      // the percentage item
        press(page, Qt::Key_Return);  // start at 0.0
        // Each press adds one tenth, so 25 presses give 2.5. The entry stops at 10.0, so more than
        // 100 tenths would have no further effect.
        press(page, Qt::Key_Up, tenths);
        // Confirming leaves the highlight on the percentage, so a further Return starts another
        // entry. Tests that go on to read the label texts press Enter first to force a redraw.
        press(page, Qt::Key_Return);  // confirm
    }
};

}  // namespace

TEST_F(Calcolo, ShowingResetsThePage)
{
    schermataCalcolo page(&hub);
    EXPECT_FALSE(page.isVisible());
    EXPECT_FALSE(page.refreshTimer->isActive());

    // The origin is set before the showing, which decides by it whether the return to the
    // calibration side is offered: hidden for 0, shown for 1.
    page.setFromPage(0);
    page.showFullScreenCustom();
    EXPECT_TRUE(page.isVisible());
    EXPECT_EQ(textOf(&page, "additivoValueLabel"), text("it", 27));
    EXPECT_FALSE(resultBlockShown(page));
    EXPECT_EQ(highlighted(page), 0);
    EXPECT_EQ(styleOf(&page, "inserisciAdditivoPushButton"), page.styleButtonUnselected);
    EXPECT_EQ(styleOf(&page, "ritorna_a_Lavoro_PushButton"), page.styleBackButtonUnselected);
    EXPECT_FALSE(shownOn(&page, "ritorna_a_Taratura_PushButton"));
    EXPECT_TRUE(shownOn(&page, "ritorna_a_Lavoro_PushButton"));
    EXPECT_TRUE(page.refreshTimer->isActive());
    // Five refreshes a second drive the blinking, and they also bring the labels up to date when
    // no key is pressed.
    EXPECT_EQ(page.refreshTimer->interval(), 200);
    EXPECT_FALSE(page.refreshTimer->isSingleShot());
    for (int r : page.calcResult)
        EXPECT_EQ(r, 0);

    // Results and a highlight from an earlier visit do not survive a showing.
    enter(page, 25);
    // Asserted so that the checks after the second showing mean something: there must be results
    // on the page before their disappearance can prove a reset.
    ASSERT_TRUE(resultBlockShown(page));
    page.hideCustom();
    EXPECT_FALSE(page.refreshTimer->isActive());
    // The second visit comes from the other origin, so the same page object also has to bring back
    // the return button it hid on the first visit.
    page.setFromPage(1);
    page.showFullScreenCustom();
    EXPECT_FALSE(resultBlockShown(page));
    EXPECT_EQ(textOf(&page, "additivoValueLabel"), text("it", 27));
    EXPECT_EQ(highlighted(page), 0);
    EXPECT_TRUE(shownOn(&page, "ritorna_a_Taratura_PushButton"));
    for (int r : page.calcResult)
        EXPECT_EQ(r, 0);
}

TEST_F(Calcolo, TextsInTheSelectedLanguage)
{
    // The return buttons keep the language of start-up; the labels follow
    // the language chosen since, at the next showing.
    setLanguage("de");
    // The page is built while German is chosen, which is why the return buttons are expected in
    // "de" on every pass below.
    schermataCalcolo page(&hub);
    // German is not the first language tried, so a button that followed the current language would
    // fail on the first pass, with "fr#41" in place of "de#41".
    for (const char *lang : {"fr", "pt", "sp", "en", "de", "it"}) {
        setLanguage(lang);
        page.setFromPage(1);
        page.showFullScreenCustom();
        EXPECT_EQ(textOf(&page, "calcolaPortataDesiderataTitleLabel"), text(lang, 37)) << lang;
        EXPECT_EQ(textOf(&page, "percentAdditivoLabel"), text(lang, 38)) << lang;
        EXPECT_EQ(textOf(&page, "additivoValueLabel"), text(lang, 27)) << lang;
        EXPECT_EQ(textOf(&page, "selezionaInBaseAllaProfTitleLabel"), text(lang, 39)) << lang;
        // The four depth captions share one text, id 40; the depth itself stands in the unit label
        // beside it.
        for (const char *caption : kCaptionLabels)
            EXPECT_EQ(textOf(&page, caption), text(lang, 40)) << lang << " " << caption;
        EXPECT_EQ(textOf(&page, "ritorna_a_Taratura_PushButton"), text("de", 41)) << lang;
        EXPECT_EQ(textOf(&page, "ritorna_a_Lavoro_PushButton"), text("de", 33)) << lang;
        // Hidden again so that the next pass begins with a real change from hidden to shown, which
        // is when the labels take the new language.
        page.hideCustom();
    }

    // A language that heads no column shows the first column.
    setLanguage("es");
    page.showFullScreenCustom();
    EXPECT_EQ(textOf(&page, "percentAdditivoLabel"), text("it", 38));
}

TEST_F(Calcolo, ResultsPerDepthInBothUnitSystems)
{
    // calcResult holds hundredths of a litre per metre. At 2.5 percent and 7 cm, 100 x 1.87 x 2.5
    // gives 467.5 hundredths, cut to 467, and 4.67 is shown as 4.7. In the US case the stored 250
    // still means 2.50 l/m; it becomes about 2.42 qt/yd only in the label, shown as 2.4.
    struct {
        const char *system;
        const char *units[4];
        int results[4];
        const char *shown[4];
    } cases[] = {
        // 100 x coefficient x 2.5 / 100, truncated; shown to the 0.10 step.
        {"SI", {"3 cm", "5 cm", "7 cm", "10 cm"}, {200, 332, 467, 667}, {"2.0 l/m", "3.3 l/m", "4.7 l/m", "6.7 l/m"}},
        // The US set, its results taken as SI and converted for display.
        {"US",
         {"1.2 in", "2 in", "2.8 in", "3.9 in"},
         {250, 500, 750, 1000},
         {"2.4 qt/yd", "4.8 qt/yd", "7.3 qt/yd", "9.7 qt/yd"}},
    };
    for (const auto &c : cases) {
        setUnits(c.system);
        schermataCalcolo page(&hub);
        page.setFromPage(0);
        page.showFullScreenCustom();
        // The showing already fills the depth labels while the result block is hidden; their text
        // can be read all the same, since textOf does not ask for visibility.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(textOf(&page, kUnitLabels[k]), c.units[k]) << c.system << " " << k;

        enter(page, 25);
        EXPECT_TRUE(resultBlockShown(page)) << c.system;
        press(page, Qt::Key_Enter);  // redraw
        EXPECT_EQ(textOf(&page, "additivoValueLabel"), "2.5") << c.system;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(page.calcResult[k], c.results[k]) << c.system << " " << k;
            EXPECT_EQ(textOf(&page, kValueLabels[k]), c.shown[k]) << c.system << " " << k;
        }
    }
}

TEST_F(Calcolo, TheUnitSystemIsReadAtEveryShowing)
{
    // One page object lives through the change of units, so the new labels can only come from the
    // second showing and not from construction.
    schermataCalcolo page(&hub);
    page.showFullScreenCustom();
    EXPECT_EQ(textOf(&page, kUnitLabels[0]), "3 cm");
    setUnits("US");
    page.hideCustom();
    page.showFullScreenCustom();
    EXPECT_EQ(textOf(&page, kUnitLabels[0]), "1.2 in");
    enter(page, 10);
    press(page, Qt::Key_Enter);
    // At 1.0 percent the US coefficient 1.0 gives 100, where the SI coefficient 0.8 would give 80.
    // The label converts 1.00 l/m to about 0.97 qt/yd and shows 1.0.
    EXPECT_EQ(page.calcResult[0], 100);  // the US set
    EXPECT_EQ(textOf(&page, kValueLabels[0]), "1.0 qt/yd");
}

TEST_F(Calcolo, ThePercentageStaysWithinZeroAndTen)
{
    schermataCalcolo page(&hub);
    page.showFullScreenCustom();
    press(page, Qt::Key_Up);
    press(page, Qt::Key_Return);
    // Starting an entry does not redraw; the next redraw shows 0.0.
    EXPECT_EQ(textOf(&page, "additivoValueLabel"), text("it", 27));
    press(page, Qt::Key_Enter);
    EXPECT_EQ(textOf(&page, "additivoValueLabel"), "0.0");

    // The steps belong to one entry, each starting from the value the step before left. Presses
    // beyond a limit are not stored up: after five extra Up at 10.0, a single Down gives 9.9 at
    // once. In the same way 98 Down lead from 9.9 to 0.1, and three more stop at 0.0.
    struct {
        int key;
        int times;
        const char *shown;
    } steps[] = {
        {Qt::Key_Down, 1, "0.0"},   {Qt::Key_Up, 1, "0.1"},    {Qt::Key_Up, 99, "10.0"},
        {Qt::Key_Up, 5, "10.0"},    {Qt::Key_Down, 1, "9.9"},  {Qt::Key_Down, 98, "0.1"},
        {Qt::Key_Down, 3, "0.0"},   {Qt::Key_Up, 100, "10.0"}, {Qt::Key_Down, 100, "0.0"},
    };
    for (const auto &s : steps) {
        press(page, s.key, s.times);
        press(page, Qt::Key_Enter);  // redraw
        EXPECT_EQ(textOf(&page, "additivoValueLabel"), s.shown) << s.times << " x " << std::hex << s.key;
    }

    // Confirming 0.0 shows four results of 0.0 with the unit.
    press(page, Qt::Key_Return);
    press(page, Qt::Key_Enter);
    EXPECT_TRUE(resultBlockShown(page));
    for (const char *value : kValueLabels)
        EXPECT_EQ(textOf(&page, value), "0.0 l/m") << value;
}

// The label and style checks hold only if the refresh timer does not tick between the presses,
// since a tick would redraw the page just as a key does.
TEST_F(Calcolo, KeysThatChangeNothingDoNotRedraw)
{
    schermataCalcolo page(&hub);
    page.showFullScreenCustom();
    press(page, Qt::Key_Up);
    press(page, Qt::Key_Return);
    press(page, Qt::Key_Enter);
    ASSERT_EQ(textOf(&page, "additivoValueLabel"), "0.0");
    // During an entry the button blinks, so it may be in either phase here. The phase is noted
    // rather than assumed, and a redraw by one of the keys below would show as a change of it.
    const bool selected = styleOf(&page, "inserisciAdditivoPushButton") == page.styleButtonSelected;

    // Up during an entry changes the value without a redraw ...
    press(page, Qt::Key_Up, 3);
    EXPECT_EQ(textOf(&page, "additivoValueLabel"), "0.0");
    // ... and these keys neither act nor redraw.
    QSignalSpy tabella(&page, &schermataCalcolo::signalShowTabellaPage);
    // Return, Escape and F2 are missing from this list because they act on the page, and F9
    // because it redraws.
    for (int key : {Qt::Key_F1, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8, Qt::Key_Tab,
                    Qt::Key_Home}) {
        press(page, key);
        EXPECT_EQ(textOf(&page, "additivoValueLabel"), "0.0") << std::hex << key;
        EXPECT_EQ(styleOf(&page, "inserisciAdditivoPushButton") == page.styleButtonSelected, selected)
            << std::hex << key;
    }
    // The three Up presses were counted although the label still reads 0.0, and none of the keys
    // in the loop altered the value or ended the entry.
    EXPECT_EQ(page.additivoValue, 3);
    EXPECT_EQ(page.editFlag, 1);
    EXPECT_EQ(tabella.count(), 0);
    EXPECT_TRUE(page.isVisible());

    // Any other key redraws.
    for (int key : {Qt::Key_Enter, Qt::Key_Left, Qt::Key_F9}) {
        // Up makes the value differ from the label first, as a redraw could not be seen otherwise.
        // The value goes from 3 to 4, 5 and 6, so the labels read 0.4, 0.5 and 0.6; the "0.%1"
        // pattern holds only below ten tenths.
        press(page, Qt::Key_Up);
        press(page, key);
        EXPECT_EQ(textOf(&page, "additivoValueLabel"), QString("0.%1").arg(page.additivoValue)) << std::hex << key;
    }
}

TEST_F(Calcolo, HighlightMovesAmongTheShownItems)
{
    // highlights[i] is the item expected after keys[i], so both lists need the same length. Up
    // runs 1, 2, 3 and back to 1, Down runs the other way, and from origin 0 item 2 is left out in
    // both directions. Down with nothing highlighted stays at 0; only Up starts the round.
    struct {
        int fromPage;
        std::vector<int> keys;
        std::vector<int> highlights;
    } cases[] = {
        // From the work screen the return to the calibration side is skipped.
        {0, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, {1, 3, 1, 3}},
        {0, {Qt::Key_Down, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, {0, 1, 3, 1, 3}},
        // From the calibration side all three.
        {1, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, {1, 2, 3, 1}},
        {1, {Qt::Key_Down, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, {0, 1, 3, 2, 1}},
    };
    for (const auto &c : cases) {
        schermataCalcolo page(&hub);
        page.setFromPage(c.fromPage);
        page.showFullScreenCustom();
        for (size_t i = 0; i < c.keys.size(); ++i) {
            press(page, c.keys[i]);
            // The field and the styles are checked separately, because the selection could move
            // without the buttons being redrawn, or a former highlight could stay lit beside the
            // new one.
            EXPECT_EQ(page.selection, c.highlights[i]) << "from " << c.fromPage << " key " << i;
            EXPECT_EQ(highlighted(page), c.highlights[i]) << "from " << c.fromPage << " key " << i;
            // The button has to keep its visibility through every move, not only right after the
            // showing.
            EXPECT_EQ(shownOn(&page, "ritorna_a_Taratura_PushButton"), c.fromPage != 0);
            EXPECT_TRUE(shownOn(&page, "ritorna_a_Lavoro_PushButton"));
        }
        page.hideCustom();
    }
}

TEST_F(Calcolo, LeavingThePage)
{
    // The number of Up presses depends on the origin: the return to work is the third item from
    // origin 1 but the second from origin 0, where the calibration item is skipped. F3 highlights
    // nothing, so the Return after it still finds no item to act on.
    struct {
        int fromPage;
        std::vector<int> keys;
        const char *signal;  // the one signal expected, or nullptr
        bool visibleAfter;
    } cases[] = {
        {1, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}, "calibration", false},
        {1, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}, "work", false},
        {0, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}, "work", false},
        {0, {Qt::Key_Escape}, "exit", false},
        {1, {Qt::Key_Up, Qt::Key_Return, Qt::Key_Up, Qt::Key_Escape}, "exit", false},  // during an entry
        // F2 asks for the nozzle table; MainWindow hides the page.
        {0, {Qt::Key_F2}, "tabella", true},
        {1, {Qt::Key_Up, Qt::Key_Return, Qt::Key_F2}, "tabella", true},
        // Return with nothing highlighted does nothing (the key that opened the page).
        {1, {Qt::Key_Return}, nullptr, true},
        {0, {Qt::Key_F3, Qt::Key_Return}, nullptr, true},
    };
    for (const auto &c : cases) {
        schermataCalcolo page(&hub);
        // All four signals are watched in every case, so a signal sent in addition to the expected
        // one, or sent twice, fails as well.
        QSignalSpy calibration(&page, &schermataCalcolo::signalGoToCalibrationPage);
        QSignalSpy work(&page, &schermataCalcolo::signalGoToWorkPage);
        QSignalSpy exit(&page, &schermataCalcolo::signalExitPage);
        QSignalSpy tabella(&page, &schermataCalcolo::signalShowTabellaPage);
        // The page is already hidden when its signal arrives.
        bool visibleAtSignal = true;
        // A lambda connected without a context object runs directly inside the emit, so it records
        // the visibility at that very moment. The flag starts as true, so a signal that never came
        // also fails the check at the end.
        QObject::connect(&page, &schermataCalcolo::signalExitPage, [&] { visibleAtSignal = page.isVisible(); });
        QObject::connect(&page, &schermataCalcolo::signalGoToWorkPage, [&] { visibleAtSignal = page.isVisible(); });
        QObject::connect(&page, &schermataCalcolo::signalGoToCalibrationPage,
                         [&] { visibleAtSignal = page.isVisible(); });
        page.setFromPage(c.fromPage);
        page.showFullScreenCustom();
        for (int key : c.keys)
            press(page, key);
        // A null name becomes "none", which matches no signal, so all four counts are then
        // expected to be 0.
        const std::string what = c.signal ? c.signal : "none";
        EXPECT_EQ(calibration.count(), what == "calibration" ? 1 : 0) << what;
        EXPECT_EQ(work.count(), what == "work" ? 1 : 0) << what;
        EXPECT_EQ(exit.count(), what == "exit" ? 1 : 0) << what;
        EXPECT_EQ(tabella.count(), what == "tabella" ? 1 : 0) << what;
        EXPECT_EQ(page.isVisible(), c.visibleAfter) << what;
        // Looked at only where the page leaves by itself. F2 keeps it visible, and its signal has
        // no lambda that would set the flag.
        if (!c.visibleAfter) {
            EXPECT_FALSE(visibleAtSignal) << what;
        }
    }
}

TEST_F(Calcolo, EscapeDuringAnEntryLeavesNothingBehind)
{
    schermataCalcolo page(&hub);
    page.setFromPage(1);
    page.showFullScreenCustom();
    // A finished entry of 4.0 comes first, so there are results on the page, and then a second one
    // is broken off at 0.7. Neither the results nor the unfinished value may be there at the next
    // showing.
    enter(page, 40);
    press(page, Qt::Key_Return);  // a new entry
    press(page, Qt::Key_Up, 7);
    press(page, Qt::Key_Escape);
    ASSERT_FALSE(page.isVisible());

    page.showFullScreenCustom();
    // The fields are checked as well as the widgets: with a leftover editFlag the next Up would
    // change the percentage instead of moving the highlight.
    EXPECT_EQ(page.selection, 0);
    EXPECT_EQ(page.editFlag, 0);
    EXPECT_EQ(textOf(&page, "additivoValueLabel"), text("it", 27));
    EXPECT_FALSE(resultBlockShown(page));
    EXPECT_EQ(highlighted(page), 0);
}

TEST_F(Calcolo, AHiddenPageIgnoresKeys)
{
    // The page has not been shown at all here, so this covers its state straight after
    // construction.
    schermataCalcolo page(&hub);
    QSignalSpy exit(&page, &schermataCalcolo::signalExitPage);
    QSignalSpy tabella(&page, &schermataCalcolo::signalShowTabellaPage);
    for (int key : {Qt::Key_Up, Qt::Key_Return, Qt::Key_Escape, Qt::Key_F2, Qt::Key_Down, Qt::Key_Enter})
        press(page, key);
    EXPECT_EQ(page.selection, 0);
    EXPECT_EQ(page.editFlag, 0);
    EXPECT_EQ(exit.count() + tabella.count(), 0);
    // Keys start the selection time-out on a shown page, so a running timer would reveal a key
    // that got through even if the selection had stayed at 0.
    EXPECT_FALSE(page.selectionTimer->isActive());
    EXPECT_FALSE(page.refreshTimer->isActive());

    // Also after it has been shown and hidden again.
    page.showFullScreenCustom();
    page.hideCustom();
    press(page, Qt::Key_Up);
    EXPECT_EQ(page.selection, 0);
    EXPECT_FALSE(page.refreshTimer->isActive());
}

TEST_F(Calcolo, TheSelectionTimeOutEndsAnEntryWithoutComputing)
{
    schermataCalcolo page(&hub);
    page.setFromPage(1);
    page.showFullScreenCustom();
    // An entry is opened and brought to 0.3 but never confirmed, so any result found later could
    // only come from the time-out.
    press(page, Qt::Key_Up);
    press(page, Qt::Key_Return);
    press(page, Qt::Key_Up, 3);
    QElapsedTimer sinceLastKey;
    sinceLastKey.start();
    EXPECT_TRUE(page.selectionTimer->isSingleShot());
    EXPECT_EQ(page.selectionTimer->interval(), 5000);

    // The wait runs the event loop, and by the time it returns the page's own handling of the
    // time-out is done, so the fields can be read at once.
    QSignalSpy expired(page.selectionTimer, &QTimer::timeout);
    ASSERT_TRUE(expired.wait(kLimitMs));
    // The clock was started just after the last key had started the timer, so it can read slightly
    // less than 5000 ms; the bound leaves room for that.
    EXPECT_GE(sinceLastKey.elapsed(), 4999);
    EXPECT_EQ(page.selection, 0);
    EXPECT_EQ(page.editFlag, 0);
    // The fields are reset by the time-out, but the styles follow with a redraw, so one more
    // refresh is awaited before the highlight is read.
    QSignalSpy ticks(page.refreshTimer, &QTimer::timeout);
    ASSERT_TRUE(ticks.wait(kLimitMs));
    // The entered value stays shown, nothing is computed, nothing is highlighted.
    EXPECT_EQ(textOf(&page, "additivoValueLabel"), "0.3");
    EXPECT_FALSE(resultBlockShown(page));
    EXPECT_EQ(highlighted(page), 0);
    for (int r : page.calcResult)
        EXPECT_EQ(r, 0);

    // The next entry starts from 0 again.
    press(page, Qt::Key_Up);
    EXPECT_EQ(highlighted(page), 1);
    press(page, Qt::Key_Return);
    // Without this redraw the label would go on showing 0.3, and the test could not tell whether
    // the new entry began at zero.
    press(page, Qt::Key_Enter);
    EXPECT_EQ(textOf(&page, "additivoValueLabel"), "0.0");

    // The time-out also drops a plain highlight; hiding the page does not stop it.
    press(page, Qt::Key_Return);
    // The Return before this confirmed the entry, so Down moves the highlight again instead of
    // lowering the value. From origin 1 it leads from item 1 backwards to item 3.
    press(page, Qt::Key_Down);
    ASSERT_EQ(page.selection, 3);
    page.hideCustom();
    EXPECT_TRUE(page.selectionTimer->isActive());
    // The same spy serves again, as each wait looks for a new time-out. The page is hidden by now,
    // and the selection still has to return to 0.
    ASSERT_TRUE(expired.wait(kLimitMs));
    EXPECT_EQ(page.selection, 0);
}

TEST_F(Calcolo, ThePercentageButtonBlinksDuringAnEntry)
{
    schermataCalcolo page(&hub);
    page.showFullScreenCustom();
    press(page, Qt::Key_Up);
    // Counted before the redraws begin; a redraw that created labels or buttons instead of
    // changing them would raise the number compared at the end.
    const int widgets = page.findChildren<QWidget *>().size();
    QSignalSpy ticks(page.refreshTimer, &QTimer::timeout);
    std::vector<QString> styles;
    while (styles.size() < 3) {
        // The wait returns after the page's own slot for this tick has run, so the style read next
        // belongs to this refresh.
        ASSERT_TRUE(ticks.wait(kLimitMs));
        styles.push_back(styleOf(&page, "inserisciAdditivoPushButton"));
    }
    for (const QString &s : styles)
        EXPECT_EQ(s, page.styleButtonSelected);  // highlighted, steady

    press(page, Qt::Key_Return);
    styles.clear();
    // Four refreshes take about 0.8 s, well within the 5 s after which the selection time-out
    // would end the entry and with it the blinking.
    while (styles.size() < 4) {
        ASSERT_TRUE(ticks.wait(kLimitMs));
        styles.push_back(styleOf(&page, "inserisciAdditivoPushButton"));
    }
    for (size_t i = 0; i < styles.size(); ++i) {
        // The first phase is left open, since it does not matter whether the blinking begins lit
        // or unlit; what counts is that each refresh swaps the two styles.
        EXPECT_TRUE(styles[i] == page.styleButtonSelected || styles[i] == page.styleButtonUnselected);
        if (i > 0) {
            EXPECT_NE(styles[i], styles[i - 1]) << "refresh " << i;
        }
    }
    // Redraws change the widgets in place.
    EXPECT_EQ(page.findChildren<QWidget *>().size(), widgets);
}

TEST_F(Calcolo, KeysThePageTakes)
{
    schermataCalcolo page(&hub);
    // The page is a child of the hub, so a key that its keyPressEvent does not accept propagates
    // there, and the helper tells the two outcomes apart by what the hub received.
    expectKeysThePageTakes(hub, page);
    // Taken keys act only through sendKeyEvent.
    EXPECT_EQ(page.selection, 0);
}

TEST_F(Calcolo, TheForm)
{
    // The page is not shown in this test, so the checks see what construction leaves. That is why
    // the return buttons are expected with styleButtonUnselected here, but with
    // styleBackButtonUnselected once a showing has taken place.
    schermataCalcolo page(&hub);
    // No entry gives an alignment, so expectForm skips that check for all of them; selected labels
    // are checked for it one by one further down.
    expectForm(&page, "schermataCalcolo", {
        {"bckFrame", "QFrame", "schermataCalcolo", {0, 0, 272, 480}},
        {"calcoloFrame", "QFrame", "schermataCalcolo", {33, 131, 208, 191}},
        {"objectFrame", "QFrame", "schermataCalcolo", {0, 0, 272, 480}},
        {"profondita3cmLabel", "QLabel", "objectFrame", {40, 160, 67, 21}},
        {"profondita3cmUnitLabel", "QLabel", "objectFrame", {107, 160, 31, 21}},
        {"calcolaPortataDesiderataTitleLabel", "QLabel", "objectFrame", {40, 59, 141, 17}},
        {"profondita3cmValueLabel", "QLabel", "objectFrame", {142, 160, 88, 21}},
        {"percentAdditivoLabel", "QLabel", "objectFrame", {40, 82, 99, 30}},
        {"additivoValueLabel", "QLabel", "objectFrame", {172, 86, 59, 20}},
        {"ritorna_a_Lavoro_PushButton", "QPushButton", "objectFrame", {33, 377, 206, 35}},
        {"inserisciAdditivoPushButton", "QPushButton", "objectFrame", {33, 79, 206, 35}},
        {"selezionaInBaseAllaProfTitleLabel", "QLabel", "objectFrame", {40, 132, 146, 17}},
        {"ritorna_a_Taratura_PushButton", "QPushButton", "objectFrame", {32, 338, 206, 35}},
        {"profondita5cmLabel", "QLabel", "objectFrame", {40, 205, 67, 21}},
        {"profondita7cmLabel", "QLabel", "objectFrame", {40, 249, 67, 21}},
        {"profondita10cmLabel", "QLabel", "objectFrame", {40, 294, 67, 21}},
        {"profondita5cmUnitLabel", "QLabel", "objectFrame", {107, 205, 31, 21}},
        {"profondita7cmUnitLabel", "QLabel", "objectFrame", {107, 249, 31, 21}},
        {"profondita10cmUnitLabel", "QLabel", "objectFrame", {107, 294, 31, 21}},
        {"profondita5cmValueLabel", "QLabel", "objectFrame", {142, 204, 88, 21}},
        {"profondita7cmValueLabel", "QLabel", "objectFrame", {142, 249, 88, 21}},
        {"profondita10cmValueLabel", "QLabel", "objectFrame", {142, 294, 88, 21}},
        {"tabellaLabel", "QLabel", "objectFrame", {162, 10, 23, 24}},
    });

    // Style sheets are compared character by character, so a changed space, quote or line break
    // fails here even if the look stays the same.
    EXPECT_EQ(styleOf(&page, "bckFrame"),
              "background-color: \"transparent\";\nborder-image: url(:/media/schermataDiCalcolo_no_Button.png);");
    EXPECT_EQ(styleOf(&page, "calcoloFrame"), "border-image: url(:/media/schermataCalcolo_Risultati_noBck.png);");
    EXPECT_EQ(styleOf(&page, "tabellaLabel"), "border-image: url(:/media/iconaTabella.png);");
    EXPECT_EQ(styleOf(&page, "percentAdditivoLabel"),
              "background-color: rgba(191, 64, 64, 0);\ncolor: rgb(252, 240, 216);");
    EXPECT_EQ(styleOf(&page, "additivoValueLabel"), "background-color: rgb(252, 240, 216);\ncolor: \"Red\";");
    EXPECT_EQ(child<QLabel>(&page, "additivoValueLabel")->alignment(), Qt::AlignCenter);
    EXPECT_EQ(child<QLabel>(&page, "profondita7cmValueLabel")->alignment(), Qt::AlignCenter);
    EXPECT_EQ(child<QLabel>(&page, "profondita10cmUnitLabel")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(child<QLabel>(&page, "profondita10cmUnitLabel")->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(child<QLabel>(&page, "percentAdditivoLabel")->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(child<QFrame>(&page, "objectFrame")->frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(child<QFrame>(&page, "calcoloFrame")->frameShadow(), QFrame::Raised);
    // The run-time styles replace the form's button styles.
    expectPlainButtons(&page, {"inserisciAdditivoPushButton", "ritorna_a_Taratura_PushButton", "ritorna_a_Lavoro_PushButton"},
                       page.styleButtonUnselected);
}

TEST_F(Calcolo, FontsAndFitting)
{
    schermataCalcolo page(&hub);
    // Origin 1 shows both return buttons, so the two are fitted under the same conditions.
    page.setFromPage(1);
    page.showFullScreenCustom();
    // The value labels need results to show, and the redraw after this puts "2.5" in place of the
    // prompt text, so the fit is judged on the texts of a finished calculation.
    enter(page, 25);
    press(page, Qt::Key_Enter);

    // The ratio leaves a margin at the sides only; the full height may be used. The percentage
    // label is 59 wide in the form, which at 0.8 leaves 47 for its text, and the 141 of the title
    // at 0.95 leave 133.
    expectFitted(&page, {
        {"calcolaPortataDesiderataTitleLabel", &page.font12, 0.95f},
        {"percentAdditivoLabel", &page.font23, 0.95f},
        {"additivoValueLabel", &page.fontBold18, 0.8f},
        {"selezionaInBaseAllaProfTitleLabel", &page.font12, 0.95f},
        {"profondita3cmLabel", &page.font23, 0.95f},
        {"profondita10cmLabel", &page.font23, 0.95f},
        {"profondita3cmUnitLabel", &page.font13, 0.95f},
        {"profondita7cmUnitLabel", &page.font13, 0.95f},
        {"profondita3cmValueLabel", &page.fontBold25, 0.8f},
        {"profondita10cmValueLabel", &page.fontBold25, 0.8f},
        {"ritorna_a_Taratura_PushButton", &page.fontBold15, 0.8f},
        {"ritorna_a_Lavoro_PushButton", &page.fontBold15, 0.8f},
    });
    // The check above compares a widget's family with that of the page's font, which would also
    // succeed if both were empty.
    EXPECT_FALSE(page.fontBold18.family().isEmpty());
}
