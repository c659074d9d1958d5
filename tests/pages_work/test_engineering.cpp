// The engineering diagnostic page on its own: raw values of the implement's
// diagnostic messages and the actual flow rate, in both unit systems.
#include "schermataEngineeringDiagnostic.h"
#include "ui_schermataEngineeringDiagnostic.h"
#include "worktest.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace worktest;

namespace {

// Fixture for the tests of the diagnostic page. A test hands a tsData to showWith() or
// slotSetData(), lets the page draw it, and then reads the labels back as text through values(),
// so the checks cover what the page displays and not how it stores it.
class EngineeringPage : public pageFixture<schermataEngineeringDiagnostic, Ui_schermataEngineeringDiagnostic> {
protected:
    // Collects the eight value labels from top to bottom. The expected lists in the tests rely on
    // this order: svMix, tsSpray, svSpray, flowHz, flowLpm, speedHz, speedMmin, actualRatio.
    // Changing it means reordering those lists too.
    QStringList values()
    {
        QStringList out;
        for (QLabel *l : {ui().SV_Mix_ValueLabel, ui().TS_Spray_ValueLabel, ui().SV_Spray_ValueLabel,
                          ui().Flow_Hz_ValueLabel, ui().Flow_Lpm_ValueLabel, ui().Speed_Hz_ValueLabel,
                          ui().Speed_Mmin_ValueLabel, ui().FlowRate_ValueLabel})
            out << l->text();
        return out;
    }
};

}  // namespace

// Opens the page with nothing but the start-up data. Dashes stand for a value that has not
// arrived, while the units are already filled in and the 200 ms refresh is already running.
TEST_F(EngineeringPage, NoDiagnosticMessageYet)
{
    showWith(startupData(800));
    EXPECT_TRUE(page().isVisible());
    EXPECT_EQ(values(), (QStringList{"---", "---", "---", "---", "---", "---", "---", "---"}));
    EXPECT_EQ(ui().Flow_Lpm_UnitLabel->text(), "l/min");
    EXPECT_EQ(ui().Speed_Mmin_UnitLabel->text(), "m/min");
    EXPECT_EQ(ui().FlowRate_UnitLabel->text(), "l/m");
    EXPECT_TRUE(page().refreshTimer->isActive());
    EXPECT_EQ(page().refreshTimer->interval(), 200);
}

// Feeds raw integers in and compares the displayed text. The percentages and Hz values appear as
// they are; flowLpm, speedMmin and actualRatio are hundredths shown with one decimal, so 1234 is
// 12.34 and reads "12.3". Negative input gives dashes, but zero is a real value and reads "0" or
// "0.0". Three values must also stay within 95 percent of their label, which is 57 pixels at the
// form's width of 61.
TEST_F(EngineeringPage, ValuesInBothUnitSystems)
{
    struct {
        const char *units;
        // Raw inputs in the same order as the texts in shown, so the nth number belongs to the nth
        // string. In the first US row, 1000 is 10.00 l/min, about 2.64 gal/min, and reads "2.6"; a
        // speed of 1000 is 10.00 m/min, about 10.94 yd/min, and reads "10.9".
        int svMix, tsSpray, svSpray, flowHz, flowLpm, speedHz, speedMmin, actualRatio;
        QStringList shown;
        const char *flowUnit, *speedUnit, *rateUnit;
    } cases[] = {
        {"SI", 0, 37, 100, 250, 1234, 61, 1524, 347, {"0", "37", "100", "250", "12.3", "61", "15.2", "3.5"},
         "l/min", "m/min", "l/m"},
        {"SI", -1, -10, 5, 0, 0, 0, 0, 0, {"---", "---", "5", "0", "0.0", "0", "0.0", "0.0"}, "l/min", "m/min", "l/m"},
        {"SI", 255, 1, -3, -10, -1, -10, -10, -10, {"255", "1", "---", "---", "---", "---", "---", "---"}, "l/min",
         "m/min", "l/m"},
        // US: yards per minute, quarts per yard (no rounding step), and
        // the flow in gallons per minute as its label says.
        {"US", 12, 0, 0, 65535, 1000, 3, 1000, 800, {"12", "0", "0", "65535", "2.6", "3", "10.9", "7.7"}, "gal/min",
         "yd/min", "qt/yd"},
        // 347 l/m is 335 hundredths of qt/yd; 3.35 in single precision
        // lies just below the half.
        {"US", 0, 0, 0, 0, 378541, 0, 91440, 347, {"0", "0", "0", "0", "1000.0", "0", "1000.0", "3.3"}, "gal/min",
         "yd/min", "qt/yd"},
        {"US", -10, -10, -10, -10, -10, -10, -10, -10, QStringList{"---", "---", "---", "---", "---", "---", "---", "---"}, "gal/min", "yd/min", "qt/yd"},
    };
    for (const auto &c : cases) {
        // The unit system repeats between rows, so the flow is added to tell which row failed.
        SCOPED_TRACE(std::string(c.units) + " " + std::to_string(c.flowLpm));
        setUnits(c.units);
        tsData d = startupData(800);
        d.svMix = c.svMix;
        d.tsSpray = c.tsSpray;
        d.svSpray = c.svSpray;
        d.flowHz = c.flowHz;
        d.flowLpm = c.flowLpm;
        d.speedHz = c.speedHz;
        d.speedMmin = c.speedMmin;
        d.actualRatio = c.actualRatio;
        // Hiding first makes each row a new opening, so the new units and data are drawn by the
        // show itself and no refresh has to be waited for.
        page().hideCustom();
        showWith(d);
        EXPECT_EQ(values(), c.shown);
        EXPECT_EQ(ui().Flow_Lpm_UnitLabel->text(), c.flowUnit);
        EXPECT_EQ(ui().Speed_Mmin_UnitLabel->text(), c.speedUnit);
        EXPECT_EQ(ui().FlowRate_UnitLabel->text(), c.rateUnit);
        // Each value fits its label.
        for (QLabel *l : {ui().Flow_Hz_ValueLabel, ui().Flow_Lpm_ValueLabel, ui().Speed_Mmin_ValueLabel})
            EXPECT_LE(QFontMetrics(l->font()).boundingRect(l->text()).width(), static_cast<int>(l->width() * 0.95f));
    }
}

// New data is stored at once but drawn later, either by the next timer tick or by a key that
// redraws. The second half sorts the keys into those two groups.
TEST_F(EngineeringPage, RedrawsEveryTwoHundredMillisecondsAndAfterOtherKeys)
{
    showWith(startupData(800));
    tsData d = startupData(800);
    d.svMix = 42;
    page().slotSetData(d);
    EXPECT_EQ(ui().SV_Mix_ValueLabel->text(), "---");  // not at once
    nextRefresh();
    EXPECT_EQ(ui().SV_Mix_ValueLabel->text(), "42");

    struct {
        int key;
        bool redraws;
    } cases[] = {
        {Qt::Key_Tab, false}, {Qt::Key_Return, false}, {Qt::Key_Home, false}, {Qt::Key_F1, false},
        {Qt::Key_F8, false},  {Qt::Key_Up, false},     {Qt::Key_Down, false}, {Qt::Key_Enter, true},
        {Qt::Key_Left, true}, {Qt::Key_A, true},
    };
    // Counting up gives each key a number that was not on the label before, so an old text cannot
    // pass for a new one. Tab is sent with 101 pending and must leave the label alone; Enter, the
    // eighth key, is sent with 108 pending and must show it immediately.
    int value = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        d.svMix = ++value;
        page().slotSetData(d);
        const QString before = ui().SV_Mix_ValueLabel->text();
        press(page(), c.key);
        EXPECT_EQ(ui().SV_Mix_ValueLabel->text(), c.redraws ? QString::number(value) : before);
        EXPECT_TRUE(page().isVisible());
        if (c.redraws) {
            // More than half of the 200 ms interval must still be left, as is the case when the
            // redraw has started the timer again.
            EXPECT_GT(page().refreshTimer->remainingTime(), 100);
        }
    }
}

TEST_F(EngineeringPage, EscapeReturnsToTheWorkScreen)
{
    QSignalSpy exit(&page(), &schermataEngineeringDiagnostic::signalExitPage);
    QSignalSpy work(&page(), &schermataEngineeringDiagnostic::signalGoToWorkPage);
    // The probe notes whether the page is visible at the moment the signal arrives. The single
    // false expected below means that the page hides first and emits afterwards, so a receiver can
    // open another page without this one still being up.
    visibilityProbe probe(&page());
    QObject::connect(&page(), SIGNAL(signalExitPage()), &probe, SLOT(hit()));
    showWith(startupData(800));
    press(page(), Qt::Key_Escape);
    EXPECT_EQ(exit.count(), 1);
    EXPECT_EQ(probe.visibleAtSignal, std::vector<bool>{false});
    EXPECT_FALSE(page().isVisible());
    EXPECT_TRUE(work.isEmpty());

    // Escape that reaches the page's own key handling leaves as well.
    page().showFullScreenCustom();
    // Empties the record of passed-on keys, so that the check below speaks for this Escape alone.
    hub_.received.clear();
    QTest::keyPress(&page(), Qt::Key_Escape);
    EXPECT_EQ(exit.count(), 2);
    EXPECT_TRUE(hub_.received.empty());
    // Hidden: neither way acts.
    page().hideCustom();
    // Hiding must stop the refresh timer as well as the keys. The exit count stays at the two from
    // above after both ways of sending Escape.
    EXPECT_FALSE(page().refreshTimer->isActive());
    QTest::keyPress(&page(), Qt::Key_Escape);
    press(page(), Qt::Key_Escape);
    EXPECT_EQ(exit.count(), 2);
    EXPECT_TRUE(work.isEmpty());
}

// Sorts keys sent straight to the page by whether they turn up in hub_.received. Being taken is
// not the same as having an effect: Home, F1, F8, Up and Down are kept here although the refresh
// test shows that they redraw nothing.
TEST_F(EngineeringPage, KeysThePageTakesAndKeysThatGoOnToMainWindow)
{
    showWith(startupData(800));
    struct {
        int key;
        bool taken;
    } cases[] = {
        {Qt::Key_Enter, true}, {Qt::Key_Home, true},   {Qt::Key_F1, true},  {Qt::Key_F8, true},
        {Qt::Key_Up, true},    {Qt::Key_Down, true},   {Qt::Key_Return, false}, {Qt::Key_Tab, false},
        {Qt::Key_F9, false},   {Qt::Key_Space, false},
    };
    for (const auto &c : cases) {
        hub_.received.clear();
        QTest::keyPress(&page(), static_cast<Qt::Key>(c.key));
        EXPECT_EQ(hub_.received.empty(), c.taken) << std::hex << c.key;
    }
    EXPECT_TRUE(page().isVisible());
}

// While hidden, the page must store new data without drawing it or reacting to keys and timer
// slots. The stored value then has to appear on the first show without being sent again.
TEST_F(EngineeringPage, AHiddenPageIgnoresKeysAndRefreshesButTakesData)
{
    QSignalSpy exit(&page(), &schermataEngineeringDiagnostic::signalExitPage);
    tsData d = startupData(800);
    d.speedHz = 77;
    page().slotSetData(d);
    press(page(), Qt::Key_Escape);
    press(page(), Qt::Key_Enter);
    // The slots are called directly because the timer does not run on a hidden page. A late call
    // must neither draw 77 nor start the refresh.
    page().slotShowPage();
    page().slotHideSelectionTimeout();
    EXPECT_TRUE(exit.isEmpty());
    EXPECT_EQ(ui().Speed_Hz_ValueLabel->text(), "---");
    EXPECT_FALSE(page().refreshTimer->isActive());
    page().showFullScreenCustom();
    EXPECT_EQ(ui().Speed_Hz_ValueLabel->text(), "77");
}

TEST_F(EngineeringPage, FormAndFixedTitles)
{
    // A plain widget carries the form here, so the first half checks the form's own values before
    // any page code can change them. The widget owns the labels that form points to and has to
    // outlive their use.
    QWidget bare;
    Ui_schermataEngineeringDiagnostic form;
    form.setupUi(&bare);
    EXPECT_EQ(bare.objectName(), "schermataEngineeringDiagnostic");
    EXPECT_EQ(bare.size(), QSize(272, 480));
    EXPECT_EQ(bare.windowTitle(), "Form");
    EXPECT_EQ(form.bckFrame->styleSheet(), "background-color: \"transparent\";\nborder-image: url(:/media/sfondo.png);");
    // The order matters because bckFrame carries the background picture and objectFrame holds the
    // labels.
    EXPECT_EQ(stackingOrder(&bare), (QStringList{"bckFrame", "objectFrame"}));
    struct {
        const char *name;
        QRect geometry;
        const char *text;
        Qt::Alignment alignment;  // 0: the default
    } cases[] = {
        {"SV_Mix_TitleLabel", {30, 140, 101, 25}, "SV Mix:", {}},
        {"TitleLabel", {0, 20, 272, 101}, "Engineering\nDiagnostic", Qt::AlignHCenter | Qt::AlignVCenter},
        {"TS_Spray_TitleLabel", {30, 180, 101, 25}, "TS Spray:", {}},
        {"SV_Spray_TitleLabel", {30, 220, 101, 25}, "SV Spray:", {}},
        {"Flow_Hz_TitleLabel", {30, 260, 101, 25}, "Flow:", {}},
        {"Flow_Lpm_TitleLabel", {30, 300, 101, 25}, "Flow:", {}},
        {"Speed_Hz_TitleLabel", {30, 340, 101, 25}, "Speed:", {}},
        {"Speed_Mmin_TitleLabel", {30, 380, 101, 25}, "Speed:", {}},
        {"SV_Mix_ValueLabel", {125, 140, 61, 25}, "---", Qt::AlignRight | Qt::AlignVCenter},
        {"TS_Spray_ValueLabel", {125, 180, 61, 25}, "---", Qt::AlignRight | Qt::AlignVCenter},
        {"SV_Spray_ValueLabel", {125, 220, 61, 25}, "---", Qt::AlignRight | Qt::AlignVCenter},
        {"Flow_Hz_ValueLabel", {125, 260, 61, 25}, "---", Qt::AlignRight | Qt::AlignVCenter},
        {"Flow_Lpm_ValueLabel", {125, 300, 61, 25}, "---", Qt::AlignRight | Qt::AlignVCenter},
        {"Speed_Hz_ValueLabel", {125, 340, 61, 25}, "---", Qt::AlignRight | Qt::AlignVCenter},
        {"Speed_Mmin_ValueLabel", {125, 380, 61, 25}, "---", Qt::AlignRight | Qt::AlignVCenter},
        {"Speed_Mmin_UnitLabel", {205, 380, 61, 25}, "m/min", Qt::AlignLeft | Qt::AlignVCenter},
        {"Flow_Lpm_UnitLabel", {205, 300, 61, 25}, "l/min", Qt::AlignLeft | Qt::AlignVCenter},
        {"SV_Mix_UnitLabel", {205, 140, 16, 25}, "%", Qt::AlignLeft | Qt::AlignVCenter},
        {"Speed_Hz_UnitLabel", {205, 340, 16, 25}, "Hz", Qt::AlignLeft | Qt::AlignVCenter},
        {"Flow_Hz_UnitLabel", {205, 260, 16, 25}, "Hz", Qt::AlignLeft | Qt::AlignVCenter},
        {"TS_Spray_UnitLabel", {205, 180, 16, 25}, "%", Qt::AlignLeft | Qt::AlignVCenter},
        {"SV_Spray_UnitLabel", {205, 220, 16, 25}, "%", Qt::AlignLeft | Qt::AlignVCenter},
        {"FlowRate_TitleLabel", {30, 420, 101, 25}, "Flow Rate:", {}},
        {"FlowRate_ValueLabel", {125, 420, 61, 25}, "---", Qt::AlignRight | Qt::AlignVCenter},
        {"FlowRate_UnitLabel", {205, 420, 61, 25}, "l/m", Qt::AlignJustify | Qt::AlignVCenter},
    };
    const QList<QLabel *> labels = form.objectFrame->findChildren<QLabel *>();
    // The table below has 25 rows, one for each label. This count catches a label added to the
    // form without a row; the lookup by name catches one that was removed or renamed.
    EXPECT_EQ(labels.size(), 25);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto *l = form.objectFrame->findChild<QLabel *>(c.name);
        // Has to be the stopping kind of check, since the lines after it use the pointer.
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->parent(), form.objectFrame);
        EXPECT_EQ(l->geometry(), c.geometry);
        EXPECT_EQ(l->text(), c.text);
        // Rows with {} leave the alignment open, so nothing is compared for them.
        if (c.alignment != Qt::Alignment()) {
            EXPECT_EQ(l->alignment(), c.alignment);
        }
        EXPECT_EQ(l->styleSheet(), "background-color: rgba(191, 64, 64, 0);\ncolor: rgb(252, 240, 216);\n\n");
        EXPECT_EQ(l->font().pointSize(), std::string(c.name) == "TitleLabel" ? 11 : 8);
    }

    // On the page the titles and fixed units keep the form's texts in
    // every language; fonts are the page's own.
    setLanguage("de");
    setUnits("US");
    showWith(startupData(800));
    commonClass common;
    EXPECT_EQ(ui().TitleLabel->text(), "Engineering\nDiagnostic");
    EXPECT_EQ(ui().FlowRate_TitleLabel->text(), "Flow Rate:");
    EXPECT_EQ(ui().SV_Mix_UnitLabel->text(), "%");
    EXPECT_TRUE(ui().TitleLabel->font().bold());
    // Compares family and weight but no point size, so the check holds whatever size the page
    // gives its texts.
    EXPECT_EQ(ui().TitleLabel->font().family(), common.fontBold25.family());
    EXPECT_EQ(ui().SV_Mix_TitleLabel->font().weight(), common.fontBold18.weight());
    EXPECT_TRUE(page().testAttribute(Qt::WA_TranslucentBackground));
}
