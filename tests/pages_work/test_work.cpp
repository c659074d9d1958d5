// The work screen on its own: keys as MainWindow offers them, the implement
// state pushed as MainWindow pushes it, and what the operator sees.
#include "schermataDiLavoro.h"
#include "ui_schermataDiLavoro.h"
#include "worktest.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace worktest;

namespace {

// Drives the work page through keys, mouse clicks, timers and pushed records, then reads back
// label texts, style sheets, timer states and emitted signals. The usual rhythm is to show the
// page with a record, send keys, wait for a refresh tick where the result is drawn by the periodic
// redraw, and compare with a table of cases. The page keeps its data set between showings, so
// cases that depend on it drop the page first and the next access builds a new one. The helpers
// here turn a run of refreshes, or the styles of several frames, into values a test can compare.
class WorkScreen : public pageFixture<schermataDiLavoro, Ui_schermataDiLavoro> {
protected:
    // Samples something after each of n refresh ticks.
    std::vector<QString> onRefreshes(int n, const std::function<QString()> &sample)
    {
        // Element 0 is the state after the first tick, not the state before it. The blink phase at
        // that tick is not fixed, so callers that watch something blink compare neighbouring
        // elements instead of expecting a given start value.
        std::vector<QString> out;
        for (int i = 0; i < n; ++i) {
            nextRefresh();
            out.push_back(sample());
        }
        return out;
    }

    // Which items carry the highlight: 1 start, 2 desired flow rate,
    // 3 counter reset (both frames), 4 faults; 0 none.
    int highlighted()
    {
        // The highlight is read from the style sheets alone. While an edit or an armed reset
        // blinks, the frame loses the selected style on every other refresh and the answer then is
        // 0, so call this when the item is steady.
        int found = 0;
        int count = 0;
        const QString sel = styles.styleButtonSelected;
        if (ui().eseguiTaraturaRiscaldamentoButton->styleSheet() == sel)
            found = 1, ++count;
        if (ui().portataDesiderataButton->styleSheet() == sel)
            found = 2, ++count;
        if (ui().azzeraDati1Button->styleSheet() == sel) {
            // The two reset frames form one item: the first decides, and the second has to carry
            // the same style.
            EXPECT_EQ(ui().azzeraDati2Button->styleSheet(), sel);
            found = 3, ++count;
        }
        if (ui().erroriButton->styleSheet() == sel)
            found = 4, ++count;
        // At most one item may be highlighted. This has to be an EXPECT, because the ASSERT macros
        // return without a value and so do not compile in a function that returns one.
        EXPECT_LE(count, 1);
        return found;
    }

    // Supplies the style strings that the tests compare with. The comparison is on exact text, so
    // a style sheet that differs only in spacing counts as a different look.
    commonClass styles;
};

}  // namespace

TEST_F(WorkScreen, StartUpStateWithoutTrafficShowsPlaceholders)
{
    // The spy is attached before the page is shown, so a correction emitted during the showing
    // would be caught. 800 is exactly the SI limit, and a value at the limit is not corrected.
    QSignalSpy newRate(&page(), &schermataDiLavoro::signalNewPortataDesiderata);
    showWith(startupData(800));
    EXPECT_TRUE(page().isVisible());
    EXPECT_TRUE(newRate.isEmpty());
    // The record holds hundredths and the box shows one decimal: 800 is 8.00 l/m, drawn as "8.0".
    EXPECT_EQ(ui().portataDesiderataValueLabel->text(), "8.0");
    EXPECT_EQ(ui().portataEffettivaValueLabel->text(), "--");
    EXPECT_EQ(ui().dati1ValueLabel->text(), "--");
    EXPECT_EQ(ui().dati2ValueLabel->text(), "--");
    EXPECT_EQ(ui().eseguiTaraturaRiscaldamentoValueLabel->text(), "INIZIA");
    EXPECT_EQ(ui().erroriValueLabel->text(), "--");
    EXPECT_EQ(ui().erroriLabel->text(), "NESSUN ERRORE");
    EXPECT_EQ(highlighted(), 0);
    // A child widget reports itself as not visible whenever its parent is hidden. These checks
    // mean something only because the page was found visible above.
    for (QLabel *led : {ui().led1Label, ui().led4Label, ui().led8Label})
        EXPECT_FALSE(led->isVisible());
    EXPECT_FALSE(ui().riservaLabel->isVisible());
    EXPECT_EQ(ui().tamburoPushButton->styleSheet(), styles.styleTamburoIconOff);
    EXPECT_EQ(ui().sprayPushButton->styleSheet(), styles.styleAdditivoIconOff);
    // After a plain showing only the periodic redraw runs. The selection and engineering timers
    // wait for a key.
    EXPECT_TRUE(page().refreshTimer->isActive());
    EXPECT_EQ(page().refreshTimer->interval(), 200);
    EXPECT_FALSE(page().selectionTimer->isActive());
    EXPECT_FALSE(page().engineeringTimer->isActive());

    // Refreshes draw into the form's widgets; they never add any.
    const int objects = page().findChildren<QObject *>().size();
    for (int i = 0; i < 3; ++i)
        nextRefresh();
    press(page(), Qt::Key_F1);
    nextRefresh();
    EXPECT_EQ(page().findChildren<QObject *>().size(), objects);
}

TEST_F(WorkScreen, TextsFollowLanguageAndUnitSystemAtEachShow)
{
    // Each row pairs a language with a unit system and lists the expected texts. In the English
    // row the two words sit the other way round in tamburoLabel and posterioreLabel than in the
    // Italian and German rows, so an expectation cannot be derived from the label's name.
    struct {
        const char *lang;
        const char *units;
        const char *desired, *actual, *data, *faults, *noFaults, *drum, *rear, *additive, *start;
        const char *rateUnit, *volumeUnit, *distanceUnit, *partial, *calibrate;
    } cases[] = {
        {"it", "SI", "POR. RICHIESTA", "POR. EFFETTIVA", "LETTURA DATI:", "ERRORI RISCONTRATI:", "NESSUN ERRORE",
         "TAMBURO", "POSTERIORE", "ADDITIVO", "INIZIA", "l/m", "l", "m", "PARZIALE", "ESEGUI TARATURA"},
        {"en", "US", "TARGET RATE", "ACTUAL RATE", "DATA:", "FAULTS FOUND:", "NO FAULTS", "REAR", "DRUM",
         "ADDITIVE", "START", "qt/yd", "qt", "yd", "PARTIAL", "RUN CALIBRATION"},
        {"de", "SI", "SOLLMENGE", "ISTMENGE", "DATEN:", "GEFUNDENE FEHLER:", "KEINE FEHLER", "TROMMEL", "HINTEN",
         "ZUSATZ", "START", "l/m", "l", "m", "TEIL", "KALIBRIEREN"},
        // A code that heads no column: the first column.
        {"es", "XX", "POR. RICHIESTA", "POR. EFFETTIVA", "LETTURA DATI:", "ERRORI RISCONTRATI:", "NESSUN ERRORE",
         "TAMBURO", "POSTERIORE", "ADDITIVO", "INIZIA", "l/m", "l", "m", "PARZIALE", "ESEGUI TARATURA"},
    };
    page();  // built with the sample settings; each show re-reads them
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.units);
        setLanguage(c.lang);
        setUnits(c.units);
        // The texts are chosen at the showing, so the settings have to be changed first and the
        // page then has to go through a hide and a show. Without the hide, a case could be checked
        // against the texts of the one before.
        page().hideCustom();
        showWith(startupData(0));
        EXPECT_EQ(ui().portataDesiderataLabel->text(), c.desired);
        EXPECT_EQ(ui().portataEffettivaLabel->text(), c.actual);
        EXPECT_EQ(ui().letturaDatiTitoloLabel->text(), c.data);
        EXPECT_EQ(ui().erroriRiscontratiTitoloLabel->text(), c.faults);
        EXPECT_EQ(ui().erroriLabel->text(), c.noFaults);
        EXPECT_EQ(ui().tamburoLabel->text(), c.drum);
        EXPECT_EQ(ui().posterioreLabel->text(), c.rear);
        EXPECT_EQ(ui().additivoLabel->text(), c.additive);
        EXPECT_EQ(ui().eseguiTaraturaRiscaldamentoValueLabel->text(), c.start);
        EXPECT_EQ(ui().portataDesiderataUnitLabel->text(), c.rateUnit);
        EXPECT_EQ(ui().portataEffettivaUnitLabel->text(), c.rateUnit);
        EXPECT_EQ(ui().dati_1_UnitLabel->text(), c.volumeUnit);
        EXPECT_EQ(ui().dati_2_UnitLabel->text(), c.distanceUnit);
        EXPECT_EQ(ui().b_dati_1_Label->text(), c.partial);
        EXPECT_EQ(ui().eseguiTaraturaRiscaldamentoLabel->text(), c.calibrate);
        // Every text fits its share of the label.
        for (QLabel *l : {ui().portataDesiderataLabel, ui().letturaDatiTitoloLabel, ui().erroriRiscontratiTitoloLabel,
                          ui().portataDesiderataValueLabel})
            EXPECT_LE(QFontMetrics(l->font()).boundingRect(l->text()).width(), l->width()) << l->objectName().toStdString();
    }
}

TEST_F(WorkScreen, DataSetsLabelsAndValues)
{
    setLanguage("en");
    // The first value column belongs to the upper line and the second to the lower one. Data sets
    // 0 and 1 show quantities in the chosen units, while data set 2 shows hours, so its rows are
    // the same for SI and US. The reset is offered for data sets 0 and 1 only, as hours cannot be
    // cleared here.
    struct {
        const char *units;
        int dataSet;
        const char *unit1, *caption1, *kind1, *value1;
        int width1;
        const char *unit2, *caption2, *kind2, *value2;
        int width2;
        const char *startCaption;
        bool resetShown;
    } cases[] = {
        {"SI", 0, "l", "ADDITIVE", "PARTIAL", "12.3", 60, "m", "DISTANCE", "PARTIAL", "42949673.0", 60,
         "RUN CALIBRATION", true},
        {"SI", 1, "l", "ADDITIVE", "TOTAL", "50.0", 60, "m", "DISTANCE", "TOTAL", "1.0", 60, "RUN CALIBRATION", true},
        {"SI", 2, "h", "RECIRC.", "HOURS", "98", 100, "h", "TOTAL", "HOURS", "1", 80, "RUN WARM-UP", false},
        {"US", 0, "qt", "ADDITIVE", "PARTIAL", "13.0", 60, "yd", "DISTANCE", "PARTIAL", "46970193.9", 60,
         "RUN CALIBRATION", true},
        {"US", 1, "qt", "ADDITIVE", "TOTAL", "52.8", 60, "yd", "DISTANCE", "TOTAL", "10.9", 60, "RUN CALIBRATION",
         true},
        {"US", 2, "h", "RECIRC.", "HOURS", "98", 100, "h", "TOTAL", "HOURS", "1", 80, "RUN WARM-UP", false},
    };
    // Quantities are stored in hundredths and rounded to one decimal: chemPart 1234 is 12.34 l,
    // shown as "12.3", or about 13.04 qt, shown as "13.0". Hours are stored in tenths and cut, not
    // rounded: 987 gives "98" and 19 gives "1".
    tsData d = startupData(800);
    d.chemPart = 1234;
    // The largest unsigned 32-bit number does not fit a signed 32-bit integer, so a narrowing
    // anywhere on the way to the label would show. It is 42949672.95 m, rounded to "42949673.0".
    d.distPart = 4294967295LL;
    d.chemTotal = 5000;
    d.recyclHours = 987;
    d.totalHours = 19;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.units) + " data set " + std::to_string(c.dataSet));
        setUnits(c.units);
        // The total distance differs by unit system: 100 is 1.00 m, shown as "1.0", and 1000 is
        // 10.00 m, which is about 10.94 yd and shown as "10.9". Wrapping one side in std::string
        // makes this a comparison of text and not of pointers.
        d.discTotal = c.units == std::string("SI") ? 100 : 1000;
        // The data set stays from one showing to the next: a new page.
        page_.reset();
        showWith(d);
        // A new page starts in data set 0 and each F1 moves one on, so the number of presses
        // equals the data set wanted.
        for (int i = 0; i < c.dataSet; ++i)
            press(page(), Qt::Key_F1);
        // F1 only changes the data set; labels, widths and buttons follow at the next redraw.
        nextRefresh();
        EXPECT_EQ(ui().dati_1_UnitLabel->text(), c.unit1);
        EXPECT_EQ(ui().a_dati_1_Label->text(), c.caption1);
        EXPECT_EQ(ui().a_dati_1_Label->width(), c.width1);
        // The width varies with the data set and line, while the height stays 21, so only the
        // width is in the table.
        EXPECT_EQ(ui().a_dati_1_Label->height(), 21);
        EXPECT_EQ(ui().b_dati_1_Label->text(), c.kind1);
        EXPECT_EQ(ui().dati1ValueLabel->text(), c.value1);
        EXPECT_EQ(ui().dati_2_UnitLabel->text(), c.unit2);
        EXPECT_EQ(ui().a_dati_2_Label->text(), c.caption2);
        EXPECT_EQ(ui().a_dati_2_Label->width(), c.width2);
        EXPECT_EQ(ui().b_dati_2_Label->text(), c.kind2);
        EXPECT_EQ(ui().dati2ValueLabel->text(), c.value2);
        EXPECT_EQ(ui().eseguiTaraturaRiscaldamentoLabel->text(), c.startCaption);
        EXPECT_EQ(ui().azzeraDatiLabel->isVisible(), c.resetShown);
        EXPECT_EQ(ui().azzeraDati1Button->isVisible(), c.resetShown);
        EXPECT_EQ(ui().azzeraDati2Button->isVisible(), c.resetShown);
        EXPECT_EQ(ui().azzeraDati1Button->isEnabled(), c.resetShown);
        EXPECT_EQ(ui().azzeraDati2Button->isEnabled(), c.resetShown);
        EXPECT_EQ(ui().azzeraDati1Button->styleSheet(), styles.styleButtonUnselected);
    }
}

TEST_F(WorkScreen, NegativeCountersShowThePlaceholderInTheirOwnLine)
{
    // A negative count gives the placeholder, whether it is -1 or -10, and leaves the other line
    // alone. A small positive count is still a value: 9 tenths of an hour are cut to "0", not
    // replaced by "--".
    struct {
        int dataSet;
        qint64 first, second;
        const char *text1, *text2;
    } cases[] = {
        {0, -10, 500, "--", "5.0"}, {0, 100, -10, "1.0", "--"}, {1, -10, 500, "--", "5.0"},
        {1, -1, -10, "--", "--"},   {2, -1, 987, "--", "98"},   {2, 9, -10, "0", "--"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("data set " + std::to_string(c.dataSet) + " " + std::to_string(c.first));
        tsData d = startupData(800);
        // The data set decides which two fields of the record carry the first and second value.
        // The casts narrow the table's 64-bit numbers for the two additive counters.
        if (c.dataSet == 0)
            d.chemPart = static_cast<int32_t>(c.first), d.distPart = c.second;
        else if (c.dataSet == 1)
            d.chemTotal = static_cast<int32_t>(c.first), d.discTotal = c.second;
        else
            d.recyclHours = c.first, d.totalHours = c.second;
        // The data set stays from one showing to the next: a new page.
        page_.reset();
        showWith(d);
        for (int i = 0; i < c.dataSet; ++i)
            press(page(), Qt::Key_F1);
        nextRefresh();
        EXPECT_EQ(ui().dati1ValueLabel->text(), c.text1);
        EXPECT_EQ(ui().dati2ValueLabel->text(), c.text2);
    }
}

TEST_F(WorkScreen, DataSetChangesDropPendingStatesAndRelabelAtTheNextRefresh)
{
    // F1 steps forward and F4 steps back through three data sets, with a wrap at both ends. Three
    // presses of F1 run 0, 1, 2, 0 and a single F4 runs from 0 to 2.
    struct {
        std::vector<int> keys;
        int dataSetAfter;
    } cases[] = {
        {{Qt::Key_F1}, 1},
        {{Qt::Key_F1, Qt::Key_F1}, 2},
        {{Qt::Key_F1, Qt::Key_F1, Qt::Key_F1}, 0},  // 2 wraps to 0
        {{Qt::Key_F4}, 2},                          // 0 wraps to 2
        {{Qt::Key_F4, Qt::Key_F4}, 1},
    };
    const char *captions[] = {"PARZIALE", "TOTALE", "ORE"};
    // 790 lies one step below the SI limit, so the edit below can move to 8.0. The stored 7.9 and
    // the edited 8.0 then tell a dropped edit from a living one.
    tsData d = startupData(790);
    for (const auto &c : cases) {
        SCOPED_TRACE("data set " + std::to_string(c.dataSetAfter));
        // The data set stays from one showing to the next: a new page.
        page_.reset();
        showWith(d);
        // An edit in progress: the box shows the edit value.
        pressAll(page(), {Qt::Key_Up, Qt::Key_Up, Qt::Key_Return, Qt::Key_Up});
        nextRefresh();
        // If the edit had not started, the later check for "7.9" would pass without proving
        // anything, so the case stops here.
        ASSERT_EQ(ui().portataDesiderataValueLabel->text(), "8.0");
        for (int k : c.keys)
            press(page(), k);
        // Nothing is redrawn at once.
        EXPECT_EQ(ui().b_dati_1_Label->text(), "PARZIALE");
        nextRefresh();
        EXPECT_EQ(ui().b_dati_1_Label->text(), captions[c.dataSetAfter]);
        EXPECT_EQ(highlighted(), 0);
        EXPECT_EQ(ui().portataDesiderataValueLabel->text(), "7.9");
        EXPECT_EQ(ui().portataDesiderataButton->styleSheet(), styles.styleButtonUnselected);
    }
}

TEST_F(WorkScreen, ADataSetChangeDisarmsAPendingReset)
{
    QSignalSpy part(&page(), &schermataDiLavoro::signalDeletePart);
    showWith(startupData(800));
    // Down selects the reset and Return arms it. F1 and F4 then go to data set 1 and back to 0, so
    // a reset that stayed armed would again face the partial counters it was armed for.
    pressAll(page(), {Qt::Key_Down, Qt::Key_Return, Qt::Key_F1, Qt::Key_F4});
    nextRefresh();
    EXPECT_EQ(highlighted(), 0);
    press(page(), Qt::Key_Down);
    ASSERT_EQ(highlighted(), 3);
    // If the arming had survived the change of data set, this Return would be the confirming one
    // and the signal would come out here.
    press(page(), Qt::Key_Return);  // arms, does not confirm
    EXPECT_TRUE(part.isEmpty());
    press(page(), Qt::Key_Return);
    EXPECT_EQ(part.count(), 1);
}

TEST_F(WorkScreen, TouchOnTheTopCornersChangesTheDataSet)
{
    showWith(startupData(800));
    // The calculator's touch area overlaps the left corner by three pixels
    // and lies on top there.
    EXPECT_EQ(page().childAt(69, 20), ui().calcolaPushButton);
    EXPECT_EQ(page().childAt(30, 20), ui().leftPushButton);
    EXPECT_EQ(page().childAt(240, 20), ui().rightPushButton);

    // A click on the calculator or table area must not count as a click on a corner: the data set
    // is still 0 after both.
    QTest::mouseClick(ui().calcolaPushButton, Qt::LeftButton);
    QTest::mouseClick(ui().tabellaPushButton, Qt::LeftButton);
    nextRefresh();
    EXPECT_EQ(ui().b_dati_1_Label->text(), "PARZIALE");

    QTest::mouseClick(ui().rightPushButton, Qt::LeftButton);  // like F1
    nextRefresh();
    EXPECT_EQ(ui().b_dati_1_Label->text(), "TOTALE");
    // From data set 1 two steps back lead to 0 and, with the wrap, to 2, whose caption is "ORE".
    QTest::mouseClick(ui().leftPushButton, Qt::LeftButton);  // like F4
    QTest::mouseClick(ui().leftPushButton, Qt::LeftButton);
    nextRefresh();
    EXPECT_EQ(ui().b_dati_1_Label->text(), "ORE");
    EXPECT_EQ(ui().rightPushButton->styleSheet(), styles.styleArrowButton);
    EXPECT_EQ(ui().leftPushButton->styleSheet(), styles.styleArrowButton);
}

TEST_F(WorkScreen, SpeedLamps)
{
    // The first value has a second role: when it is negative the whole row stays dark, even if the
    // other seven are 1. In the other places a negative value is merely non-zero and lights its
    // own lamp, as -10 does for lamps 4 and 8.
    struct {
        std::array<int, 8> states;
        const char *shown;  // lamps 1 to 8
    } cases[] = {
        {{-10, 1, 1, 1, 1, 1, 1, 1}, "00000000"}, {{0, 0, 0, -10, 0, 0, 0, 0}, "00010000"},
        {{1, 0, 0, 0, 0, 0, 0, 0}, "10000000"},   {{0, 0, 0, 0, 0, 0, 0, 0}, "00000000"},
        {{1, 1, 1, 1, 1, 1, 1, 1}, "11111111"},   {{0, 1, 0, 1, 0, 1, 0, 1}, "01010101"},
        {{-1, 0, 0, 0, 0, 0, 0, 0}, "00000000"},  {{0, 0, 0, 0, 0, 0, 0, -10}, "00000001"},
    };
    // The page is built here so that the lamps can be looked up and their form styles saved before
    // the first showing has drawn anything.
    page();
    QLabel *leds[] = {ui().led1Label, ui().led2Label, ui().led3Label, ui().led4Label,
                      ui().led5Label, ui().led6Label, ui().led7Label, ui().led8Label};
    const QString formStyles[8] = {ui().led1Label->styleSheet(), ui().led2Label->styleSheet(),
                                   ui().led3Label->styleSheet(), ui().led4Label->styleSheet(),
                                   ui().led5Label->styleSheet(), ui().led6Label->styleSheet(),
                                   ui().led7Label->styleSheet(), ui().led8Label->styleSheet()};
    showWith(startupData(800));
    for (const auto &c : cases) {
        tsData d = startupData(800);
        for (int i = 0; i < 8; ++i)
            d.speedLed[i] = c.states[i];
        // The record goes to a page that is already visible, so the lamps follow at the next
        // refresh and not inside the push.
        page().slotSetData(d);
        nextRefresh();
        QString shown;
        for (QLabel *led : leds)
            shown += led->isVisible() ? '1' : '0';
        EXPECT_EQ(shown, c.shown);
        // Shown or hidden, never recoloured.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(leds[i]->styleSheet(), formStyles[i]);
    }
}

TEST_F(WorkScreen, DrumAndAdditiveIndicators)
{
    // Additive patterns over four refreshes: 1 on, 0 off, b alternating.
    struct {
        // Only mixState 1 lights the drum; 0, 2 and -10 leave it dark. For the additive,
        // sprayState 2 is steady, 1 blinks, and 0, 3 and -10 are dark. The rows set both fields at
        // once, so neither indicator may follow the other's state.
        int mixState, sprayState;
        bool drumOn;
        const char *additive;
    } cases[] = {
        {1, 0, true, "0000"},    {0, 2, false, "1111"}, {-10, 1, false, "b"},
        {0, 3, false, "0000"},   {0, -10, false, "0000"}, {2, 0, false, "0000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.mixState) + " " + std::to_string(c.sprayState));
        tsData d = startupData(800);
        d.mixState = c.mixState;
        d.sprayState = c.sprayState;
        page().hideCustom();
        showWith(d);
        const auto additive = onRefreshes(4, [&] {
            const bool icon = ui().sprayPushButton->styleSheet() == styles.styleAdditivoIconOn;
            const bool caption = ui().additivoLabel->styleSheet() == styles.styleAdditivoLabelOn;
            // Icon and caption are two widgets with one state. The check runs inside the sample so
            // that they are compared at each refresh, which for a blinking additive means in both
            // phases.
            EXPECT_EQ(icon, caption);
            if (!icon) {
                EXPECT_EQ(ui().sprayPushButton->styleSheet(), styles.styleAdditivoIconOff);
                EXPECT_EQ(ui().additivoLabel->styleSheet(), styles.styleAdditivoLabelOff);
            }
            return QString(icon ? "1" : "0");
        });
        if (std::string(c.additive) == "b") {
            // Only the alternation is fixed, not which phase comes first, so neighbours are
            // compared and no pattern such as "1010" is expected.
            for (size_t i = 1; i < additive.size(); ++i)
                EXPECT_NE(additive[i], additive[i - 1]) << "refresh " << i;
        } else {
            QString joined;
            for (const QString &s : additive)
                joined += s;
            EXPECT_EQ(joined, c.additive);
        }
        EXPECT_EQ(ui().tamburoPushButton->styleSheet(), c.drumOn ? styles.styleTamburoIconOn : styles.styleTamburoIconOff);
        // The two captions take the drum's state together; the rear caption has no state of its
        // own.
        const QString caption = c.drumOn ? styles.styleTamburoLabelOn : styles.styleTamburoLabelOff;
        EXPECT_EQ(ui().tamburoLabel->styleSheet(), caption);
        EXPECT_EQ(ui().posterioreLabel->styleSheet(), caption);
    }
}

TEST_F(WorkScreen, ReserveLampBlinksWhileTheLowLevelAlarmIsOn)
{
    // Only the value 1 means a low level. 2 behaves like 0, so the lamp must not be driven by a
    // plain test for non-zero.
    for (int alarm : {1, 0, 2}) {
        SCOPED_TRACE(alarm);
        tsData d = startupData(800);
        d.lowLAlarm = alarm;
        page().hideCustom();
        showWith(d);
        // Each sample checks visibility and picture together: a visible lamp has its image set,
        // and a hidden one has it removed. The returned digit then serves to compare the phases.
        const auto shown = onRefreshes(4, [&] {
            if (ui().riservaLabel->isVisible()) {
                EXPECT_EQ(ui().riservaLabel->styleSheet(),
                          "background-color: transparent;border-image: url(:/media/SpiaRiserva.png);");
                return QString("1");
            }
            EXPECT_EQ(ui().riservaLabel->styleSheet(), "background-color: transparent;");
            return QString("0");
        });
        if (alarm == 1) {
            for (size_t i = 1; i < shown.size(); ++i)
                EXPECT_NE(shown[i], shown[i - 1]) << "refresh " << i;
        } else {
            for (const QString &s : shown)
                EXPECT_EQ(s, "0");
        }
    }
}

TEST_F(WorkScreen, ReturnOnTheStartItem)
{
    enum { none, calibration, warmUp };
    // Return starts something only when both states are 0 or both are -10. One of each does not
    // do, and neither does -1 twice. The text is stricter than the key: "INIZIA" needs both at 0,
    // so with -10 and -10 the box shows "--" and Return still works. Data sets 0 and 1 start the
    // calibration, data set 2 the warm-up.
    struct {
        int mixState, sprayState, dataSet;
        const char *shown;
        int started;
    } cases[] = {
        {0, 0, 0, "INIZIA", calibration}, {0, 0, 1, "INIZIA", calibration}, {0, 0, 2, "INIZIA", warmUp},
        {-10, -10, 0, "--", calibration}, {-10, -10, 1, "--", calibration}, {-10, -10, 2, "--", warmUp},
        {0, -10, 0, "--", none},          {-10, 0, 2, "--", none},           {1, 0, 0, "--", none},
        {0, 1, 0, "--", none},            {0, 2, 2, "--", none},             {-1, -1, 0, "--", none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.mixState) + " " + std::to_string(c.sprayState) + " data set " +
                     std::to_string(c.dataSet));
        page_.reset();
        // The spies belong to one page object, so they are created after the old page has gone and
        // before the new one is shown.
        QSignalSpy calib(&page(), &schermataDiLavoro::signalInizioTaratura);
        QSignalSpy warm(&page(), &schermataDiLavoro::signalInizioRiscaldamento);
        tsData d = startupData(800);
        d.mixState = c.mixState;
        d.sprayState = c.sprayState;
        showWith(d);
        for (int i = 0; i < c.dataSet; ++i)
            press(page(), Qt::Key_F1);
        press(page(), Qt::Key_Up);
        ASSERT_EQ(highlighted(), 1);
        EXPECT_EQ(ui().eseguiTaraturaRiscaldamentoValueLabel->text(), c.shown);
        bool visibleAtSignal = true;
        // The probe runs inside the emit and so records whether the page was visible at that very
        // moment. Checking after the key press could not tell a page that hid first from one that
        // hid afterwards. The flag starts as true and is read only for cases that start something.
        auto probe = [&] { visibleAtSignal = page().isVisible(); };
        QObject::connect(&page(), &schermataDiLavoro::signalInizioTaratura, probe);
        QObject::connect(&page(), &schermataDiLavoro::signalInizioRiscaldamento, probe);
        press(page(), Qt::Key_Return);
        EXPECT_EQ(calib.count(), c.started == calibration ? 1 : 0);
        EXPECT_EQ(warm.count(), c.started == warmUp ? 1 : 0);
        // Started: the page has hidden itself before it asks for the notice.
        EXPECT_EQ(page().isVisible(), c.started == none);
        if (c.started != none) {
            EXPECT_FALSE(visibleAtSignal);
        }
    }
}

TEST_F(WorkScreen, UpAndDownMoveTheHighlight)
{
    // Up runs 1, 2, 3 and then back to 1, with item 4 between 3 and 1 when a fault is active. Down
    // runs the other way and enters at 3. For example, Down and Up with a fault go 0, 3, 4, and
    // one more Up gives 1. Data set 2 has no reset, so Up and Down swap between 1 and 2 and a Down
    // with nothing highlighted does nothing.
    struct {
        int dataSet;
        bool fault;
        std::vector<int> keys;
        int highlightedAfter;
    } cases[] = {
        // Data sets 0 and 1.
        {0, false, {Qt::Key_Up}, 1},
        {0, false, {Qt::Key_Up, Qt::Key_Up}, 2},
        {0, false, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, 3},
        {0, false, {Qt::Key_Down, Qt::Key_Up}, 1},  // 3 to 1 without a fault
        {0, true, {Qt::Key_Down, Qt::Key_Up}, 4},   // 3 to 4 with a used fault
        {1, true, {Qt::Key_Down, Qt::Key_Up, Qt::Key_Up}, 1},
        {0, true, {Qt::Key_Down, Qt::Key_Up, Qt::Key_Down}, 3},
        {0, false, {Qt::Key_Down}, 3},
        {1, false, {Qt::Key_Up, Qt::Key_Down}, 3},
        {0, false, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Down}, 1},
        {0, false, {Qt::Key_Down, Qt::Key_Down}, 2},
        // Data set 2: items 1 and 2 only.
        {2, false, {Qt::Key_Down}, 0},
        {2, true, {Qt::Key_Up}, 1},
        {2, false, {Qt::Key_Up, Qt::Key_Up}, 2},
        {2, true, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, 1},
        {2, false, {Qt::Key_Up, Qt::Key_Down}, 2},
        {2, false, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Down}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("data set " + std::to_string(c.dataSet) + " fault " + std::to_string(c.fault) + " after " +
                     std::to_string(c.keys.size()) + " keys");
        tsData d = startupData(800);
        if (c.fault)
            d.errors[errSpraySvOutputFmi4] = 1;
        // The data set stays from one showing to the next: a new page.
        page_.reset();
        showWith(d);
        for (int i = 0; i < c.dataSet; ++i)
            press(page(), Qt::Key_F1);
        for (int k : c.keys)
            press(page(), k);
        // The highlight shows at once, without waiting for a refresh.
        EXPECT_EQ(highlighted(), c.highlightedAfter);
        if (c.highlightedAfter != 0) {
            EXPECT_TRUE(page().selectionTimer->isActive());
            // More than 4000 ms left shows that the keys set the five-second period going. With no
            // highlight there is nothing to time out, so the timer is left unchecked.
            EXPECT_GT(page().selectionTimer->remainingTime(), 4000);
        }
    }
}

TEST_F(WorkScreen, TheHighlightGoesFiveSecondsAfterTheLastKey)
{
    showWith(startupData(800));
    press(page(), Qt::Key_Up);
    ASSERT_EQ(highlighted(), 1);
    // About a second of the first period has to be used up before the second key. If that key did
    // not restart the timer, the time-out would come less than 4 s after it and the check on the
    // elapsed time would fail.
    QTRY_VERIFY_WITH_TIMEOUT(page().selectionTimer->remainingTime() < 4000, waitLimitMs());
    // Timed from just before the key: the time-out starts inside it.
    QElapsedTimer sinceLastKey;
    sinceLastKey.start();
    press(page(), Qt::Key_Up);
    ASSERT_EQ(highlighted(), 2);
    // The spy starts after the second key, so only the time-out that belongs to it can end the
    // wait.
    QSignalSpy expired(page().selectionTimer, &QTimer::timeout);
    ASSERT_TRUE(expired.wait(waitLimitMs()));
    // The limit is 10 ms below the full five seconds, to allow for rounding in the timer and the
    // clock.
    EXPECT_GE(sinceLastKey.elapsed(), 4990);
    nextRefresh();
    EXPECT_EQ(highlighted(), 0);
}

TEST_F(WorkScreen, EditingTheDesiredFlowRateInSI)
{
    QSignalSpy newRate(&page(), &schermataDiLavoro::signalNewPortataDesiderata);
    showWith(startupData(790));
    pressAll(page(), {Qt::Key_Up, Qt::Key_Up});
    ASSERT_EQ(highlighted(), 2);
    press(page(), Qt::Key_Return);
    EXPECT_EQ(ui().portataDesiderataValueLabel->text(), "7.9");

    // Steps show with the next refresh; the copy keeps the old value.
    struct {
        // The second Up meets the limit of 8.0 and is lost, not saved up: the following Down shows
        // 7.9 at once.
        int key;
        const char *shown;
    } steps[] = {
        {Qt::Key_Up, "8.0"},   {Qt::Key_Up, "8.0"},   {Qt::Key_Down, "7.9"},
        {Qt::Key_Down, "7.8"}, {Qt::Key_Up, "7.9"},
    };
    for (const auto &s : steps) {
        press(page(), s.key);
        nextRefresh();
        EXPECT_EQ(ui().portataDesiderataValueLabel->text(), s.shown);
        // Until it is confirmed, the edit lives beside the page's copy of the record. Dropping an
        // edit therefore needs no undo.
        EXPECT_EQ(page().pageTsData.portataDesiderata, 790);
    }
    // 7.9 is 79 steps above zero, so 85 presses run into the lower end. The surplus is dropped:
    // two Ups from there give 0.2, confirmed as 20.
    for (int i = 0; i < 85; ++i)
        press(page(), Qt::Key_Down);
    nextRefresh();
    EXPECT_EQ(ui().portataDesiderataValueLabel->text(), "0.0");
    pressAll(page(), {Qt::Key_Up, Qt::Key_Up});
    EXPECT_TRUE(newRate.isEmpty());
    press(page(), Qt::Key_Return);
    ASSERT_EQ(newRate.count(), 1);
    EXPECT_EQ(newRate.at(0).at(0).toInt(), 20);
    // Out of editing: the box shows the page's copy until MainWindow pushes.
    EXPECT_EQ(ui().portataDesiderataValueLabel->text(), "7.9");
    EXPECT_EQ(highlighted(), 2);

    // A fresh edit starts from the copy and climbs to the limit.
    press(page(), Qt::Key_Return);
    // The copy is still 790, so the first Up reaches 800 and the other two change nothing.
    // Starting from the confirmed 20 instead would give 50.
    pressAll(page(), {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up});
    press(page(), Qt::Key_Return);
    ASSERT_EQ(newRate.count(), 2);
    EXPECT_EQ(newRate.at(1).at(0).toInt(), 800);
}

TEST_F(WorkScreen, EditingTheDesiredFlowRateInUS)
{
    setUnits("US");
    // The record stays in hundredths of l/m, while display and steps are in qt/yd, so a value is
    // rounded on the way out and on the way back. 500 is about 4.83 qt/yd, shown as "4.8"; two
    // steps down give 4.6, which is about 4.76 l/m and confirmed as 480. With no step at all, 7.7
    // qt/yd is about 7.97 l/m, which still rounds to the stored 800.
    struct {
        int stored;
        std::vector<int> keys;
        const char *startShown;
        const char *shown;
        int confirmed;
    } cases[] = {
        // 800 l/m is 7.7 qt/yd after rounding to the step; back to SI 7.8 qt/yd is 8.1 l/m.
        {800, {Qt::Key_Up}, "7.7", "7.8", 810},
        {800, {}, "7.7", "7.7", 800},
        {500, {Qt::Key_Down, Qt::Key_Down}, "4.8", "4.6", 480},
        {830, {Qt::Key_Up, Qt::Key_Up}, "8.0", "8.0", 830},  // the US limit is 8.0 qt/yd
        {0, {Qt::Key_Down}, "0.0", "0.0", 0},
        {-10, {Qt::Key_Up}, "--", "0.1", 10},  // no stored value: the edit starts at 0
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        // A hide and a show clear the highlight and any edit left by the case before. The two Ups
        // below then count from nothing highlighted and land on the flow rate.
        page().hideCustom();
        QSignalSpy newRate(&page(), &schermataDiLavoro::signalNewPortataDesiderata);
        showWith(startupData(c.stored));
        EXPECT_EQ(ui().portataDesiderataValueLabel->text(), c.startShown);
        pressAll(page(), {Qt::Key_Up, Qt::Key_Up, Qt::Key_Return});
        for (int k : c.keys)
            press(page(), k);
        nextRefresh();
        EXPECT_EQ(ui().portataDesiderataValueLabel->text(), c.shown);
        press(page(), Qt::Key_Return);
        // Return emits even when the value is unchanged, as in the rows with an empty key list or
        // with a step that meets a limit.
        ASSERT_EQ(newRate.count(), 1);
        EXPECT_EQ(newRate.at(0).at(0).toInt(), c.confirmed);
    }
}

TEST_F(WorkScreen, TheFrameBlinksWhileEditing)
{
    showWith(startupData(500));
    pressAll(page(), {Qt::Key_Up, Qt::Key_Up, Qt::Key_Return});
    const auto looks = onRefreshes(4, [&] { return ui().portataDesiderataButton->styleSheet(); });
    for (size_t i = 0; i < looks.size(); ++i) {
        // Two conditions make up the blinking: the frame has one of the two known looks, and it
        // differs from the refresh before. The value itself is not part of this test.
        EXPECT_TRUE(looks[i] == styles.styleButtonSelected || looks[i] == styles.styleButtonUnselected);
        if (i > 0) {
            EXPECT_NE(looks[i], looks[i - 1]) << "refresh " << i;
        }
    }
}

TEST_F(WorkScreen, LeavingAnEditWithoutConfirming)
{
    QSignalSpy newRate(&page(), &schermataDiLavoro::signalNewPortataDesiderata);
    showWith(startupData(500));

    // Escape drops the edit; the highlight stays.
    pressAll(page(), {Qt::Key_Up, Qt::Key_Up, Qt::Key_Return, Qt::Key_Up, Qt::Key_Escape});
    EXPECT_EQ(ui().portataDesiderataValueLabel->text(), "5.0");
    EXPECT_EQ(highlighted(), 2);
    // Return starts a new edit from the copy.
    press(page(), Qt::Key_Return);
    press(page(), Qt::Key_Up);
    nextRefresh();
    EXPECT_EQ(ui().portataDesiderataValueLabel->text(), "5.1");

    // The selection time-out drops it too, and keeps the highlight.
    QSignalSpy expired(page().selectionTimer, &QTimer::timeout);
    ASSERT_TRUE(expired.wait(waitLimitMs()));
    nextRefresh();
    EXPECT_EQ(ui().portataDesiderataValueLabel->text(), "5.0");
    EXPECT_EQ(ui().portataDesiderataButton->styleSheet(), styles.styleButtonSelected);
    // A frame that still blinked would be unselected in one of two successive refreshes. Seeing it
    // selected twice shows that the blinking has stopped.
    nextRefresh();
    EXPECT_EQ(ui().portataDesiderataButton->styleSheet(), styles.styleButtonSelected);

    // Showing the page again drops edit and highlight.
    press(page(), Qt::Key_Return);
    page().hideCustom();
    page().showFullScreenCustom();
    EXPECT_EQ(highlighted(), 0);
    EXPECT_EQ(ui().portataDesiderataValueLabel->text(), "5.0");
    // The spy covers the whole test: neither Escape, nor the time-out, nor a new showing may pass
    // an unconfirmed value on.
    EXPECT_TRUE(newRate.isEmpty());
}

TEST_F(WorkScreen, ShowingClampsTheStoredDesiredFlowRate)
{
    // The limit depends on the unit system: 800 in SI, and 830 in US, which is about 8.02 qt/yd
    // and shown as "8.0". A value at the limit passes unchanged and one hundredth more is brought
    // back. -10 stands for no value and is not raised to zero.
    struct {
        const char *units;
        int stored;
        int emitted;  // -1: nothing
        const char *shown;
    } cases[] = {
        {"SI", 900, 800, "8.0"}, {"SI", 800, -1, "8.0"}, {"SI", 801, 800, "8.0"}, {"SI", -10, -1, "--"},
        {"US", 900, 830, "8.0"}, {"US", 830, -1, "8.0"}, {"US", 831, 830, "8.0"}, {"US", 800, -1, "7.7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.units) + " " + std::to_string(c.stored));
        setUnits(c.units);
        // Only a page that has not been drawn still shows the form's own text, which is how the
        // handler below recognises that the correction precedes the first redraw.
        page_.reset();
        QSignalSpy newRate(&page(), &schermataDiLavoro::signalNewPortataDesiderata);
        // MainWindow's part: store the value and push the record back,
        // before the page's first redraw.
        QString boxAtSignal;
        // The handler runs inside the emit, so the corrected record is back in the page before the
        // showing goes on to draw. Without that push the page's copy would keep the value above
        // the limit.
        QObject::connect(&page(), &schermataDiLavoro::signalNewPortataDesiderata, [&](qint32 v) {
            boxAtSignal = ui().portataDesiderataValueLabel->text();
            // The rest of the record is taken from the page, so the push changes the desired flow
            // rate and nothing else.
            tsData pushed = page().pageTsData;
            pushed.portataDesiderata = v;
            page().slotSetData(pushed);
        });
        showWith(startupData(c.stored));
        if (c.emitted < 0) {
            EXPECT_TRUE(newRate.isEmpty());
        } else {
            ASSERT_EQ(newRate.count(), 1);
            EXPECT_EQ(newRate.at(0).at(0).toInt(), c.emitted);
            EXPECT_EQ(boxAtSignal, "00,00");  // the form's text: not drawn yet
        }
        EXPECT_EQ(ui().portataDesiderataValueLabel->text(), c.shown);
    }
}

TEST_F(WorkScreen, CounterResetTakesTwoReturns)
{
    // The data set picks the counters: in 0 the confirmation clears the partial ones, in 1 the
    // totals. Both signals are watched in both cases, so a mix-up would show as well as a missing
    // signal.
    struct {
        int dataSet;
        bool partial;
    } cases[] = {{0, true}, {1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dataSet);
        page_.reset();
        QSignalSpy part(&page(), &schermataDiLavoro::signalDeletePart);
        QSignalSpy total(&page(), &schermataDiLavoro::signalDeleteTotal);
        showWith(startupData(800));
        for (int i = 0; i < c.dataSet; ++i)
            press(page(), Qt::Key_F1);
        press(page(), Qt::Key_Down);
        ASSERT_EQ(highlighted(), 3);
        press(page(), Qt::Key_Return);
        // The first Return only arms, so neither signal may have come yet.
        EXPECT_TRUE(part.isEmpty() && total.isEmpty());
        // Armed: both frames blink together.
        const auto looks = onRefreshes(3, [&] {
            EXPECT_EQ(ui().azzeraDati1Button->styleSheet(), ui().azzeraDati2Button->styleSheet());
            return ui().azzeraDati1Button->styleSheet();
        });
        EXPECT_NE(looks[0], looks[1]);
        EXPECT_NE(looks[1], looks[2]);
        press(page(), Qt::Key_Return);
        EXPECT_EQ(part.count(), c.partial ? 1 : 0);
        EXPECT_EQ(total.count(), c.partial ? 0 : 1);
        // Disarmed, still highlighted; a third Return arms again.
        nextRefresh();
        EXPECT_EQ(highlighted(), 3);
        nextRefresh();
        EXPECT_EQ(highlighted(), 3);
        press(page(), Qt::Key_Return);
        // The sum stays at the one reset already confirmed, whichever of the two signals the case
        // uses. The confirmation has used up the arming, so each reset needs its own pair of
        // Returns.
        EXPECT_EQ(part.count() + total.count(), 1);
    }
}

TEST_F(WorkScreen, AnArmedResetDisarmsWithoutConfirmation)
{
    QSignalSpy part(&page(), &schermataDiLavoro::signalDeletePart);
    showWith(startupData(800));

    // Five seconds without keys: disarmed, the highlight stays.
    pressAll(page(), {Qt::Key_Down, Qt::Key_Return});
    // The wait covers the period started by the Return that armed the reset, since that was the
    // last key.
    QSignalSpy expired(page().selectionTimer, &QTimer::timeout);
    ASSERT_TRUE(expired.wait(waitLimitMs()));
    nextRefresh();
    EXPECT_EQ(highlighted(), 3);
    // One refresh could happen to fall on the lit phase of a blinking frame; the second one
    // settles that it is steady.
    nextRefresh();
    EXPECT_EQ(highlighted(), 3);
    // A reset that was still armed would take this Return as the confirmation and emit.
    press(page(), Qt::Key_Return);  // arms again
    EXPECT_TRUE(part.isEmpty());

    // Up disarms and moves the highlight.
    press(page(), Qt::Key_Up);
    EXPECT_EQ(highlighted(), 1);
    press(page(), Qt::Key_Down);
    EXPECT_EQ(highlighted(), 3);
    press(page(), Qt::Key_Return);
    EXPECT_TRUE(part.isEmpty());

    // Escape disarms and keeps the highlight.
    press(page(), Qt::Key_Escape);
    EXPECT_EQ(highlighted(), 3);
    press(page(), Qt::Key_Return);
    EXPECT_TRUE(part.isEmpty());
    // This is the only point in the test where two Returns follow each other with nothing in
    // between, so the count of 1 covers all the earlier ways to disarm.
    press(page(), Qt::Key_Return);
    EXPECT_EQ(part.count(), 1);
}

TEST_F(WorkScreen, FaultSummaryAndTheFaultItem)
{
    // A row sets one entry of the fault array, or none when the flag is -1. Some entries do not
    // reach the operator: errMixEnable, errCalBoot and errReserved16 leave the summary at "NO
    // FAULTS" although they are set. The row with the value 2 shows that a flag need not be
    // exactly 1.
    struct {
        int flag;
        int value;
        bool shown;
    } cases[] = {
        {-1, 0, false}, {errReserved0, 1, true},       {errSpraySvOutputFmi4, 1, true}, {errDm1Timeout, 2, true},
        {errMixEnable, 1, false}, {errCalBoot, 1, false}, {errReserved16, 1, false},
    };
    setLanguage("en");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flag);
        page_.reset();
        QSignalSpy errori(&page(), &schermataDiLavoro::signalShowErroriPage);
        tsData d = startupData(800);
        if (c.flag >= 0)
            d.errors[c.flag] = c.value;
        showWith(d);
        EXPECT_EQ(ui().erroriValueLabel->text(), c.shown ? "VIEW" : "--");
        EXPECT_EQ(ui().erroriLabel->text(), c.shown ? "ACTIVE FAULTS" : "NO FAULTS");
        // Down goes to the reset and Up moves on from there, which is where the fault item is
        // either entered or skipped. Going by the keys checks that the item can be reached, not
        // just that its text is right.
        pressAll(page(), {Qt::Key_Down, Qt::Key_Up});
        EXPECT_EQ(highlighted(), c.shown ? 4 : 1);
        if (c.shown) {
            press(page(), Qt::Key_Return);
            EXPECT_EQ(errori.count(), 1);
            // MainWindow switches pages; the page does not hide itself.
            EXPECT_TRUE(page().isVisible());
        }
    }
}

TEST_F(WorkScreen, SoftKeys)
{
    // The signals are kept as SIGNAL() strings because they differ in their parameters and still
    // have to fit one column. The last column says whether the page leaves the screen: F5 and F8
    // emit and stay, while the keys for other pages hide it.
    struct {
        int key;
        const char *signal;  // nullptr: none
        bool hides;
    } cases[] = {
        {Qt::Key_F2, SIGNAL(signalShowTabellaPage()), true},
        {Qt::Key_F3, SIGNAL(signalShowCalcoloPage()), true},
        {Qt::Key_F5, SIGNAL(signalPushButtonAdditivoClicked()), false},
        {Qt::Key_F6, SIGNAL(signalShowDisclaimerLicensePage(int,bool)), true},
        {Qt::Key_F7, SIGNAL(signalShowSelezioneLinguaPage()), true},
        {Qt::Key_F8, SIGNAL(signalPushButtonTamburoClicked()), false},
        {Qt::Key_Home, nullptr, false},
        {Qt::Key_Enter, nullptr, false},
        {Qt::Key_Escape, nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        page_.reset();
        signalCounter counter(&page());
        visibilityProbe probe(&page());
        // The connection by string lets one slot without arguments serve every signal in the
        // table, including the one that carries an int and a bool.
        if (c.signal != nullptr)
            QObject::connect(&page(), c.signal, &probe, SLOT(hit()));
        showWith(startupData(800));
        press(page(), Qt::Key_Tab);  // a Tab hold is cancelled by leaving the page
        press(page(), c.key);
        if (c.signal != nullptr) {
            // SIGNAL() puts a digit in front of the signature, so the name starts at the second
            // character and ends before the bracket: "2signalShowTabellaPage()" becomes
            // "signalShowTabellaPage". Comparing whole lists also rules out a second signal from
            // the same key.
            EXPECT_EQ(counter.emitted(), QStringList{QString(c.signal + 1).section('(', 0, 0)});
            // A page that leaves hides itself before it asks for the next one.
            EXPECT_EQ(probe.visibleAtSignal, std::vector<bool>{!c.hides});
        } else {
            EXPECT_TRUE(counter.emitted().isEmpty());
        }
        EXPECT_EQ(page().isVisible(), !c.hides);
        // Leaving the page stops the redraws and the Tab hold begun above. On the keys that stay,
        // both go on running.
        EXPECT_EQ(page().refreshTimer->isActive(), !c.hides);
        EXPECT_EQ(page().engineeringTimer->isActive(), !c.hides);
    }
    // Home only leaves a line on the console.
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { messages << m; });
    // The page is built and shown with the handler already in place, so a message from either
    // would also break the comparison with the single expected line.
    page_.reset();
    showWith(startupData(800));
    press(page(), Qt::Key_Home);
    // The earlier handler goes back before the check, so the messages of the tests that follow are
    // not collected here.
    qInstallMessageHandler(previous);
    EXPECT_EQ(messages, QStringList{"Home"});

    // The notice page is asked for with its notice text and automatic advance.
    page_.reset();
    QSignalSpy notice(&page(), &schermataDiLavoro::signalShowDisclaimerLicensePage);
    showWith(startupData(800));
    press(page(), Qt::Key_F6);
    ASSERT_EQ(notice.count(), 1);
    EXPECT_EQ(notice.at(0).at(0).toInt(), 0);
    EXPECT_EQ(notice.at(0).at(1).toBool(), true);
}

TEST_F(WorkScreen, TabHeldThreeSecondsOpensTheEngineeringPage)
{
    QSignalSpy engineering(&page(), &schermataDiLavoro::signalShowEngineeringDiagnosticPage);
    showWith(startupData(800));
    QElapsedTimer held;
    // The clock starts before the press, so the measured time cannot be shorter than the hold
    // itself.
    held.start();
    press(page(), Qt::Key_Tab);
    // A press while the hold runs continues it: the 3 s count from the first.
    QTRY_VERIFY_WITH_TIMEOUT(page().engineeringTimer->remainingTime() < 2500, waitLimitMs());
    // A restart would put the remaining time back to about 3000 ms. Staying below 2500 shows that
    // the second press left the running hold alone.
    press(page(), Qt::Key_Tab);
    EXPECT_LT(page().engineeringTimer->remainingTime(), 2500);
    ASSERT_TRUE(engineering.wait(waitLimitMs()));
    EXPECT_GE(held.elapsed(), 2990);
    EXPECT_EQ(engineering.count(), 1);
    // The hold fires once. A timer that repeated would go on to ask for the page again while Tab
    // stays down.
    EXPECT_FALSE(page().engineeringTimer->isActive());
}

// A release of Tab pauses the hold. A press within 200 ms makes it a key
// repeat, and the hold goes on from its first press; once 200 ms have
// passed without one, the hold has ended and the next press starts anew.
TEST_F(WorkScreen, ATabReleaseEndsTheHoldOnlyWhenNoPressFollowsAtOnce)
{
    showWith(startupData(800));
    EXPECT_EQ(page().tabReleaseTimer->interval(), 200);
    press(page(), Qt::Key_Tab);
    // At least half a second of the hold is used up first. The mark of 2500 ms can then tell a
    // resumed hold, which lies below it, from a new one, which lies above.
    QTRY_VERIFY_WITH_TIMEOUT(page().engineeringTimer->remainingTime() < 2500, waitLimitMs());
    release(page(), Qt::Key_Tab);
    EXPECT_FALSE(page().engineeringTimer->isActive());
    EXPECT_TRUE(page().tabReleaseTimer->isActive());
    press(page(), Qt::Key_Tab);
    ASSERT_TRUE(page().engineeringTimer->isActive());
    EXPECT_LT(page().engineeringTimer->remainingTime(), 2500);
    EXPECT_FALSE(page().tabReleaseTimer->isActive());

    release(page(), Qt::Key_Tab);
    // The pause has to run out before the next press. A press that came earlier would resume the
    // old hold, as it did above.
    QTRY_VERIFY_WITH_TIMEOUT(!page().tabReleaseTimer->isActive(), waitLimitMs());
    EXPECT_FALSE(page().engineeringTimer->isActive());
    press(page(), Qt::Key_Tab);
    ASSERT_TRUE(page().engineeringTimer->isActive());
    EXPECT_GT(page().engineeringTimer->remainingTime(), 2500);
}

TEST_F(WorkScreen, TabReleasedEarlyOrLeavingThePageCancelsTheHold)
{
    QSignalSpy engineering(&page(), &schermataDiLavoro::signalShowEngineeringDiagnosticPage);
    showWith(startupData(800));
    struct {
        std::function<void()> cancel;
        const char *what;
    } cases[] = {
        {[&] { release(page(), Qt::Key_Tab); }, "Tab released"},
        {[&] { page().hideCustom(); }, "page hidden"},
        {[&] { press(page(), Qt::Key_F7); }, "language page"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A hidden page ignores keys, so after the cases that leave it the page has to be shown
        // again before Tab can start a hold.
        if (!page().isVisible())
            page().showFullScreenCustom();
        press(page(), Qt::Key_Tab);
        ASSERT_TRUE(page().engineeringTimer->isActive());
        EXPECT_EQ(page().engineeringTimer->interval(), 3000);
        c.cancel();
        EXPECT_FALSE(page().engineeringTimer->isActive());
        // Leaving the page ends a paused hold as well.
        page().hideCustom();
        EXPECT_FALSE(page().tabReleaseTimer->isActive());
    }
    // Releases of other keys do not cancel it.
    page().showFullScreenCustom();
    press(page(), Qt::Key_Tab);
    release(page(), Qt::Key_Up);
    release(page(), Qt::Key_Return);
    EXPECT_TRUE(page().engineeringTimer->isActive());
    EXPECT_FALSE(page().tabReleaseTimer->isActive());
    ASSERT_TRUE(engineering.wait(waitLimitMs()));
    // The spy has been attached since the start, so the single signal belongs to the last hold and
    // none came from the cancelled ones.
    EXPECT_EQ(engineering.count(), 1);
}

namespace {

// How a keyboard passes a held key on: the terminal's keypad with no
// repeats; a VNC viewer as presses repeated without releases; an X11
// keyboard as a release and a press for every repeat, which Qt flags as
// auto-repeated for some and not for others.
enum class tabRepeats { none, presses, pairs, flaggedPairs, mixedPairs };

// The text names the case in a failure trace.
struct tabHoldCase {
    tabRepeats repeats;
    const char *what;
};

const tabHoldCase kTabHolds[] = {
    {tabRepeats::none, "no repeats"},
    {tabRepeats::presses, "repeated presses"},
    {tabRepeats::pairs, "release and press pairs"},
    {tabRepeats::flaggedPairs, "auto-repeat pairs"},
    {tabRepeats::mixedPairs, "pairs, some flagged"},
};

class WorkScreenTabHold : public WorkScreen {
protected:
    // Holds Tab as the keyboard repeats it, every 30 to 50 ms, until letGo()
    // says so, then lets it go with the real release.
    void holdTab(tabRepeats repeats, const std::function<bool()> &letGo)
    {
        // The key event is built by hand because its last argument is the auto-repeat flag, which
        // is what tells some of the keyboards apart.
        auto tab = [&](QEvent::Type type, bool flagged) {
            QKeyEvent ev(type, Qt::Key_Tab, Qt::NoModifier, QString(), flagged);
            page().sendKeyEvent(&ev);
        };
        // The first press is unflagged for every kind of keyboard, and the 3 s count from here.
        tab(QEvent::KeyPress, false);
        int n = 0;
        bool released = false;
        QTimer repeater;
        // Coarse timers may be off by several per cent; the precise type keeps the short repeat
        // intervals close to what is asked for.
        repeater.setTimerType(Qt::PreciseTimer);
        QObject::connect(&repeater, &QTimer::timeout, [&] {
            // The question is asked before each repeat, so the release comes with the first tick
            // after the condition holds and at most about 50 ms late. No further press is sent
            // once it is true, so a hold that has just fired is not started again.
            if (letGo()) {
                repeater.stop();
                tab(QEvent::KeyRelease, false);
                released = true;
                return;
            }
            // The interval cycles through 30, 40 and 50 ms, all well below the 200 ms in which a
            // press still counts as a repeat.
            repeater.setInterval(30 + 10 * (n % 3));
            // In the mixed case every fourth pair, beginning with the first, is unflagged: n = 0
            // and 4 are plain, 1 to 3 are flagged.
            const bool flagged =
                repeats == tabRepeats::flaggedPairs || (repeats == tabRepeats::mixedPairs && n % 4 != 0);
            ++n;
            switch (repeats) {
            case tabRepeats::none:
                break;
            case tabRepeats::presses:
                tab(QEvent::KeyPress, false);
                break;
            case tabRepeats::pairs:
            case tabRepeats::flaggedPairs:
            case tabRepeats::mixedPairs:
                // Release and press leave from the same tick, so each pair pauses the hold and
                // resumes it at once. The flag is the same for both halves.
                tab(QEvent::KeyRelease, flagged);
                tab(QEvent::KeyPress, flagged);
                break;
            }
        });
        repeater.start(30);
        // Waiting processes events, so the repeater and the page's own timers run meanwhile. The
        // lambdas refer to locals of this function, which must therefore not return before the
        // release or the time limit.
        ASSERT_TRUE(QTest::qWaitFor([&] { return released; }, waitLimitMs()));
        // The real release stands once no press has followed it.
        EXPECT_FALSE(page().engineeringTimer->isActive());
        // Once the pause has run out the hold is over, so the next call on the same page starts a
        // new hold and does not resume this one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page().tabReleaseTimer->isActive(); }, waitLimitMs()));
        EXPECT_FALSE(page().engineeringTimer->isActive());
    }
};

}  // namespace

// However the keyboard repeats a held Tab, the page opens 3 s after the
// first press.
TEST_F(WorkScreenTabHold, HeldTabOpensTheEngineeringPageHoweverTheKeyboardRepeatsIt)
{
    QSignalSpy engineering(&page(), &schermataDiLavoro::signalShowEngineeringDiagnosticPage);
    showWith(startupData(800));
    for (const auto &c : kTabHolds) {
        SCOPED_TRACE(c.what);
        // All keyboards are tried on one page that was shown once, so the signals of the previous
        // case are removed before the next.
        engineering.clear();
        QElapsedTimer held;
        qint64 openedAfter = -1;
        const QMetaObject::Connection opened =
            QObject::connect(&page(), &schermataDiLavoro::signalShowEngineeringDiagnosticPage,
                             [&] { openedAfter = held.elapsed(); });
        held.start();
        holdTab(c.repeats, [&] { return !engineering.isEmpty(); });
        // The handler refers to variables of this pass through the loop. Left connected, it would
        // be called in the next pass, when they are gone.
        QObject::disconnect(opened);
        EXPECT_EQ(engineering.count(), 1);
        // If the page had not asked to be opened, the value would still be -1 and fail here as
        // well.
        EXPECT_GE(openedAfter, 2990);
    }
}

// Let go after 2 s, with whatever repeats came before: nothing opens.
TEST_F(WorkScreenTabHold, TabLetGoAfterTwoSecondsOpensNothing)
{
    QSignalSpy engineering(&page(), &schermataDiLavoro::signalShowEngineeringDiagnosticPage);
    showWith(startupData(800));
    for (const auto &c : kTabHolds) {
        SCOPED_TRACE(c.what);
        QElapsedTimer held;
        held.start();
        // With the last tick the release comes at about 2.05 s at the latest, well short of 3 s.
        // The pairs before it must not have shortened or multiplied the hold.
        holdTab(c.repeats, [&] { return held.elapsed() >= 2000; });
        EXPECT_TRUE(engineering.isEmpty());
    }
}

TEST_F(WorkScreen, AHiddenPageIgnoresKeysAndRefreshesButTakesData)
{
    QSignalSpy engineering(&page(), &schermataDiLavoro::signalShowEngineeringDiagnosticPage);
    QSignalSpy tabella(&page(), &schermataDiLavoro::signalShowTabellaPage);
    tsData d = startupData(800);
    // The page has a record but has not been shown, so the keys below are ignored because it is
    // hidden and not for lack of data.
    page().slotSetData(d);
    for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Return, Qt::Key_Tab, Qt::Key_F1, Qt::Key_F2})
        press(page(), key);
    release(page(), Qt::Key_Tab);
    EXPECT_FALSE(page().selectionTimer->isActive());
    EXPECT_FALSE(page().engineeringTimer->isActive());
    EXPECT_FALSE(page().refreshTimer->isActive());
    EXPECT_TRUE(tabella.isEmpty());
    // The redraw is called directly, since its timer is not running. The form's own text is still
    // there afterwards, so a hidden page does not draw.
    page().slotShowPage();
    EXPECT_EQ(ui().portataDesiderataValueLabel->text(), "00,00");

    // Data pushed while hidden is drawn at once when shown, in data set 0.
    d.portataDesiderata = 450;
    d.chemPart = 250;
    page().slotSetData(d);
    EXPECT_EQ(page().pageTsData.portataDesiderata, 450);
    page().showFullScreenCustom();
    // 450 and 250 are hundredths again. The second value also shows that the F1 sent while hidden
    // did not move the page away from data set 0, where chemPart is drawn.
    EXPECT_EQ(ui().portataDesiderataValueLabel->text(), "4.5");
    EXPECT_EQ(ui().dati1ValueLabel->text(), "2.5");
    EXPECT_EQ(highlighted(), 0);
}

TEST_F(WorkScreen, KeysThePageTakesAndKeysThatGoOnToMainWindow)
{
    showWith(startupData(800));
    // Taking a key and acting on it are separate: Return and Tab have a function on this page and
    // are still passed on, while Enter and Home are kept.
    struct {
        int key;
        bool taken;
    } cases[] = {
        {Qt::Key_Enter, true}, {Qt::Key_Home, true},  {Qt::Key_Escape, true}, {Qt::Key_F1, true},
        {Qt::Key_F8, true},    {Qt::Key_Up, true},    {Qt::Key_Down, true},   {Qt::Key_Return, false},
        {Qt::Key_Tab, false},  {Qt::Key_F9, false},   {Qt::Key_A, false},     {Qt::Key_Left, false},
    };
    for (const auto &c : cases) {
        hub_.received.clear();
        QTest::keyPress(&page(), static_cast<Qt::Key>(c.key));
        // A key that the page leaves alone turns up in hub_.received, so an empty list means that
        // it was taken. The list is cleared before each key.
        EXPECT_EQ(hub_.received.empty(), c.taken) << std::hex << c.key;
    }
    // Taking a key is all keyPressEvent does: it acts on none.
    EXPECT_EQ(highlighted(), 0);
    EXPECT_FALSE(page().selectionTimer->isActive());
    // Hidden, the page takes nothing.
    page().hideCustom();
    hub_.received.clear();
    // The same F1 was taken above while the page was visible.
    QTest::keyPress(&page(), Qt::Key_F1);
    EXPECT_EQ(hub_.received.size(), 1u);
}

namespace {

// Counts the events of some types that reach the watched widgets.
class EventCounter : public QObject {
public:
    EventCounter(std::initializer_list<QEvent::Type> types) : types_(types) {}
    // The filter stays with the caller: installing it gives the widget no ownership, and Qt drops
    // the link when either object is destroyed.
    void watch(QWidget *w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (std::find(types_.begin(), types_.end(), e->type()) != types_.end())
            ++count;
        // Returning false lets the event go on to the widget, so counting does not change how the
        // page behaves.
        return false;
    }

private:
    std::vector<QEvent::Type> types_;
};

}  // namespace

TEST_F(WorkScreen, ARefreshThatChangesNothingRestylesAndRefitsNothing)
{
    // A state that lights the drum, the faults and every lamp; nothing of
    // it blinks (additive on steady, no reserve alarm).
    tsData d = startupData(650);
    d.mixState = 1;
    d.sprayState = 2;
    d.actualRatio = 637;
    d.chemPart = 12345;
    d.distPart = 98765;
    d.errors[errSprayWarnLow] = 1;
    for (int &led : d.speedLed)
        led = 1;
    showWith(d);
    // With the timer stopped, the page redraws only when the test calls for it, and no tick can
    // slip in between the counted calls. The call that follows lets the state settle before
    // counting starts.
    page().refreshTimer->stop();
    page().slotShowPage();

    // Qt sends these events when a style sheet or font is set, so a redraw that set the same look
    // again would be counted even though nothing differs on the screen.
    EventCounter restyled({QEvent::StyleChange, QEvent::FontChange});
    for (QWidget *w : page().findChildren<QWidget *>())
        restyled.watch(w);
    const QString shownRate = ui().portataEffettivaValueLabel->text();
    // Two redraws are needed to cover both phases of anything that alternates from one refresh to
    // the next.
    page().slotShowPage();
    page().slotShowPage();
    EXPECT_EQ(restyled.count, 0);
    EXPECT_EQ(ui().portataEffettivaValueLabel->text(), shownRate);
    EXPECT_EQ(ui().tamburoPushButton->styleSheet(), styles.styleTamburoIconOn);
    EXPECT_EQ(ui().sprayPushButton->styleSheet(), styles.styleAdditivoIconOn);

    // A change restyles what it changes.
    d.mixState = 0;
    page().slotSetData(d);
    page().slotShowPage();
    // The rise also proves that the counter works, without which the zero above would mean
    // nothing.
    EXPECT_GT(restyled.count, 0);
    EXPECT_EQ(ui().tamburoPushButton->styleSheet(), styles.styleTamburoIconOff);
}
