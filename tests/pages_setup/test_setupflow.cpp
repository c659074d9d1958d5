// The pages in the roles MainWindow gives them: a small hub that shows one
// page at a time and offers each key press to the visible pages in
// MainWindow's page order, testing visibility just before each page's
// turn. It covers what the pages must do for the first start (language,
// unit system, notice) and for the two sequences (start notice, progress).
#include "avvisoInizioRiscaldamento.h"
#include "avvisoInizioTaratura.h"
#include "common.h"
#include "schermataAttesaRiscaldamento.h"
#include "schermataAttesaTaratura.h"
#include "schermataDisclaimerLicense.h"
#include "selezioneLingua.h"
#include "selezioneUnitaDiMisura.h"
#include "setuptest.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>

using namespace setuptest;

namespace {

class setupHub : public hub, public commonClass
{
public:
    setupHub()
        : lingua(this), unit(this), work(this), calNotice(this), calWait(this), warmWait(this), notice(this),
          warmNotice(this)
    {
        work.resize(272, 480);
        work.setVisible(false);
        std::memset(&state, 0, sizeof state);
        state.calStatus = noDataValue;
        state.sprayWarmComp = noDataValue;
        QObject::connect(&lingua, &selezioneLingua::signalExitPage, [this] { showPage(&unit); });
        QObject::connect(&unit, &selezioneUnitaDiMisura::signalExitPage, [this] {
            hideAll();
            if (disclaimerLicenceCheckFlag())
                showWork();
            else
                showNotice(0, false);
        });
        QObject::connect(&notice, &schermataDisclaimerLicense::signalExitPage, [this] {
            showWork();
            setDisclaimerLicenceFlag();
        });
        QObject::connect(&calNotice, &avvisoInizioTaratura::signalInizioTaratura, [this] {
            hideAll();
            state.calStatus = 0;
            push();
            calWait.showFullScreenCustom();
        });
        QObject::connect(&warmNotice, &avvisoInizioRiscaldamento::signalInizioRiscaldamento, [this] {
            hideAll();
            state.sprayWarmComp = 0;
            push();
            warmWait.showFullScreenCustom();
        });
        for (auto *sender : std::initializer_list<QObject *>{&calNotice, &warmNotice, &calWait, &warmWait}) {
            // Every one of them returns to the work page with signalExitPage.
            QObject::connect(sender, SIGNAL(signalExitPage()), &work, SLOT(show()));
        }
    }

    void hideAll()
    {
        lingua.hideCustom();
        unit.hideCustom();
        work.setVisible(false);
        calNotice.hideCustom();
        calWait.hideCustom();
        warmWait.hideCustom();
        notice.hideCustom();
        warmNotice.hideCustom();
    }
    template <class Page>
    void showPage(Page *page)
    {
        hideAll();
        page->showFullScreenCustom();
    }
    void showNotice(int mode, bool autoAdvance)
    {
        hideAll();
        notice.showFullScreenCustom(mode, autoAdvance);
    }
    void showWork()
    {
        hideAll();
        work.setVisible(true);
    }
    void push()
    {
        calNotice.slotSetData(state);
        calWait.slotSetData(state);
        notice.slotSetData(state);
        warmWait.slotSetData(state);
        warmNotice.slotSetData(state);
    }
    // A key press as MainWindow dispatches it.
    void key(int k)
    {
        QKeyEvent ev(QEvent::KeyPress, k, Qt::NoModifier);
        if (lingua.isVisible())
            lingua.sendKeyEvent(&ev);
        if (unit.isVisible())
            unit.sendKeyEvent(&ev);
        if (calNotice.isVisible())
            calNotice.sendKeyEvent(&ev);
        if (calWait.isVisible())
            calWait.sendKeyEvent(&ev);
        if (warmWait.isVisible())
            warmWait.sendKeyEvent(&ev);
        if (notice.isVisible())
            notice.sendKeyEvent(&ev);
        if (warmNotice.isVisible())
            warmNotice.sendKeyEvent(&ev);
    }
    // The page shown, by name.
    QString shown()
    {
        QString name;
        for (QWidget *w : std::initializer_list<QWidget *>{&lingua, &unit, &work, &calNotice, &calWait, &warmWait,
                                                            &notice, &warmNotice}) {
            if (w->isVisible())
                name += (name.isEmpty() ? "" : "+") + (w == &work ? QString("work") : w->objectName());
        }
        return name;
    }

    // In MainWindow's page order; the work page is a stand-in.
    selezioneLingua lingua;
    selezioneUnitaDiMisura unit;
    QWidget work;
    avvisoInizioTaratura calNotice;
    schermataAttesaTaratura calWait;
    schermataAttesaRiscaldamento warmWait;
    schermataDisclaimerLicense notice;
    avvisoInizioRiscaldamento warmNotice;
    tsData state;
};

}  // namespace

TEST(SetupFlow, FirstStartLanguageUnitSystemAndNotice)
{
    writeText("/opt/language.cfg", "\n");
    // A notice longer than the page at any font size: it scrolls.
    const QString disclaimer = readText("/opt/disclaimer.pt");
    writeText("/opt/disclaimer.pt", disclaimer + "\n" + disclaimer + "\n" + disclaimer);
    setupHub h;
    h.showPage(&h.lingua);
    ASSERT_EQ(h.shown(), "selezioneLingua");

    // Down twice: "it", then "pt"; the Return that confirms it is offered
    // to the unit page too, which has no highlight and stores nothing.
    h.key(Qt::Key_Down);
    h.key(Qt::Key_Down);
    h.key(Qt::Key_Return);
    EXPECT_EQ(h.shown(), "selezioneUnitaDiMisura");
    EXPECT_EQ(readText("/opt/language.cfg"), "pt\n");
    EXPECT_FALSE(boardfiles::exists("/opt/unit.cfg"));

    // The Return that confirms the unit system reaches the notice page,
    // which passes over it.
    h.key(Qt::Key_Up);
    h.key(Qt::Key_Up);
    h.key(Qt::Key_Return);
    EXPECT_EQ(readText("/opt/unit.cfg"), "US\n");
    EXPECT_EQ(h.shown(), "schermataDisclaimerLicense");
    EXPECT_EQ(h.notice.noticeMode, 0);
    EXPECT_EQ(h.notice.returnSeenFlag, 1);
    // In the language just chosen.
    EXPECT_TRUE(child<QLabel>(h.notice, "avvisoLabel")->text().endsWith(readText("/opt/disclaimer.pt")));

    // The next Return shows the licence from its top, the next one leaves.
    QScrollBar *bar = child<QScrollArea>(h.notice, "scrollArea")->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, kLimitMs));
    h.key(Qt::Key_Up);
    h.key(Qt::Key_Return);
    EXPECT_EQ(h.notice.noticeMode, 1);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(boardfiles::exists("/opt/discLic.cfg"));
    h.key(Qt::Key_Return);
    EXPECT_EQ(h.shown(), "work");
    EXPECT_TRUE(boardfiles::exists("/opt/discLic.cfg"));
}

TEST(SetupFlow, AfterTheUnitPageWithTheNoticeAcceptedTheWorkPageFollows)
{
    writeText("/opt/language.cfg", "it\n");
    boardfiles::writeBytes("/opt/discLic.cfg", QByteArray());
    setupHub h;
    h.showPage(&h.unit);
    h.key(Qt::Key_Down);
    h.key(Qt::Key_Down);
    h.key(Qt::Key_Return);
    EXPECT_EQ(h.shown(), "work");
    EXPECT_EQ(readText("/opt/unit.cfg"), "US\n");
}

TEST(SetupFlow, EscapeOnTheNoticeStillAcceptsIt)
{
    setupHub h;
    h.showNotice(0, false);
    h.key(Qt::Key_Escape);
    EXPECT_EQ(h.shown(), "work");
    EXPECT_TRUE(boardfiles::exists("/opt/discLic.cfg"));
    EXPECT_EQ(h.notice.noticeMode, 2);
}

TEST(SetupFlow, NoticeFromTheWorkScreenNeedsTwoReturns)
{
    setupHub h;
    h.showNotice(0, true);
    h.key(Qt::Key_Return);
    EXPECT_EQ(h.notice.noticeMode, 1);
    h.key(Qt::Key_Return);
    EXPECT_EQ(h.shown(), "work");
    EXPECT_FALSE(h.notice.selectionTimer->isActive());
}

TEST(SetupFlow, CalibrationStartsFromItsNoticeAndShowsItsProgress)
{
    writeText("/opt/startCal.it", "Short note.");
    setupHub h;
    // An old progress on the hidden progress page is cleared on opening.
    h.state.calStatus = 60;
    h.push();
    h.showPage(&h.calNotice);
    h.key(Qt::Key_Up);
    h.key(Qt::Key_Return);
    ASSERT_EQ(h.shown(), "schermataAttesaTaratura");
    EXPECT_TRUE(child<QLabel>(h.calWait, "processBarLabel")->pixmap(Qt::ReturnByValue).isNull());

    h.state.calStatus = 10;
    h.push();
    EXPECT_EQ(child<QLabel>(h.calWait, "processBarLabel")->pixmap(Qt::ReturnByValue).width(), 22);
    // Escape goes back to the work page.
    h.key(Qt::Key_Escape);
    EXPECT_EQ(h.shown(), "work");
}

TEST(SetupFlow, WarmUpStartsByTouchAndShowsItsProgress)
{
    setupHub h;
    h.showPage(&h.warmNotice);
    QTest::mouseClick(child<QPushButton>(h.warmNotice, "iniziaPushButton"), Qt::LeftButton);
    ASSERT_EQ(h.shown(), "schermataAttesaRiscaldamento");
    h.state.sprayWarmComp = 100;
    h.push();
    EXPECT_EQ(child<QLabel>(h.warmWait, "processBarLabel")->pixmap(Qt::ReturnByValue).width(), 193);
    EXPECT_TRUE(child<QLabel>(h.calWait, "processBarLabel")->pixmap(Qt::ReturnByValue).isNull());
}
