// The calibration result page on the terminal's /opt: the measured value,
// the entry of the desired flow rate in both unit systems, the recommended
// nozzle and leaving the page.
#include "pagestest.h"
#include "schermataTaraturaTerminata.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <vector>

using namespace pagestest;

namespace {

// The page on the terminal's sample nozzle tables.
class TaraturaTerminataSampleTables : public PageTest
{
protected:
    // From the freshly shown page: highlight the desired flow, start an
    // entry (1.0), press Up the given times.
    static void startEntry(schermataTaraturaTerminata &page, int ups)
    {
        // The first Up on a fresh page picks the desired flow and Return opens the entry at 1.0,
        // each further Up adding 0.1; 20 presses give 3.0. On a page that already has a highlight
        // the first Up would move to another button and Return would do something else.
        press(page, Qt::Key_Up);
        press(page, Qt::Key_Return);
        // With ups at 0 no key is pressed and the entry stays at 1.0.
        press(page, Qt::Key_Up, ups);
    }
};

// Inherits startEntry from the sample fixture but replaces the nozzle tables, so the expected
// diameters can be read off the rows written here.
class TaraturaTerminata : public TaraturaTerminataSampleTables
{
protected:
    void SetUp() override
    {
        // Run before the files are written, so that these tables take the place of the ones the
        // base set-up leaves in /opt.
        TaraturaTerminataSampleTables::SetUp();
        // Table A holds the selection value 1.20; its last row leaves a
        // gap up to 8.00. Table B would give other diameters.
        writeOptFile("1.csv", lines({"\"1.10;1.50\"", "\"0.50;2.00;0.80\"", "\"2.01;4.00;1.20\"",
                                     "\"4.01;6.00;1.50\"", "\"6.01;7.50;1.80\""}));
        // For the same flow rate each table has its own diameter: 3.00 l/m gives 1.2 in table A,
        // 0.9 in table B and 0.8 in table C. A lookup in the wrong table therefore shows in the
        // result.
        writeOptFile("2.csv", lines({"\"1.51;2.00\"", "\"0.50;2.00;0.70\"", "\"2.01;4.00;0.90\"",
                                     "\"4.01;6.00;1.10\"", "\"6.01;8.00;1.30\""}));
        writeOptFile("3.csv", lines({"\"2.01;3.00\"", "\"0.50;2.00;0.60\"", "\"2.01;4.00;0.80\"",
                                     "\"4.01;6.00;1.00\"", "\"6.01;8.00;1.20\""}));
    }

    // 1 desired flow, 2 calculator, 3 return, 0 none, -1 more than one.
    static int highlighted(schermataTaraturaTerminata &page)
    {
        // Goes through all three buttons instead of stopping at the first lit one, so that a
        // second highlight is found and reported as -1.
        int found = 0;
        const char *buttons[] = {"portataDesiderataPushButton", "calcolaPushButton", "ritornaPushButton"};
        for (int i = 0; i < 3; ++i) {
            const QString s = styleOf(&page, buttons[i]);
            if (s == page.styleButtonSelected) {
                if (found != 0)
                    return -1;
                found = i + 1;
            } else {
                // A button has to carry one of the two known styles; a third one fails here.
                // EXPECT is used because the ASSERT macros return without a value and cannot stand
                // in a function that returns int.
                EXPECT_EQ(s, page.styleButtonUnselected) << buttons[i];
            }
        }
        return found;
    }

    // The title, the value and the frame of the recommended nozzle must appear and vanish
    // together. If only one or two are visible, the check inside fails and the result is false.
    static bool nozzleShown(schermataTaraturaTerminata &page)
    {
        const int shown = (shownOn(&page, "ugelloConsigliatoTitleLabel") ? 1 : 0) +
                          (shownOn(&page, "ugelloConsigliatoValueLabel") ? 1 : 0) +
                          (shownOn(&page, "ugelloConsigliatoFrame") ? 1 : 0);
        EXPECT_TRUE(shown == 0 || shown == 3) << shown;
        return shown == 3;
    }

    // The start-up record with only the measured value changed. The value is in hundredths of l/m:
    // 1234 is drawn as 12.3 in SI.
    static tsData withCalValue(int calValue)
    {
        tsData d = startupData();
        d.calValue = calValue;
        return d;
    }
};

}  // namespace

// The first part checks a fresh showing without a measured value or an entry. The second part
// leaves a confirmed entry behind and shows the page again, which must bring it back to the same
// state.
TEST_F(TaraturaTerminata, ShowingResetsThePage)
{
    schermataTaraturaTerminata page(&hub);
    page.slotSetData(startupData());
    page.showFullScreenCustom();
    EXPECT_TRUE(page.isVisible());
    EXPECT_EQ(textOf(&page, "valoreRiscontratoValueLabel"), "---");
    EXPECT_EQ(textOf(&page, "portataDesiderataValueLabel"), text("it", 27));
    EXPECT_EQ(textOf(&page, "calcolaValueLabel"), text("it", 28));
    EXPECT_FALSE(nozzleShown(page));
    EXPECT_EQ(textOf(&page, "ugelloConsigliatoValueLabel"), "---");
    EXPECT_EQ(highlighted(page), 0);

    struct {
        const char *name;
        int id;
    } texts[] = {
        {"taraturaEseguitaTitleLabel", 30}, {"valoreRiscontratoLabel", 29}, {"inserisciCalcolaLabel", 31},
        {"portataDesiderataLabel", 34},     {"calcolaPortataDesiderataLabel", 32}, {"ugelloConsigliatoTitleLabel", 35},
        {"ritornaPushButton", 33},
    };
    for (const auto &t : texts)
        EXPECT_EQ(textOf(&page, t.name), text("it", t.id)) << t.name;
    EXPECT_EQ(textOf(&page, "portataDesiderataUnitLabel"), "l/m");
    EXPECT_EQ(textOf(&page, "calcolaPortataDesiderataUnitLabel"), "l/m");
    // The two entry buttons have no text of their own; their captions, units and values are
    // separate labels lying over them.
    EXPECT_EQ(textOf(&page, "portataDesiderataPushButton"), "");
    EXPECT_EQ(textOf(&page, "calcolaPushButton"), "");

    // A confirmed entry, its nozzle and a highlight do not survive a showing.
    startEntry(page, 20);
    // Confirms 3.0 l/m, which the second row of table A holds, so the nozzle is visible before the
    // page is hidden.
    press(page, Qt::Key_Return);
    ASSERT_TRUE(nozzleShown(page));
    page.hideCustom();
    page.showFullScreenCustom();
    EXPECT_FALSE(nozzleShown(page));
    // The stored flow rate is checked besides the label, since a value that was kept but not drawn
    // would come back at the next redraw.
    EXPECT_EQ(page.pageTsData.calPortataDesiderata, noDataValue);
    EXPECT_EQ(textOf(&page, "portataDesiderataValueLabel"), text("it", 27));
    EXPECT_EQ(highlighted(page), 0);
}

TEST_F(TaraturaTerminata, TheMeasuredValue)
{
    // A negative measured value means there is none and is drawn as dashes, whichever negative
    // number it is. Zero is a real measurement and is drawn as 0.0.
    struct {
        const char *system;
        int calValue;
        const char *shown;
        const char *unit;
    } cases[] = {
        {"SI", -10, "---", "l/m"}, {"SI", 1234, "12.3", "l/m"}, {"SI", 0, "0.0", "l/m"},
        {"US", 1234, "13.0", "qt/yd"}, {"US", -1, "---", "qt/yd"}, {"US", 1000, "10.6", "qt/yd"},
    };
    for (const auto &c : cases) {
        setUnits(c.system);
        schermataTaraturaTerminata page(&hub);
        page.slotSetData(withCalValue(c.calValue));
        page.showFullScreenCustom();
        EXPECT_EQ(textOf(&page, "valoreRiscontratoValueLabel"), c.shown) << c.system << " " << c.calValue;
        EXPECT_EQ(textOf(&page, "portataDesiderataUnitLabel"), c.unit) << c.system;
        EXPECT_EQ(textOf(&page, "calcolaPortataDesiderataUnitLabel"), c.unit) << c.system;
    }
}

TEST_F(TaraturaTerminata, AValueArrivingWhileShownIsDrawnByTheRefresh)
{
    schermataTaraturaTerminata page(&hub);
    page.slotSetData(startupData());
    page.showFullScreenCustom();
    ASSERT_EQ(textOf(&page, "valoreRiscontratoValueLabel"), "---");
    page.slotSetData(withCalValue(250));
    EXPECT_EQ(textOf(&page, "valoreRiscontratoValueLabel"), "---");  // no redraw of its own
    // No key is pressed after the new record, so the timer is the only thing left that can draw
    // it. The new value 250 then appears as 2.5.
    QSignalSpy ticks(page.refreshTimer, &QTimer::timeout);
    ASSERT_TRUE(ticks.wait(kLimitMs));
    EXPECT_EQ(textOf(&page, "valoreRiscontratoValueLabel"), "2.5");
}

// Up goes through the buttons as 1, 2, 3 and back to 1, and Down the other way. With nothing
// highlighted Down has no effect, so the second case stays at 0 until Up picks the first button;
// Down then wraps from 1 to 3.
TEST_F(TaraturaTerminata, HighlightMovesAmongTheThreeButtons)
{
    struct {
        std::vector<int> keys;
        std::vector<int> highlights;
    } cases[] = {
        {{Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, {1, 2, 3, 1}},
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, {0, 0, 1, 3, 2, 1}},
    };
    for (const auto &c : cases) {
        schermataTaraturaTerminata page(&hub);
        page.showFullScreenCustom();
        for (size_t i = 0; i < c.keys.size(); ++i) {
            press(page, c.keys[i]);
            EXPECT_EQ(page.selection, c.highlights[i]) << "key " << i;
            EXPECT_EQ(highlighted(page), c.highlights[i]) << "key " << i;
        }
    }
}

TEST_F(TaraturaTerminata, TheEntryInSIStaysWithinOneAndEight)
{
    schermataTaraturaTerminata page(&hub);
    page.showFullScreenCustom();
    press(page, Qt::Key_Up);
    press(page, Qt::Key_Return);
    // Starting an entry does not redraw.
    EXPECT_EQ(textOf(&page, "portataDesiderataValueLabel"), text("it", 27));
    // Enter only redraws; it is Return that confirms. The tests rely on this difference to look at
    // an entry without ending it.
    press(page, Qt::Key_Enter);
    EXPECT_EQ(textOf(&page, "portataDesiderataValueLabel"), "1.0");

    // Values are in hundredths and each press moves by 10. From 110, 69 presses of Up give exactly
    // 800, and three more change nothing. From 790, 69 presses of Down give 100, and two more
    // again change nothing.
    struct {
        int key;
        int times;
        int value;
        const char *shown;
    } steps[] = {
        {Qt::Key_Down, 1, 100, "1.0"}, {Qt::Key_Up, 1, 110, "1.1"},  {Qt::Key_Up, 69, 800, "8.0"},
        {Qt::Key_Up, 3, 800, "8.0"},   {Qt::Key_Down, 1, 790, "7.9"}, {Qt::Key_Down, 69, 100, "1.0"},
        {Qt::Key_Down, 2, 100, "1.0"},
    };
    for (const auto &s : steps) {
        press(page, s.key, s.times);
        EXPECT_EQ(page.calPortataEdit, s.value) << s.times << " x " << std::hex << s.key;
        // Up and Down do not redraw during an entry, so the label is brought up to date before it
        // is compared with the edited value.
        press(page, Qt::Key_Enter);  // redraw
        EXPECT_EQ(textOf(&page, "portataDesiderataValueLabel"), s.shown) << s.value;
    }
    // 70 presses of Up from the start reach 8.0.
    press(page, Qt::Key_Up, 70);
    // 100 plus 70 steps of 10 is exactly 800, so the upper limit is reached by the last press and
    // not by being cut off.
    EXPECT_EQ(page.calPortataEdit, 800);
}

TEST_F(TaraturaTerminata, TheEntryStepInUS)
{
    setUnits("US");
    // The entry is held in hundredths of the unit on display, here qt/yd, so both the step of 10
    // and the limits 100 and 800 are the same as in SI. A step that would pass a limit stops on
    // it: 107 less 10 is 97, which becomes 100.
    struct {
        int start;
        int key;
        std::vector<int> values;
    } cases[] = {
        // 0.1 qt/yd a step, within 1.0 and 8.0.
        {100, Qt::Key_Up, {110, 120, 130}},
        {780, Qt::Key_Up, {790, 800, 800}},
        {800, Qt::Key_Down, {790, 780, 770}},
        {107, Qt::Key_Down, {100, 100}},
        {111, Qt::Key_Down, {101, 100}},
        {100, Qt::Key_Down, {100}},
    };
    for (const auto &c : cases) {
        schermataTaraturaTerminata page(&hub);
        page.showFullScreenCustom();
        startEntry(page, 0);
        // Set directly because the keys, starting from 100, reach only multiples of 10. Starting
        // points such as 107 and 111 are needed to see a step cut short at the lower limit.
        page.calPortataEdit = c.start;
        for (size_t i = 0; i < c.values.size(); ++i) {
            press(page, c.key);
            EXPECT_EQ(page.calPortataEdit, c.values[i]) << "from " << c.start << " step " << i;
        }
    }

    // 70 presses of Up from 1.0 reach 8.0 in US too.
    schermataTaraturaTerminata page(&hub);
    page.showFullScreenCustom();
    startEntry(page, 70);
    EXPECT_EQ(page.calPortataEdit, 800);
}

// Follows one entry through its stages: drawn while editing, confirmed and stored in l/m, looked
// up in the nozzle table, redrawn in the unit on display, and started anew.
TEST_F(TaraturaTerminata, ConfirmingStoresSIAndShowsTheNozzle)
{
    // An entry of 3.0 qt/yd is 300 / 0.966236 = 310.5, stored as 310; drawn again it is 3.10 x
    // 0.966236 = 2.995, so the operator still reads 3.0. The nozzle is looked up with the l/m
    // value: 8.0 qt/yd is 8.28 l/m, beyond the last row of table A, and gives dashes.
    struct {
        const char *system;
        int ups;
        const char *entered;  // while entering
        int stored;           // SI hundredths
        const char *shown;    // after confirming
        const char *nozzle;   // mm in both systems
        const char *measured;
    } cases[] = {
        {"SI", 0, "1.0", 100, "1.0", "0.8", "1.8"},
        {"SI", 20, "3.0", 300, "3.0", "1.2", "1.8"},
        {"SI", 45, "5.5", 550, "5.5", "1.5", "1.8"},
        {"SI", 70, "8.0", 800, "8.0", "---", "1.8"},  // no row of the table holds 8.00
        // qt/yd to l/m: divided by 0.966236.
        {"US", 0, "1.0", 103, "1.0", "0.8", "1.9"},
        {"US", 20, "3.0", 310, "3.0", "1.2", "1.9"},
        {"US", 60, "7.0", 724, "7.0", "1.8", "1.9"},
        {"US", 70, "8.0", 828, "8.0", "---", "1.9"},
    };
    for (const auto &c : cases) {
        setUnits(c.system);
        schermataTaraturaTerminata page(&hub);
        page.slotSetData(withCalValue(176));  // a measured value in table B's range plays no part
        page.showFullScreenCustom();
        startEntry(page, c.ups);
        press(page, Qt::Key_Enter);
        EXPECT_EQ(textOf(&page, "portataDesiderataValueLabel"), c.entered) << c.system << " " << c.ups;
        // The recommendation must not appear while the value is still being entered, only once it
        // is confirmed.
        EXPECT_FALSE(nozzleShown(page));

        press(page, Qt::Key_Return);
        // The stored value is in l/m in both systems. Only the entry and the drawing use the unit
        // on display.
        EXPECT_EQ(page.pageTsData.calPortataDesiderata, c.stored) << c.system << " " << c.ups;
        EXPECT_EQ(page.editFlag, 0);
        // The nozzle box appears even when no row matches; it then shows dashes in place of a
        // diameter.
        EXPECT_TRUE(nozzleShown(page)) << c.system << " " << c.ups;
        EXPECT_EQ(textOf(&page, "ugelloConsigliatoValueLabel"), text("it", 36) + " " + c.nozzle)
            << c.system << " " << c.ups;
        // Confirming puts the placeholders back; the next redraw fills them.
        EXPECT_EQ(textOf(&page, "valoreRiscontratoValueLabel"), "---");
        press(page, Qt::Key_Enter);
        EXPECT_EQ(textOf(&page, "portataDesiderataValueLabel"), c.shown) << c.system << " " << c.ups;
        EXPECT_EQ(textOf(&page, "valoreRiscontratoValueLabel"), c.measured) << c.system;
        // Confirming leaves the highlight on the desired flow, which is why the next Return starts
        // another entry.
        EXPECT_EQ(highlighted(page), 1);

        // A new entry hides the nozzle again.
        press(page, Qt::Key_Return);
        EXPECT_FALSE(nozzleShown(page));
        EXPECT_EQ(textOf(&page, "ugelloConsigliatoValueLabel"), "---");
    }
}

// With the terminal's own nozzle tables: the nozzle recommended for a flow
// rate entered in qt/yd is that of the same flow rate in l/m.
TEST_F(TaraturaTerminataSampleTables, TheNozzleOfAFlowRateEnteredInEitherSystem)
{
    // The pairs are chosen so that a missing conversion shows: 6.0 qt/yd is 6.21 l/m and needs
    // nozzle 1.5, while looking up the bare number 6.0 would give the 1.2 of the SI line. At 8.0
    // both systems end in the same row.
    struct {
        const char *system;
        int ups;
        int stored;          // SI hundredths of l/m
        const char *nozzle;  // mm
    } cases[] = {
        {"SI", 30, 400, "1.0"},  {"US", 30, 414, "1.2"},  // 4.0 qt/yd is 4.14 l/m
        {"SI", 70, 800, "1.5"},  {"US", 70, 828, "1.5"},  // 8.0 qt/yd is 8.28 l/m
        {"SI", 50, 600, "1.2"},  {"US", 50, 621, "1.5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.system) + " " + std::to_string(c.ups));
        setUnits(c.system);
        schermataTaraturaTerminata page(&hub);
        page.showFullScreenCustom();
        startEntry(page, c.ups);
        press(page, Qt::Key_Return);
        EXPECT_EQ(page.pageTsData.calPortataDesiderata, c.stored);
        EXPECT_EQ(textOf(&page, "ugelloConsigliatoValueLabel"), text("it", 36) + " " + c.nozzle);
    }
}

// Every desired flow rate the page lets the operator enter, from 1.0 up to
// where Up changes it no more, in l/m and in qt/yd, finds a nozzle in the
// terminal's own tables.
TEST_F(TaraturaTerminataSampleTables, EveryFlowRateThePageTakesFindsANozzleInEitherSystem)
{
    // Bounds the loop in case Up never stops changing the value. A page with the expected limits
    // needs 72 rounds, the last one only to see that nothing changes any more.
    const int maxEntries = 1000;
    for (const char *system : {"SI", "US"}) {
        SCOPED_TRACE(system);
        setUnits(system);
        schermataTaraturaTerminata page(&hub);
        page.showFullScreenCustom();
        // One Up is enough for the whole loop, because the highlight stays on the desired flow.
        // Return then alternates between opening an entry and confirming it.
        press(page, Qt::Key_Up);
        const std::string noNozzle = (text("it", 36) + " ---").toStdString();
        std::vector<int> entered;
        // Each entry opens at 1.0 again, so the value wanted in round ups takes that many presses
        // of Up: round 0 tries 1.0 and round 20 tries 3.0.
        for (int ups = 0; ups <= maxEntries; ++ups) {
            press(page, Qt::Key_Return);
            // Return opens an entry in one press and confirms it in the next, so the test stops
            // here if the two ever get out of step.
            ASSERT_EQ(page.editFlag, 1);
            press(page, Qt::Key_Up, ups);
            // Round 70 reaches 800 and round 71 gives 800 again, which ends the loop. That last
            // entry is left open and is not counted.
            if (!entered.empty() && page.calPortataEdit == entered.back())
                break;
            entered.push_back(page.calPortataEdit);
            press(page, Qt::Key_Return);
            EXPECT_NE(textOf(&page, "ugelloConsigliatoValueLabel").toStdString(), noNozzle)
                << page.calPortataEdit << " stored as " << page.pageTsData.calPortataDesiderata;
        }
        // 1.0 to 8.0 in steps of 0.1.
        EXPECT_EQ(entered.size(), 71u);
        EXPECT_EQ(entered.front(), 100);
        EXPECT_EQ(entered.back(), 800);
    }
}

// A record that arrives while the page is shown brings a new measured value but must not touch the
// operator's confirmed flow rate, whether the record has none or carries a different one.
TEST_F(TaraturaTerminata, ANewRecordKeepsTheConfirmedFlowRate)
{
    schermataTaraturaTerminata page(&hub);
    page.slotSetData(withCalValue(300));
    page.showFullScreenCustom();
    startEntry(page, 20);
    press(page, Qt::Key_Return);
    ASSERT_EQ(page.pageTsData.calPortataDesiderata, 300);

    tsData next = withCalValue(420);
    next.calPortataDesiderata = noDataValue;  // as MainWindow keeps it
    page.slotSetData(next);
    EXPECT_EQ(page.pageTsData.calPortataDesiderata, 300);
    EXPECT_EQ(page.pageTsData.calValue, 420);
    // A real number this time, so the test also excludes a page that ignores only the no-data
    // value and would take over 640.
    next.calPortataDesiderata = 640;
    page.slotSetData(next);
    EXPECT_EQ(page.pageTsData.calPortataDesiderata, 300);
    press(page, Qt::Key_Enter);
    EXPECT_EQ(textOf(&page, "portataDesiderataValueLabel"), "3.0");
    EXPECT_EQ(textOf(&page, "valoreRiscontratoValueLabel"), "4.2");
    EXPECT_TRUE(nozzleShown(page));

    // Showing the page again clears it and hides the nozzle.
    page.hideCustom();
    // The record with 640 is delivered while the page is hidden. Showing the page then clears the
    // flow rate, so neither 640 nor the earlier 300 remains.
    page.slotSetData(next);
    page.showFullScreenCustom();
    EXPECT_EQ(page.pageTsData.calPortataDesiderata, noDataValue);
    EXPECT_EQ(textOf(&page, "portataDesiderataValueLabel"), text("it", 27));
    EXPECT_FALSE(nozzleShown(page));
}

TEST_F(TaraturaTerminata, LeavingThePage)
{
    // A null signal means the page must stay open: Return with nothing highlighted, and an entry
    // that is started and confirmed. In the second case the first Down is ignored, Up picks the
    // first button, and Down wraps to the return button.
    struct {
        std::vector<int> keys;
        const char *signal;
    } cases[] = {
        {{Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}, "calcolo"},
        {{Qt::Key_Down, Qt::Key_Up, Qt::Key_Down, Qt::Key_Return}, "exit"},
        {{Qt::Key_Escape}, "exit"},
        {{Qt::Key_Up, Qt::Key_Return, Qt::Key_Up, Qt::Key_Escape}, "exit"},  // during an entry
        {{Qt::Key_Return}, nullptr},
        {{Qt::Key_Up, Qt::Key_Return, Qt::Key_Return, Qt::Key_Enter}, nullptr},
    };
    for (const auto &c : cases) {
        schermataTaraturaTerminata page(&hub);
        QSignalSpy exit(&page, &schermataTaraturaTerminata::signalExitPage);
        QSignalSpy calcolo(&page, &schermataTaraturaTerminata::signalShowCalcoloPage);
        // Starts as true and is written only when a signal arrives. It ends false if the page had
        // hidden itself before signalling, and stays true in the cases without a signal.
        bool visibleAtSignal = true;
        // Both signals are watched in each case, as the page has to be hidden first whichever way
        // it is left.
        for (auto signal : {&schermataTaraturaTerminata::signalExitPage, &schermataTaraturaTerminata::signalShowCalcoloPage})
            QObject::connect(&page, signal, [&] { visibleAtSignal = page.isVisible(); });
        page.showFullScreenCustom();
        for (int key : c.keys)
            press(page, key);
        const std::string what = c.signal ? c.signal : "none";
        EXPECT_EQ(exit.count(), what == "exit" ? 1 : 0) << what;
        EXPECT_EQ(calcolo.count(), what == "calcolo" ? 1 : 0) << what;
        EXPECT_EQ(page.isVisible(), c.signal == nullptr) << what;
        EXPECT_EQ(visibleAtSignal, c.signal == nullptr) << what;
    }
}

TEST_F(TaraturaTerminata, EscapeDuringAnEntryLeavesNothingBehind)
{
    schermataTaraturaTerminata page(&hub);
    page.showFullScreenCustom();
    // Twelve steps bring the entry to 2.2, a value different from the opening 1.0. Escape then
    // leaves the page without confirming it.
    startEntry(page, 12);
    press(page, Qt::Key_Escape);
    ASSERT_FALSE(page.isVisible());
    // The page is shown again without any other key in between, so what is checked below is the
    // state that the abandoned entry and this showing leave together.
    page.showFullScreenCustom();
    EXPECT_EQ(page.selection, 0);
    EXPECT_EQ(page.editFlag, 0);
    EXPECT_EQ(highlighted(page), 0);
    EXPECT_EQ(textOf(&page, "portataDesiderataValueLabel"), text("it", 27));
    EXPECT_EQ(page.pageTsData.calPortataDesiderata, noDataValue);
}

// Two undrawn steps of the entry serve as the marker: the value is 120 while the label still reads
// 1.0, so a redraw caused by one of the listed keys would show as 1.2.
TEST_F(TaraturaTerminata, KeysThatChangeNothingDoNotRedraw)
{
    schermataTaraturaTerminata page(&hub);
    page.showFullScreenCustom();
    startEntry(page, 0);
    press(page, Qt::Key_Enter);
    ASSERT_EQ(textOf(&page, "portataDesiderataValueLabel"), "1.0");
    press(page, Qt::Key_Up, 2);  // no redraw during an entry
    EXPECT_EQ(textOf(&page, "portataDesiderataValueLabel"), "1.0");
    for (int key : {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8,
                    Qt::Key_Tab, Qt::Key_Home}) {
        press(page, key);
        EXPECT_EQ(textOf(&page, "portataDesiderataValueLabel"), "1.0") << std::hex << key;
        // The entry, the selection and the edit flag are checked after each key, because a key
        // could change them without the label showing it.
        EXPECT_EQ(page.calPortataEdit, 120) << std::hex << key;
        EXPECT_EQ(page.selection, 1) << std::hex << key;
        EXPECT_EQ(page.editFlag, 1) << std::hex << key;
    }
    EXPECT_TRUE(page.isVisible());
    // Left redraws without changing the entry. The 1.2 that appears proves that the two steps were
    // pending during the loop.
    press(page, Qt::Key_Left);
    EXPECT_EQ(textOf(&page, "portataDesiderataValueLabel"), "1.2");
}

// During an entry the button changes between its selected and unselected style at each refresh;
// once the entry is confirmed it stays selected.
TEST_F(TaraturaTerminata, TheDesiredFlowButtonBlinksDuringAnEntry)
{
    schermataTaraturaTerminata page(&hub);
    page.showFullScreenCustom();
    press(page, Qt::Key_Up);
    press(page, Qt::Key_Return);
    // Counted during the entry and compared after all the refreshes, to notice a redraw that adds
    // widgets instead of changing the existing ones.
    const int widgets = page.findChildren<QWidget *>().size();
    QSignalSpy ticks(page.refreshTimer, &QTimer::timeout);
    std::vector<QString> styles;
    while (styles.size() < 4) {
        // Each wait covers one tick, so the list holds the style after each refresh in turn. Two
        // equal neighbours would mean that a refresh passed without a change.
        ASSERT_TRUE(ticks.wait(kLimitMs));
        styles.push_back(styleOf(&page, "portataDesiderataPushButton"));
    }
    for (size_t i = 0; i < styles.size(); ++i) {
        EXPECT_TRUE(styles[i] == page.styleButtonSelected || styles[i] == page.styleButtonUnselected);
        if (i > 0) {
            EXPECT_NE(styles[i], styles[i - 1]) << "refresh " << i;
        }
    }
    // Confirmed, the highlight is steady again.
    press(page, Qt::Key_Return);
    styles.clear();
    // Three ticks are enough to tell the two states apart: a button still blinking would be
    // unselected in at least one of them.
    while (styles.size() < 3) {
        ASSERT_TRUE(ticks.wait(kLimitMs));
        styles.push_back(styleOf(&page, "portataDesiderataPushButton"));
    }
    for (const QString &s : styles)
        EXPECT_EQ(s, page.styleButtonSelected);
    // Redraws change the widgets in place.
    EXPECT_EQ(page.findChildren<QWidget *>().size(), widgets);
}

TEST_F(TaraturaTerminata, TheRefreshRunsFromTheStartAndTheHighlightStays)
{
    // The page is not shown in this first part. The timer is expected to be running all the same,
    // but a tick must leave the labels alone while the page is hidden.
    schermataTaraturaTerminata page(&hub);
    // Running while hidden, where its ticks draw nothing.
    EXPECT_TRUE(page.refreshTimer->isActive());
    EXPECT_EQ(page.refreshTimer->interval(), 200);
    page.slotSetData(withCalValue(990));
    const QString before = textOf(&page, "valoreRiscontratoValueLabel");
    QSignalSpy ticks(page.refreshTimer, &QTimer::timeout);
    ASSERT_TRUE(ticks.wait(kLimitMs));
    EXPECT_EQ(textOf(&page, "valoreRiscontratoValueLabel"), before);

    // The selection time-out leaves the highlight where it is.
    page.showFullScreenCustom();
    // Two presses move the highlight to the calculator button, so the test can tell a highlight
    // that stays at 2 from one that is cleared or put back to the first button.
    press(page, Qt::Key_Up);
    press(page, Qt::Key_Up);
    EXPECT_TRUE(page.selectionTimer->isActive());
    EXPECT_TRUE(page.selectionTimer->isSingleShot());
    EXPECT_EQ(page.selectionTimer->interval(), 5000);
    QSignalSpy expired(page.selectionTimer, &QTimer::timeout);
    // The limit must exceed the 5000 ms of the selection timer for this wait to succeed.
    ASSERT_TRUE(expired.wait(kLimitMs));
    // One more refresh is awaited after the time-out, so that a cleared highlight would have had
    // the chance to be drawn before it is checked. On the nozzle table page the same time-out does
    // clear the selection.
    ASSERT_TRUE(ticks.wait(kLimitMs));
    EXPECT_EQ(page.selection, 2);
    EXPECT_EQ(highlighted(page), 2);

    // Hiding stops the refresh.
    page.hideCustom();
    // After a showing and a hiding the timer is stopped, unlike before the first showing, when it
    // runs although the page is hidden.
    EXPECT_FALSE(page.refreshTimer->isActive());
}

TEST_F(TaraturaTerminata, AHiddenPageIgnoresKeys)
{
    schermataTaraturaTerminata page(&hub);
    QSignalSpy exit(&page, &schermataTaraturaTerminata::signalExitPage);
    QSignalSpy calcolo(&page, &schermataTaraturaTerminata::signalShowCalcoloPage);
    // On a visible page these keys would open an entry and then leave by Escape. The refresh timer
    // is left out of the checks because on this page it runs even before the first showing.
    for (int key : {Qt::Key_Up, Qt::Key_Return, Qt::Key_Up, Qt::Key_Escape, Qt::Key_Down})
        press(page, key);
    EXPECT_EQ(page.selection, 0);
    EXPECT_EQ(page.editFlag, 0);
    EXPECT_EQ(exit.count() + calcolo.count(), 0);
    EXPECT_FALSE(page.selectionTimer->isActive());
}

TEST_F(TaraturaTerminata, KeysThePageTakes)
{
    schermataTaraturaTerminata page(&hub);
    expectKeysThePageTakes(hub, page);
    EXPECT_EQ(page.selection, 0);
}

TEST_F(TaraturaTerminata, TheForm)
{
    schermataTaraturaTerminata page(&hub);
    // Each line gives object name, class, parent and geometry as x, y, width and height. Alignment
    // is left out here and checked below for the four value labels. The value label of the desired
    // flow at 172, 168 lies within its button at 33, 161 of 206 by 35.
    expectForm(&page, "schermataTaraturaTerminata", {
        {"bckFrame", "QFrame", "schermataTaraturaTerminata", {0, 0, 272, 480}},
        {"ugelloConsigliatoFrame", "QFrame", "schermataTaraturaTerminata", {37, 278, 199, 53}},
        {"objectFrame", "QFrame", "schermataTaraturaTerminata", {0, 0, 272, 480}},
        {"portataDesiderataLabel", "QLabel", "objectFrame", {38, 170, 101, 21}},
        {"portataDesiderataUnitLabel", "QLabel", "objectFrame", {147, 175, 21, 16}},
        {"taraturaEseguitaTitleLabel", "QLabel", "objectFrame", {40, 27, 141, 17}},
        {"portataDesiderataValueLabel", "QLabel", "objectFrame", {172, 168, 59, 20}},
        {"calcolaValueLabel", "QLabel", "objectFrame", {170, 208, 59, 20}},
        {"calcolaPortataDesiderataLabel", "QLabel", "objectFrame", {38, 206, 106, 26}},
        {"calcolaPortataDesiderataUnitLabel", "QLabel", "objectFrame", {147, 212, 21, 16}},
        {"valoreRiscontratoLabel", "QLabel", "objectFrame", {40, 50, 131, 30}},
        {"valoreRiscontratoValueLabel", "QLabel", "objectFrame", {172, 55, 59, 20}},
        {"ritornaPushButton", "QPushButton", "objectFrame", {33, 377, 206, 35}},
        {"portataDesiderataPushButton", "QPushButton", "objectFrame", {33, 161, 206, 35}},
        {"calcolaPushButton", "QPushButton", "objectFrame", {33, 201, 206, 35}},
        {"inserisciCalcolaLabel", "QLabel", "objectFrame", {40, 140, 141, 17}},
        {"ugelloConsigliatoTitleLabel", "QLabel", "objectFrame", {44, 278, 141, 17}},
        {"ugelloConsigliatoValueLabel", "QLabel", "objectFrame", {38, 299, 198, 34}},
    });
    EXPECT_EQ(styleOf(&page, "bckFrame"),
              "background-color: \"transparent\";\nborder-image: url(:/media/TaraturaEseguita.png);");
    EXPECT_EQ(styleOf(&page, "ugelloConsigliatoFrame"), "border-image: url(:/media/UgelloConsigliato_noBck.png);");
    EXPECT_EQ(styleOf(&page, "calcolaValueLabel"), "background-color: rgb(252, 240, 216);\ncolor: \"Red\";");
    EXPECT_EQ(styleOf(&page, "inserisciCalcolaLabel"),
              "background-color: rgba(191, 64, 64, 0);\ncolor: rgb(252, 240, 216);");
    for (const char *name : {"portataDesiderataValueLabel", "calcolaValueLabel", "valoreRiscontratoValueLabel",
                             "ugelloConsigliatoValueLabel"})
        EXPECT_EQ(child<QLabel>(&page, name)->alignment(), Qt::AlignCenter) << name;
    expectPlainButtons(&page, {"portataDesiderataPushButton", "calcolaPushButton", "ritornaPushButton"},
                       page.styleButtonUnselected);
    // The nozzle is hidden from the start.
    EXPECT_FALSE(nozzleShown(page));
}

TEST_F(TaraturaTerminata, FontsAndFitting)
{
    schermataTaraturaTerminata page(&hub);
    page.slotSetData(withCalValue(1234));
    page.showFullScreenCustom();
    startEntry(page, 20);
    // Confirming makes the nozzle label visible and puts the placeholders back in the value
    // labels, so the fonts are checked before any refresh has drawn the values again.
    press(page, Qt::Key_Return);
    expectFitted(&page, {
        // Right after confirming: the labels as the three drawing functions left them.
        {"ugelloConsigliatoValueLabel", &page.fontBold25, 0.95f},
        {"taraturaEseguitaTitleLabel", &page.font12, 0.95f},
        {"valoreRiscontratoLabel", &page.font23, 0.95f},
        {"inserisciCalcolaLabel", &page.font12, 0.95f},
        {"portataDesiderataLabel", &page.font23, 0.95f},
        {"portataDesiderataUnitLabel", &page.font13, 0.95f},
        {"calcolaPortataDesiderataLabel", &page.font23, 0.95f},
        {"calcolaValueLabel", &page.fontBold18, 0.95f},
        {"valoreRiscontratoValueLabel", &page.fontBold18, 0.8f},
        {"ritornaPushButton", &page.fontBold15, 0.8f},
    });
    // The refresh fits the value boxes with 0.8.
    press(page, Qt::Key_Enter);
    for (const char *name : {"valoreRiscontratoValueLabel", "portataDesiderataValueLabel", "calcolaValueLabel"})
        EXPECT_TRUE(fitted(child(&page, name), 0.8f)) << name;
    EXPECT_EQ(child(&page, "ugelloConsigliatoTitleLabel")->font().pointSize(), page.font12.pointSize());
}
