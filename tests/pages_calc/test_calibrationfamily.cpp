// The calibration result page, the calculator and the nozzle table
// together, wired and fed keys the way MainWindow does: a page's signal
// hides every page and shows the target at once, and each key press is
// offered to every visible page in page order, testing visibility just
// before each page's turn.
#include "pagestest.h"
#include "schermataCalcolo.h"
#include "schermataTabella.h"
#include "schermataTaraturaTerminata.h"

#include <memory>

using namespace pagestest;

namespace {

class familyHub : public QWidget
{
public:
    familyHub() : taratura(this), calcolo(this), tabella(this)
    {
        resize(272, 480);
        connect(&taratura, &schermataTaraturaTerminata::signalExitPage, [this] { showWork(); });
        connect(&taratura, &schermataTaraturaTerminata::signalShowCalcoloPage, [this] { showCalcolo(1); });
        connect(&calcolo, &schermataCalcolo::signalShowTabellaPage, [this] { showTabella(1); });
        connect(&calcolo, &schermataCalcolo::signalGoToCalibrationPage, [this] { showTaratura(); });
        connect(&calcolo, &schermataCalcolo::signalGoToWorkPage, [this] { showWork(); });
        connect(&calcolo, &schermataCalcolo::signalExitPage, [this] { showWork(); });
        connect(&tabella, &schermataTabella::signalGoToCalibrationPage, [this] { showTaratura(); });
        connect(&tabella, &schermataTabella::signalGoToWorkPage, [this] { showWork(); });
        connect(&tabella, &schermataTabella::signalExitPage, [this] { showWork(); });
    }

    void hideAll()
    {
        taratura.hideCustom();
        calcolo.hideCustom();
        tabella.hideCustom();
    }
    void showTaratura()
    {
        hideAll();
        taratura.showFullScreenCustom();
    }
    void showCalcolo(int from)
    {
        hideAll();
        calcolo.setFromPage(from);
        calcolo.showFullScreenCustom();
    }
    void showTabella(int from)
    {
        hideAll();
        tabella.setFromPage(from);
        tabella.showFullScreenCustom();
    }
    void showWork()
    {
        hideAll();
        ++workShown;
    }

    void key(int k)
    {
        QKeyEvent ev(QEvent::KeyPress, k, Qt::NoModifier);
        if (taratura.isVisible())
            taratura.sendKeyEvent(&ev);
        if (calcolo.isVisible())
            calcolo.sendKeyEvent(&ev);
        if (tabella.isVisible())
            tabella.sendKeyEvent(&ev);
    }
    void keys(std::initializer_list<int> ks)
    {
        for (int k : ks)
            key(k);
    }

    // The one visible page: "taratura", "calcolo", "tabella", "work" or "several".
    std::string shown() const
    {
        const int n = (taratura.isVisible() ? 1 : 0) + (calcolo.isVisible() ? 1 : 0) + (tabella.isVisible() ? 1 : 0);
        if (n > 1)
            return "several";
        return taratura.isVisible() ? "taratura" : calcolo.isVisible() ? "calcolo" : tabella.isVisible() ? "tabella" : "work";
    }

    schermataTaraturaTerminata taratura;
    schermataCalcolo calcolo;
    schermataTabella tabella;
    int workShown = 0;
};

class CalibrationFamily : public PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        // Built on the test's text table.
        family.reset(new familyHub);
        family->show();
    }
    std::unique_ptr<familyHub> family;
};

}  // namespace

TEST_F(CalibrationFamily, FromTheResultToTheCalculatorToTheTableAndBack)
{
    family->showTaratura();
    // Return on the calculator button opens the calculator, which is
    // offered the same Return with nothing highlighted.
    family->keys({Qt::Key_Up, Qt::Key_Up, Qt::Key_Return});
    ASSERT_EQ(family->shown(), "calcolo");
    EXPECT_EQ(family->calcolo.fromPage, 1);
    EXPECT_EQ(family->calcolo.selection, 0);
    EXPECT_EQ(family->calcolo.editFlag, 0);
    EXPECT_TRUE(shownOn(&family->calcolo, "ritorna_a_Taratura_PushButton"));

    // F2 opens the nozzle table, which is offered the same F2 and ignores it.
    family->key(Qt::Key_F2);
    ASSERT_EQ(family->shown(), "tabella");
    EXPECT_EQ(family->tabella.fromPage, 1);
    EXPECT_EQ(family->tabella.tableIndex, 0);
    EXPECT_TRUE(shownOn(&family->tabella, "ritorna_a_Taratura_PushButton"));

    // The return to the calibration result comes earlier in page order:
    // that page does not see the Return that showed it.
    family->keys({Qt::Key_Up, Qt::Key_Return});
    ASSERT_EQ(family->shown(), "taratura");
    EXPECT_EQ(family->taratura.selection, 0);
    EXPECT_EQ(family->taratura.editFlag, 0);
    EXPECT_EQ(family->workShown, 0);
}

TEST_F(CalibrationFamily, TheTableFromACalculatorOpenedOnTheWorkScreenLeadsToTheResult)
{
    family->showCalcolo(0);
    EXPECT_FALSE(shownOn(&family->calcolo, "ritorna_a_Taratura_PushButton"));
    family->key(Qt::Key_F2);
    ASSERT_EQ(family->shown(), "tabella");
    EXPECT_TRUE(shownOn(&family->tabella, "ritorna_a_Taratura_PushButton"));
    family->keys({Qt::Key_Up, Qt::Key_Return});
    EXPECT_EQ(family->shown(), "taratura");
}

TEST_F(CalibrationFamily, ConfirmedFlowRateIsDroppedByAVisitToTheCalculator)
{
    family->taratura.slotSetData(startupData());
    family->showTaratura();
    family->keys({Qt::Key_Up, Qt::Key_Return, Qt::Key_Up, Qt::Key_Return});
    ASSERT_EQ(family->taratura.pageTsData.calPortataDesiderata, 110);
    family->keys({Qt::Key_Up, Qt::Key_Return});
    ASSERT_EQ(family->shown(), "calcolo");
    family->keys({Qt::Key_Up, Qt::Key_Up, Qt::Key_Return});
    ASSERT_EQ(family->shown(), "taratura");
    EXPECT_EQ(family->taratura.pageTsData.calPortataDesiderata, noDataValue);
    EXPECT_EQ(textOf(&family->taratura, "portataDesiderataValueLabel"), text("it", 27));
}

TEST_F(CalibrationFamily, EveryPageLeadsToWork)
{
    struct {
        const char *start;
        std::vector<int> keys;
    } cases[] = {
        {"taratura", {Qt::Key_Escape}},
        {"taratura", {Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}},
        {"calcolo", {Qt::Key_Escape}},
        {"calcolo", {Qt::Key_Up, Qt::Key_Down, Qt::Key_Return}},
        {"tabella", {Qt::Key_Escape}},
        {"tabella", {Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}},
    };
    for (const auto &c : cases) {
        family->workShown = 0;
        const std::string start = c.start;
        if (start == "taratura")
            family->showTaratura();
        else if (start == "calcolo")
            family->showCalcolo(1);
        else
            family->showTabella(1);
        for (int k : c.keys)
            family->key(k);
        EXPECT_EQ(family->shown(), "work") << start;
        EXPECT_EQ(family->workShown, 1) << start;
    }
}
