// The main window as page hub: the first page, the navigation between the
// pages, the key dispatch, the completion polls of calibration and warm-up
// and the files it keeps under /opt. Each case runs on a fresh board whose
// /opt is the terminal's sample data (no language, unit or notice file).
#include "QCanTap.h"
#include "apptest.h"
#include "avvio.h"
#include "avvisoInizioRiscaldamento.h"
#include "avvisoInizioTaratura.h"
#include "schermataAttesaRiscaldamento.h"
#include "schermataAttesaTaratura.h"
#include "schermataCalcolo.h"
#include "schermataDiLavoro.h"
#include "schermataDisclaimerLicense.h"
#include "schermataEngineeringDiagnostic.h"
#include "schermataErrori.h"
#include "schermataTabella.h"
#include "schermataTaraturaTerminata.h"
#include "selezioneLingua.h"
#include "selezioneUnitaDiMisura.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace apptest;

namespace {

void acceptNotice() { writeText("/opt/discLic.cfg", ""); }

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts the runs of a timer's slot (connected after the window's own).
struct Ticks {
    explicit Ticks(QTimer *t) { QObject::connect(t, &QTimer::timeout, [this] { ++count; }); }
    int count = 0;
};

}  // namespace

// ================================================================ first page

TEST(FirstPage, LanguageThenUnitsThenTheNoticeUntilAcceptedThenWork)
{
    struct Case {
        const char *name;
        const char *language;  // nullptr: no file
        const char *unit;
        bool accepted;
        const char *page;
    } cases[] = {
        {"a stored empty language", "", nullptr, false, "selezioneLingua"},
        {"a stored empty language, notice accepted", "", "SI", true, "selezioneLingua"},
        {"no language file (Italian), notice accepted", nullptr, nullptr, true, "schermataDiLavoro"},
        {"a language, notice not accepted", "en", "US", false, "schermataDisclaimerLicense"},
        {"an empty unit file reads as SI", "de", "", true, "schermataDiLavoro"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        removeFile("/opt/language.cfg");
        removeFile("/opt/unit.cfg");
        removeFile("/opt/discLic.cfg");
        if (c.language)
            writeText("/opt/language.cfg", QString(c.language) + "\n");
        if (c.unit)
            writeText("/opt/unit.cfg", QString(c.unit) + "\n");
        if (c.accepted)
            acceptNotice();
        App app;
        EXPECT_EQ(app.shown(), QString(c.page));
        if (QString(c.page) == "schermataDisclaimerLicense") {
            // Mode 0, without automatic advance.
            EXPECT_EQ(app.w().schermataDisclaimerLicensePage->noticeMode, 0);
            EXPECT_EQ(app.w().schermataDisclaimerLicensePage->autoAdvanceFlag, 0);
            EXPECT_FALSE(app.w().schermataDisclaimerLicensePage->selectionTimer->isActive());
        }
    }
}

TEST(FirstPage, TheWindowIsFramelessFullScreenWithItsForm)
{
    App app;
    MainWindow &w = app.w();
    EXPECT_EQ(w.objectName(), QString("MainWindow"));
    EXPECT_EQ(w.windowTitle(), QString("MainWindow"));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(w.isFullScreen());
    QWidget *bck = w.findChild<QWidget *>("bckLabel");
    ASSERT_NE(bck, nullptr);
    EXPECT_EQ(bck->geometry(), QRect(0, 0, 272, 480));
    EXPECT_EQ(bck->styleSheet(), QString("border-image: url(:/media/Avvio.png);"));
    // The pages are the window's children; the splash page is hidden again.
    EXPECT_EQ(w.avvioPage->parent(), &w);
    EXPECT_EQ(w.schermataDiLavoroPage->parent(), &w);
    EXPECT_EQ(w.canTap->parent(), &w);
    EXPECT_FALSE(w.avvioPage->isVisible());
}

// Start-up leaves the licence texts and the Qt version file under /opt.
TEST(FirstPage, StartUpWritesTheLicenceCopiesAndTheQtVersionFile)
{
    ASSERT_FALSE(exists("/opt/LICENSE.LGPL"));
    App app;
    EXPECT_EQ(fileBytes("/opt/LICENSE.LGPL"), fileBytes(":/media/LICENSE.LGPL"));
    EXPECT_EQ(fileBytes("/opt/LGPL_EXCEPTION.txt"), fileBytes(":/media/LGPL_EXCEPTION.txt"));
    EXPECT_FALSE(fileBytes("/opt/LICENSE.LGPL").isEmpty());
    EXPECT_EQ(readText("/opt/qtVersion.txt"), QString("qt Version used: ") + qVersion() + "\n");
}

// The constructor lets Qt process pending events while the splash page is
// drawn, before the other pages exist: a key the operator presses then, or
// an encoder step, reaches the window at that moment and is dropped.
TEST(StartUp, KeysAndEncoderStepsWhileTheSplashPageIsDrawnAreDropped)
{
    struct {
        const char *what;
        std::function<void(MainWindow &)> deliver;
    } cases[] = {
        {"Return pressed", [](MainWindow &w) { QTest::keyPress(&w, Qt::Key_Return); }},
        {"Tab released", [](MainWindow &w) { QTest::keyRelease(&w, Qt::Key_Tab); }},
        {"encoder step", [](MainWindow &w) { w.slotEncoderEvent(103); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Queued before the window exists, delivered by the first event
        // processing of its constructor: the splash page is up by then.
        int delivered = 0;
        QTimer::singleShot(0, [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *w = qobject_cast<MainWindow *>(top);
                if (w == nullptr)
                    continue;
                EXPECT_TRUE(w->avvioPage != nullptr && w->avvioPage->isVisible());
                ++delivered;
                c.deliver(*w);
            }
        });
        App app;
        EXPECT_EQ(delivered, 1);
        // The notice page comes first, untouched by the key.
        EXPECT_EQ(app.shown(), QString("schermataDisclaimerLicense"));
        EXPECT_EQ(app.w().schermataDisclaimerLicensePage->returnSeenFlag, 0);
        // Keys after start-up are taken as ever.
        app.press(Qt::Key_Return);
        EXPECT_EQ(app.w().schermataDisclaimerLicensePage->returnSeenFlag, 1);
    }
}

// ================================================================ the edge cases of a first start

TEST(FirstStart, LanguageUnitSystemAndNoticeByKeysThenStraightToWork)
{
    writeText("/opt/language.cfg", "\n");
    {
        App app;
        ASSERT_EQ(app.shown(), QString("selezioneLingua"));
        // Up twice: Italian, then English. The Return that confirms it is
        // offered to the unit page it shows, which has nothing highlighted.
        app.press(Qt::Key_Up);
        app.press(Qt::Key_Up);
        app.press(Qt::Key_Return);
        EXPECT_EQ(readText("/opt/language.cfg"), QString("en\n"));
        EXPECT_EQ(app.shown(), QString("selezioneUnitaDiMisura"));
        EXPECT_FALSE(exists("/opt/unit.cfg"));

        // SI, then US. The Return that confirms it reaches the notice page,
        // which passes over the first Return.
        app.press(Qt::Key_Down);
        app.press(Qt::Key_Down);
        app.press(Qt::Key_Return);
        EXPECT_EQ(readText("/opt/unit.cfg"), QString("US\n"));
        ASSERT_EQ(app.shown(), QString("schermataDisclaimerLicense"));
        EXPECT_EQ(app.w().schermataDisclaimerLicensePage->returnSeenFlag, 1);
        EXPECT_EQ(app.w().schermataDisclaimerLicensePage->noticeMode, 0);

        app.press(Qt::Key_Return);
        EXPECT_EQ(app.w().schermataDisclaimerLicensePage->noticeMode, 1);
        EXPECT_FALSE(exists("/opt/discLic.cfg"));
        app.press(Qt::Key_Return);
        EXPECT_EQ(app.shown(), QString("schermataDiLavoro"));
        EXPECT_TRUE(exists("/opt/discLic.cfg"));
    }
    App again;
    EXPECT_EQ(again.shown(), QString("schermataDiLavoro"));
}

// The language setting kept on another file system, /opt/language.cfg a
// link to it: the language chosen lands there, and the link stays.
TEST(FirstStart, TheLanguageChosenLandsInTheFileTheSettingLinkLeadsTo)
{
    const QString kept = "/dev/shm/settings/language.cfg";
    ASSERT_TRUE(QDir().mkpath("/dev/shm/settings"));
    writeText(kept, "\n");
    removeFile("/opt/language.cfg");
    ASSERT_TRUE(QFile::link(kept, "/opt/language.cfg"));
    App app;
    ASSERT_EQ(app.shown(), QString("selezioneLingua"));
    // Up twice: Italian, then English.
    app.press(Qt::Key_Up);
    app.press(Qt::Key_Up);
    app.press(Qt::Key_Return);
    EXPECT_EQ(app.shown(), QString("selezioneUnitaDiMisura"));
    EXPECT_EQ(readText(kept), QString("en\n"));
    EXPECT_EQ(QFileInfo("/opt/language.cfg").symLinkTarget(), kept);
}

// The language setting linked to a device, as /dev/null: the setting
// reads as empty at every read, as a stored empty language does, and a
// choice is stored nowhere. The language page comes at every start; the
// language chosen there is not used even before the next start, by a page
// that reads the setting anew (the notice shows its version lines only).
// The device and the link stay as they are.
TEST(FirstStart, TheLanguageChosenWithTheSettingLinkedToADeviceLeavesTheDeviceThere)
{
    // The board's own /dev/null, there for any user.
    const QString device = "/dev/null";
    struct stat before;
    ASSERT_EQ(::lstat(QFile::encodeName(device).constData(), &before), 0);
    ASSERT_TRUE(S_ISCHR(before.st_mode));
    removeFile("/opt/language.cfg");
    ASSERT_TRUE(QFile::link(device, "/opt/language.cfg"));
    const QString versionLines = QString("Sw Ver 1.5\nFS Version: ") + readText("/opt/fsVer.txt") + "\n";
    ASSERT_FALSE(readText("/opt/disclaimer.en").isEmpty());
    {
        App app;
        ASSERT_EQ(app.shown(), QString("selezioneLingua"));
        // Up twice: Italian, then English.
        app.press(Qt::Key_Up);
        app.press(Qt::Key_Up);
        app.press(Qt::Key_Return);
        ASSERT_EQ(app.shown(), QString("selezioneUnitaDiMisura"));
        app.press(Qt::Key_Down);
        app.press(Qt::Key_Return);
        ASSERT_EQ(app.shown(), QString("schermataDisclaimerLicense"));
        const QLabel *notice = app.w().schermataDisclaimerLicensePage->findChild<QLabel *>("avvisoLabel");
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->text(), versionLines);
        app.press(Qt::Key_Escape);
        EXPECT_EQ(app.shown(), QString("schermataDiLavoro"));
    }
    struct stat after;
    ASSERT_EQ(::lstat(QFile::encodeName(device).constData(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode)) << "mode " << QString::number(after.st_mode, 8).toStdString();
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(QFileInfo("/opt/language.cfg").symLinkTarget(), device);
    // The next start asks for the language again.
    App again;
    EXPECT_EQ(again.shown(), QString("selezioneLingua"));
}

TEST(FirstStart, WithTheNoticeAcceptedTheUnitPageLeadsToWork)
{
    writeText("/opt/language.cfg", "\n");
    acceptNotice();
    App app;
    app.press(Qt::Key_Down);
    app.press(Qt::Key_Return);
    ASSERT_EQ(app.shown(), QString("selezioneUnitaDiMisura"));
    app.press(Qt::Key_Up);
    app.press(Qt::Key_Return);
    EXPECT_EQ(app.shown(), QString("schermataDiLavoro"));
}

TEST(FirstStart, LeavingTheNoticeByEscapeAcceptsItToo)
{
    App app;
    ASSERT_EQ(app.shown(), QString("schermataDisclaimerLicense"));
    app.press(Qt::Key_Escape);
    EXPECT_EQ(app.shown(), QString("schermataDiLavoro"));
    EXPECT_TRUE(exists("/opt/discLic.cfg"));
}

// ================================================================ navigation

namespace {

struct NavCase {
    const char *name;
    std::function<void(MainWindow &)> from;  // shows the starting page
    std::function<void(MainWindow &)> signal;
    const char *to;
    std::function<void(App &)> check;
};

void noCheck(App &) {}

}  // namespace

TEST(Navigation, EveryPageSignalLeadsToItsPage)
{
    acceptNotice();
    App app;
    app.quiet();
    MainWindow &w = app.w();
    auto work = [](MainWindow &m) { m.slowShowSchermataDiLavoroPage(); };
    auto withFault = [](MainWindow &m) {
        // The fault list stays open only while a used fault is active.
        m.stateData.errors[errSprayWarnLow] = 1;
        m.slotSetData(m.stateData);
        m.slotShowErroriPage();
    };
    std::vector<NavCase> cases = {
        {"language -> units", [](MainWindow &m) { m.slowShowSelezioneLinguaPage(); },
         [](MainWindow &m) { emit m.selezioneLinguaPage->signalExitPage(); }, "selezioneUnitaDiMisura", noCheck},
        {"units -> work (notice accepted)", [](MainWindow &m) { m.slowShowSelezioneUnitPage(); },
         [](MainWindow &m) { emit m.selezioneUnitaDiMisuraPage->signalExitPage(); }, "schermataDiLavoro", noCheck},
        {"units -> notice (not accepted)",
         [](MainWindow &m) {
             removeFile("/opt/discLic.cfg");
             m.slowShowSelezioneUnitPage();
         },
         [](MainWindow &m) { emit m.selezioneUnitaDiMisuraPage->signalExitPage(); }, "schermataDisclaimerLicense",
         [](App &a) {
             EXPECT_EQ(a.w().schermataDisclaimerLicensePage->noticeMode, 0);
             EXPECT_EQ(a.w().schermataDisclaimerLicensePage->autoAdvanceFlag, 0);
         }},
        {"notice -> work, accepted",
         [](MainWindow &m) {
             removeFile("/opt/discLic.cfg");
             m.slowShowDisclaimerLicensePage(0, false);
         },
         [](MainWindow &m) { emit m.schermataDisclaimerLicensePage->signalExitPage(); }, "schermataDiLavoro",
         [](App &) { EXPECT_TRUE(exists("/opt/discLic.cfg")); }},
        {"work F7 -> language", work, [](MainWindow &m) { emit m.schermataDiLavoroPage->signalShowSelezioneLinguaPage(); },
         "selezioneLingua", noCheck},
        {"work F6 -> notice with automatic advance", work,
         [](MainWindow &m) { emit m.schermataDiLavoroPage->signalShowDisclaimerLicensePage(0, true); },
         "schermataDisclaimerLicense",
         [](App &a) {
             EXPECT_EQ(a.w().schermataDisclaimerLicensePage->noticeMode, 0);
             EXPECT_EQ(a.w().schermataDisclaimerLicensePage->autoAdvanceFlag, 1);
         }},
        {"work -> calibration notice", work, [](MainWindow &m) { emit m.schermataDiLavoroPage->signalInizioTaratura(); },
         "avvisoInizioTaratura", noCheck},
        {"work -> warm-up notice", work,
         [](MainWindow &m) { emit m.schermataDiLavoroPage->signalInizioRiscaldamento(); },
         "avvisoInizioRiscaldamento", noCheck},
        {"work F3 -> calculator", work, [](MainWindow &m) { emit m.schermataDiLavoroPage->signalShowCalcoloPage(); },
         "schermataCalcolo", [](App &a) { EXPECT_EQ(a.w().schermataCalcoloPage->fromPage, 0); }},
        {"work F2 -> nozzle table", work, [](MainWindow &m) { emit m.schermataDiLavoroPage->signalShowTabellaPage(); },
         "schermataTabella", [](App &a) { EXPECT_EQ(a.w().schermataTabellaPage->fromPage, 0); }},
        {"work -> fault list", work,
         [](MainWindow &m) {
             m.stateData.errors[errDm1Timeout] = 1;
             m.slotSetData(m.stateData);
             emit m.schermataDiLavoroPage->signalShowErroriPage();
         },
         "schermataErrori", noCheck},
        {"work -> fault list without a fault: back to work", work,
         [](MainWindow &m) { emit m.schermataDiLavoroPage->signalShowErroriPage(); }, "schermataDiLavoro", noCheck},
        {"work Tab held -> engineering", work,
         [](MainWindow &m) { emit m.schermataDiLavoroPage->signalShowEngineeringDiagnosticPage(); },
         "schermataEngineeringDiagnostic", noCheck},
        {"work's own exit reaches nothing", work, [](MainWindow &m) { emit m.schermataDiLavoroPage->signalExitPage(); },
         "schermataDiLavoro", noCheck},
        {"calibration notice -> calibration wait, progress 0 pushed",
         [](MainWindow &m) {
             m.stateData.calStatus = 60;
             m.slowShowAvvisoInizioTaraturaPage();
         },
         [](MainWindow &m) { emit m.avvisoInizioTaraturaPage->signalInizioTaratura(); }, "schermataAttesaTaratura",
         [](App &a) {
             EXPECT_EQ(a.w().stateData.calStatus, 0);
             EXPECT_EQ(a.w().schermataAttesaTaraturaPage->pageTsData.calStatus, 0);
             EXPECT_EQ(a.w().schermataDiLavoroPage->pageTsData.calStatus, 0);
         }},
        {"warm-up notice -> warm-up wait, progress 0 pushed",
         [](MainWindow &m) {
             m.stateData.sprayWarmComp = 60;
             m.slowShowAvvisoInizioRiscaldamentoPage();
         },
         [](MainWindow &m) { emit m.avvisoInizioRiscaldamentoPage->signalInizioRiscaldamento(); },
         "schermataAttesaRiscaldamento",
         [](App &a) {
             EXPECT_EQ(a.w().stateData.sprayWarmComp, 0);
             EXPECT_EQ(a.w().schermataAttesaRiscaldamentoPage->pageTsData.sprayWarmComp, 0);
         }},
        {"calibration result -> calculator", [](MainWindow &m) { m.slowShowTaraturaTerminataPage(); },
         [](MainWindow &m) { emit m.schermataTaraturaTerminataPage->signalShowCalcoloPage(); }, "schermataCalcolo",
         [](App &a) { EXPECT_EQ(a.w().schermataCalcoloPage->fromPage, 1); }},
        {"calculator from work -> nozzle table towards calibration", [](MainWindow &m) {
             m.slowShowCalcoloPageFromWorkPage();
         },
         [](MainWindow &m) { emit m.schermataCalcoloPage->signalShowTabellaPage(); }, "schermataTabella",
         [](App &a) { EXPECT_EQ(a.w().schermataTabellaPage->fromPage, 1); }},
        {"calculator -> calibration result", [](MainWindow &m) { m.slowShowCalcoloPageFromCalibrationPage(); },
         [](MainWindow &m) { emit m.schermataCalcoloPage->signalGoToCalibrationPage(); },
         "schermataTaraturaTerminata", noCheck},
        {"nozzle table -> calibration result", [](MainWindow &m) { m.slotShowTabellaPageFromCalibrationPage(); },
         [](MainWindow &m) { emit m.schermataTabellaPage->signalGoToCalibrationPage(); },
         "schermataTaraturaTerminata", noCheck},
        {"calculator -> work", [](MainWindow &m) { m.slowShowCalcoloPageFromWorkPage(); },
         [](MainWindow &m) { emit m.schermataCalcoloPage->signalGoToWorkPage(); }, "schermataDiLavoro", noCheck},
        {"nozzle table -> work", [](MainWindow &m) { m.slowShowTabellaPageFromWorkPage(); },
         [](MainWindow &m) { emit m.schermataTabellaPage->signalGoToWorkPage(); }, "schermataDiLavoro", noCheck},
        {"fault list -> work", withFault, [](MainWindow &m) { emit m.schermataErroriPage->signalGoToWorkPage(); },
         "schermataDiLavoro", noCheck},
        {"fault list clear: no page change", withFault,
         [](MainWindow &m) { emit m.schermataErroriPage->signalClearSprayWarn(); }, "schermataErrori",
         [](App &a) { EXPECT_EQ(a.w().txCanData.clearSprayWarnReq, 1); }},
        {"engineering's go-to-work reaches nothing", [](MainWindow &m) { m.slotShowEngineeringDiagnosticPage(); },
         [](MainWindow &m) { emit m.schermataEngineeringDiagnosticPage->signalGoToWorkPage(); },
         "schermataEngineeringDiagnostic", noCheck},
        {"work: new desired rate, no page change", work,
         [](MainWindow &m) { emit m.schermataDiLavoroPage->signalNewPortataDesiderata(450); }, "schermataDiLavoro",
         [](App &a) {
             EXPECT_EQ(a.w().stateData.portataDesiderata, 450);
             EXPECT_EQ(readText("/opt/targetRatio.txt"), QString("450\n"));
         }},
        {"work: drum", work, [](MainWindow &m) { emit m.schermataDiLavoroPage->signalPushButtonTamburoClicked(); },
         "schermataDiLavoro", [](App &a) { EXPECT_EQ(a.w().txCanData.tamburoCmd, 1); }},
        {"work: additive", work, [](MainWindow &m) { emit m.schermataDiLavoroPage->signalPushButtonAdditivoClicked(); },
         "schermataDiLavoro", [](App &a) { EXPECT_EQ(a.w().txCanData.additivoCmd, 1); }},
        {"work: partial reset", work, [](MainWindow &m) { emit m.schermataDiLavoroPage->signalDeletePart(); },
         "schermataDiLavoro", [](App &a) { EXPECT_EQ(a.w().txCanData.deletePartReq, 1); }},
        {"work: total reset", work, [](MainWindow &m) { emit m.schermataDiLavoroPage->signalDeleteTotal(); },
         "schermataDiLavoro", [](App &a) { EXPECT_EQ(a.w().txCanData.deleteTotalReq, 1); }},
    };
    // Every page's exit leads to work.
    struct Exit {
        const char *name;
        std::function<void(MainWindow &)> from;
        std::function<void(MainWindow &)> signal;
    } exits[] = {
        {"calibration notice", [](MainWindow &m) { m.slowShowAvvisoInizioTaraturaPage(); },
         [](MainWindow &m) { emit m.avvisoInizioTaraturaPage->signalExitPage(); }},
        {"warm-up notice", [](MainWindow &m) { m.slowShowAvvisoInizioRiscaldamentoPage(); },
         [](MainWindow &m) { emit m.avvisoInizioRiscaldamentoPage->signalExitPage(); }},
        {"calibration wait", [](MainWindow &m) { m.slowShowAttresaTaraturaPage(); },
         [](MainWindow &m) { emit m.schermataAttesaTaraturaPage->signalExitPage(); }},
        {"warm-up wait", [](MainWindow &m) { m.slowShowAttresaRiscaldamentoPage(); },
         [](MainWindow &m) { emit m.schermataAttesaRiscaldamentoPage->signalExitPage(); }},
        {"calibration result", [](MainWindow &m) { m.slowShowTaraturaTerminataPage(); },
         [](MainWindow &m) { emit m.schermataTaraturaTerminataPage->signalExitPage(); }},
        {"calculator", [](MainWindow &m) { m.slowShowCalcoloPageFromWorkPage(); },
         [](MainWindow &m) { emit m.schermataCalcoloPage->signalExitPage(); }},
        {"nozzle table", [](MainWindow &m) { m.slowShowTabellaPageFromWorkPage(); },
         [](MainWindow &m) { emit m.schermataTabellaPage->signalExitPage(); }},
        {"fault list", withFault, [](MainWindow &m) { emit m.schermataErroriPage->signalExitPage(); }},
        {"engineering", [](MainWindow &m) { m.slotShowEngineeringDiagnosticPage(); },
         [](MainWindow &m) { emit m.schermataEngineeringDiagnosticPage->signalExitPage(); }},
    };
    for (const Exit &e : exits)
        cases.push_back({e.name, e.from, e.signal, "schermataDiLavoro", noCheck});

    for (const NavCase &c : cases) {
        SCOPED_TRACE(c.name);
        acceptNotice();
        w.setDefaultData();
        c.from(w);
        c.signal(w);
        EXPECT_EQ(app.shown(), QString(c.to));
        c.check(app);
    }
}

// A page that the calculator's F2 shows keeps the calculator from showing
// beside it: the show slot hides every page, the calculator included.
TEST(Navigation, CalculatorF2OpensTheTableTowardsCalibrationFromTheWorkPage)
{
    acceptNotice();
    App app;
    ASSERT_EQ(app.shown(), QString("schermataDiLavoro"));
    app.press(Qt::Key_F3);
    ASSERT_EQ(app.shown(), QString("schermataCalcolo"));
    EXPECT_EQ(app.w().schermataCalcoloPage->fromPage, 0);
    app.press(Qt::Key_F2);
    EXPECT_EQ(app.shown(), QString("schermataTabella"));
    EXPECT_EQ(app.w().schermataTabellaPage->fromPage, 1);
    app.press(Qt::Key_Escape);
    EXPECT_EQ(app.shown(), QString("schermataDiLavoro"));
}

// ================================================================ keys

TEST(Keys, APageShownDuringAKeyGetsThatKeyOnlyWhenItComesLaterInThePageOrder)
{
    acceptNotice();
    App app;
    app.quiet();
    MainWindow &w = app.w();
    // Later: the unit page (2) shows the notice page (7), which takes the
    // same Return as the one it passes over.
    removeFile("/opt/discLic.cfg");
    w.slowShowSelezioneUnitPage();
    app.press(Qt::Key_Up);
    app.press(Qt::Key_Return);
    ASSERT_EQ(app.shown(), QString("schermataDisclaimerLicense"));
    EXPECT_EQ(w.schermataDisclaimerLicensePage->returnSeenFlag, 1);

    // Earlier: F1 on the fault list (11) with no fault left shows the work
    // page (3), which would move to its next data set on F1.
    acceptNotice();
    w.stateData.errors[errSprayWarnHigh] = 1;
    w.slotSetData(w.stateData);
    w.slotShowErroriPage();
    ASSERT_EQ(app.shown(), QString("schermataErrori"));
    const int dataSet = w.schermataDiLavoroPage->dataSet;
    w.stateData.errors[errSprayWarnHigh] = 0;
    w.slotSetData(w.stateData);
    app.press(Qt::Key_F1);
    ASSERT_EQ(app.shown(), QString("schermataDiLavoro"));
    EXPECT_EQ(w.schermataDiLavoroPage->dataSet, dataSet);
    // The same key on the work page itself does move it.
    app.press(Qt::Key_F1);
    EXPECT_NE(w.schermataDiLavoroPage->dataSet, dataSet);
}

TEST(Keys, KeysReachOnlyTheVisiblePage)
{
    acceptNotice();
    App app;
    app.quiet();
    MainWindow &w = app.w();
    ASSERT_EQ(app.shown(), QString("schermataDiLavoro"));
    // F8 on the work page switches the drum on.
    app.press(Qt::Key_F8);
    EXPECT_EQ(w.txCanData.tamburoCmd, 1);
    app.press(Qt::Key_F5);
    EXPECT_EQ(w.txCanData.additivoCmd, 1);

    // On the calculator the work page's keys do nothing.
    w.txCanData.tamburoCmd = 0;
    w.slowShowCalcoloPageFromWorkPage();
    app.press(Qt::Key_F8);
    EXPECT_EQ(w.txCanData.tamburoCmd, 0);
    EXPECT_EQ(app.shown(), QString("schermataCalcolo"));
}

TEST(Keys, TheDesiredRateEditedOnTheWorkPageIsStoredAndSent)
{
    acceptNotice();
    writeText("/opt/targetRatio.txt", "500\n");
    App app;
    app.quiet();
    ASSERT_EQ(app.shown(), QString("schermataDiLavoro"));
    // Up: start item; Up: desired rate; Return: edit; Up: one step; Return.
    for (int k : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Return, Qt::Key_Up, Qt::Key_Return})
        app.press(k);
    EXPECT_EQ(app.w().stateData.portataDesiderata, 510);
    EXPECT_EQ(readText("/opt/targetRatio.txt"), QString("510\n"));
    can_frame f;
    app.bus().drain();
    ASSERT_TRUE(app.next({txImplementControl}, &f));
    EXPECT_EQ(f.data[2] | (f.data[3] << 8), 510);
}

// Releases go to the work page only: releasing Tab stops the hold that
// opens the engineering page; holding it 3 s opens the page.
TEST(Keys, ReleasesGoToTheWorkPageOnly)
{
    acceptNotice();
    App app;
    app.quiet();
    MainWindow &w = app.w();
    ASSERT_EQ(app.shown(), QString("schermataDiLavoro"));
    app.press(Qt::Key_Tab);
    EXPECT_TRUE(w.schermataDiLavoroPage->engineeringTimer->isActive());
    app.release(Qt::Key_Tab);
    EXPECT_FALSE(w.schermataDiLavoroPage->engineeringTimer->isActive());

    app.press(Qt::Key_Tab);
    ASSERT_TRUE(spinUntil([&] { return app.shown() == "schermataEngineeringDiagnostic"; }));

    // A release on another page is not offered to it: the calculator
    // would leave on an Escape.
    w.slowShowCalcoloPageFromWorkPage();
    app.release(Qt::Key_Escape);
    EXPECT_EQ(app.shown(), QString("schermataCalcolo"));
    app.press(Qt::Key_Escape);
    EXPECT_EQ(app.shown(), QString("schermataDiLavoro"));
}

TEST(Keys, EncoderStepsGoToTheSelectionPages)
{
    writeText("/opt/language.cfg", "\n");
    App app;
    app.quiet();
    ASSERT_EQ(app.shown(), QString("selezioneLingua"));
    app.w().slotEncoderEvent(103);
    app.w().slotEncoderEvent(103);
    app.w().slotEncoderEvent(103);
    app.press(Qt::Key_Return);
    // Italian, English, German.
    EXPECT_EQ(readText("/opt/language.cfg"), QString("de\n"));
    ASSERT_EQ(app.shown(), QString("selezioneUnitaDiMisura"));
    // SI, then US.
    app.w().slotEncoderEvent(108);
    app.w().slotEncoderEvent(108);
    app.press(Qt::Key_Return);
    EXPECT_EQ(readText("/opt/unit.cfg"), QString("US\n"));
}

// ================================================================ completion polls

TEST(CompletionPolls, ACalibrationEndsWhenProgressPassed99WithAValueMeasuredAfterHalfWay)
{
    acceptNotice();
    App app;
    MainWindow &w = app.w();
    app.quiet();
    w.timerTaraturaPoll->start();
    Ticks polls(w.timerTaraturaPoll);
    w.slowShowAttresaTaraturaPage();
    ASSERT_EQ(app.shown(), QString("schermataAttesaTaratura"));

    // An old measurement is dropped while the progress is at most 49.
    w.stateData.calValue = 777;
    app.deliver(rxCalibration1, "0531");  // progress 49
    int at = polls.count;
    ASSERT_TRUE(spinUntil([&] { return polls.count > at; }));
    EXPECT_EQ(w.stateData.calValue, noDataValue);

    // 100 % without a measured value: the page stays.
    app.deliver(rxCalibration1, "0564");
    at = polls.count;
    ASSERT_TRUE(spinUntil([&] { return polls.count > at + 1; }));
    EXPECT_EQ(app.shown(), QString("schermataAttesaTaratura"));

    // The measured value arrives: the next poll shows the result.
    app.deliver(rxCalibration2, "D204");
    ASSERT_TRUE(spinUntil([&] { return app.shown() == "schermataTaraturaTerminata"; }));
    EXPECT_EQ(w.stateData.calStatus, noDataValue);
    // Not pushed at once.
    EXPECT_EQ(w.schermataTaraturaTerminataPage->pageTsData.calStatus, 100);
    EXPECT_EQ(w.schermataTaraturaTerminataPage->pageTsData.calValue, 1234);
}

TEST(CompletionPolls, AWarmUpEndsOnTheFirstPollThatSeesProgressAbove99)
{
    acceptNotice();
    App app;
    MainWindow &w = app.w();
    app.quiet();
    w.timerRiscaldamentoPoll->start();
    w.slowShowAttresaRiscaldamentoPage();
    ASSERT_EQ(app.shown(), QString("schermataAttesaRiscaldamento"));
    app.deliver(rxSprayWarmSeq, "012C0163");  // 99 %
    Ticks polls(w.timerRiscaldamentoPoll);
    ASSERT_TRUE(spinUntil([&] { return polls.count > 0; }));
    EXPECT_EQ(app.shown(), QString("schermataAttesaRiscaldamento"));

    app.deliver(rxSprayWarmSeq, "012C0164");  // 100 %
    ASSERT_TRUE(spinUntil([&] { return app.shown() == "schermataDiLavoro"; }));
    EXPECT_EQ(w.stateData.sprayWarmComp, noDataValue);
    EXPECT_EQ(w.schermataDiLavoroPage->pageTsData.sprayWarmComp, 100);
}

TEST(CompletionPolls, PollsDoNothingWhileTheirWaitPageIsHidden)
{
    acceptNotice();
    App app;
    MainWindow &w = app.w();
    app.quiet();
    w.stateData.calStatus = 100;
    w.stateData.calValue = 5;
    w.stateData.sprayWarmComp = 100;
    w.slotTimerIncTaraturaProcess();
    w.slotTimerIncRiscaldamentoProcess();
    EXPECT_EQ(app.shown(), QString("schermataDiLavoro"));
    EXPECT_EQ(w.stateData.calStatus, 100);
    EXPECT_EQ(w.stateData.calValue, 5);
    EXPECT_EQ(w.stateData.sprayWarmComp, 100);
}

// The never-started calibration time-outs end the calibration wait when
// they run.
TEST(CompletionPolls, CalibrationTimeOutsLeaveTheWaitPageForWork)
{
    acceptNotice();
    App app;
    MainWindow &w = app.w();
    app.quiet();
    for (void (MainWindow::*timeout)() : {&MainWindow::slotTimeoutCalibration1Msg,
                                          &MainWindow::slotTimeoutCalibration2Msg}) {
        w.slowShowAttresaTaraturaPage();
        (w.*timeout)();
        EXPECT_EQ(app.shown(), QString("schermataDiLavoro"));
        (w.*timeout)();
        EXPECT_EQ(app.shown(), QString("schermataDiLavoro"));
    }
}
