/*
 * Runs the operator application's main window: it owns the pages, the CAN receive thread, the
 * timers and the two records that join them. Decoded values arrive as queued calls, are stored
 * with their fault flags in stateData, and push() hands that record to the pages. Operator
 * commands go the other way: page signals change txCanData, and periodic timers pass it to the CAN
 * encoders. Restarted supervision timers turn silence into no-data values through the same receive
 * handlers. Pages are switched only after hideAllPages(), because key routing, completion polls
 * and two of the transmit slots act on which page is visible.
 */
#include "mainwindow.h"

#include "QCanTap.h"
#include "avvio.h"
#include "avvisoInizioRiscaldamento.h"
#include "avvisoInizioTaratura.h"
#include "pageconvention.h"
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
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QTimer>

namespace {

// DM1 trouble codes of the three valve outputs and the failure modes
// (FMI) that raise a fault flag.
const qint32 spnMixSvOutput = 520251;
const qint32 spnSpraySvOutput = 520253;
const qint32 spnSprayTsOutput = 520255;
// The accepted modes are 3, 4 and 5, both ends included. slotRxDM1_error subtracts fmiFirst to get
// an offset of 0 to 2 into three neighbouring flags, so widening this range needs matching flags
// for each output.
const qint32 fmiFirst = 3;
const qint32 fmiLast = 5;

// The implement's 2-bit states.
const qint32 stateOff = 0;
const qint32 stateOn = 1;
// The handlers of 2-bit states raise a fault flag on 2 and clear it on 0 or 1. The remaining code
// 3 matches none of these constants.
const qint32 stateError = 2;

// The notice page as shown at start-up and after the unit page.
const int noticeModeNotice = 0;

// The receive thread's values reach the window's slots as queued calls
// addressed to `rx`, a plain object of the GUI thread, rather than to the
// window itself: Qt hands each call straight to that object, without the
// widget's own event handling and the event filters that the window's menu
// bar and status bar install on it (about a tenth of the cost of a frame).
// Each slot runs as before: in the GUI thread, one call at a time, in the
// order the values were emitted.
template <typename Signal, typename Slot>
void connectRx(QCanTap *tap, Signal signal, QObject *rx, MainWindow *window, Slot slot)
{
    // The context object decides the thread: an emit from the receive thread is queued to the
    // thread rx lives in, and the connection ends when rx is destroyed. The generic lambda passes
    // on whatever the signal carries, so a slot whose parameters do not fit its signal fails to
    // compile.
    QObject::connect(tap, signal, rx, [window, slot](auto... values) { (window->*slot)(values...); });
}

}  // namespace

// Builds everything in a fixed order: splash page, hidden pages, receive thread, timers,
// connections, default data, first page, and last the start of the timers. The order matters
// because push() and hideAllPages() use the page pointers without a null test, and the transmit
// ticks use canTap and txCanData.
MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent),
      languageClass(),
      unitClass(),
      commonClass(),
      avvioPage(nullptr),
      selezioneLinguaPage(nullptr),
      selezioneUnitaDiMisuraPage(nullptr),
      schermataDiLavoroPage(nullptr),
      avvisoInizioTaraturaPage(nullptr),
      schermataAttesaTaraturaPage(nullptr),
      schermataAttesaRiscaldamentoPage(nullptr),
      schermataDisclaimerLicensePage(nullptr),
      schermataTaraturaTerminataPage(nullptr),
      schermataCalcoloPage(nullptr),
      schermataTabellaPage(nullptr),
      schermataErroriPage(nullptr),
      schermataEngineeringDiagnosticPage(nullptr),
      avvisoInizioRiscaldamentoPage(nullptr),
      stateData(),
      txCanData(),
      canTap(nullptr),
      ui(new Ui_MainWindow),
      pagesBuilt(false)
{
    // The unit code of the unitClass part is fixed from here on: the
    // desired flow rate is always clamped to the limit of this system.
    ui->setupUi(this);
    // A translucent background has to be requested before the window is first shown.
    setAttribute(Qt::WA_TranslucentBackground);
    // Changing the flags of a visible widget hides it, so this comes before showFullScreen().
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    showFullScreen();

    // The hidden pages' full-screen artwork is decoded when each page is
    // first shown (the splash page's is on the screen at once).
    auto *artwork = new pageConvention::laterArtwork(
        {
            {":/media/SchermataDiLavoro.png", ""},
            {":/media/Lingua.png", ":/screen/Lingua.png"},
            {":/media/UnitaDiMisura.png", ""},
            {":/media/TaraturaStart.png", ""},
            {":/media/TaraturaInCorso.png", ""},
            {":/media/Disclaimer.png", ""},
            {":/media/TaraturaEseguita.png", ""},
            {":/media/schermataDiCalcolo_no_Button.png", ""},
            {":/media/schermataTabella_noButton.png", ""},
            {":/media/SchermataErrore_b.png", ""},
            {":/media/sfondo.png", ""},
        },
        this);

    // The splash page is drawn while the rest is built.
    avvioPage = new avvio(this);
    avvioPage->setVisible(true);
    // The event loop does not run yet, so without this call the splash page would not be painted
    // until the constructor had finished. Key events can also be delivered here, while the other
    // page pointers are still null; pagesBuilt keeps the key handlers away from them.
    QCoreApplication::processEvents();

    // The window is the parent of each page and deletes it as a child; the destructor therefore
    // does not name them.
    selezioneLinguaPage = new selezioneLingua(this);
    selezioneUnitaDiMisuraPage = new selezioneUnitaDiMisura(this);
    schermataDiLavoroPage = new schermataDiLavoro(this);
    avvisoInizioTaraturaPage = new avvisoInizioTaratura(this);
    schermataAttesaRiscaldamentoPage = new schermataAttesaRiscaldamento(this);
    schermataAttesaTaraturaPage = new schermataAttesaTaratura(this);
    schermataDisclaimerLicensePage = new schermataDisclaimerLicense(this);
    schermataTaraturaTerminataPage = new schermataTaraturaTerminata(this);
    schermataCalcoloPage = new schermataCalcolo(this);
    schermataTabellaPage = new schermataTabella(this);
    schermataErroriPage = new schermataErrori(this);
    schermataEngineeringDiagnosticPage = new schermataEngineeringDiagnostic(this);
    avvisoInizioRiscaldamentoPage = new avvisoInizioRiscaldamento(this);

    // An explicit hide also keeps a page hidden when its parent is shown again; a child without
    // one would appear together with the window.
    selezioneLinguaPage->setVisible(false);
    selezioneUnitaDiMisuraPage->setVisible(false);
    schermataDiLavoroPage->setVisible(false);
    avvisoInizioTaraturaPage->setVisible(false);
    schermataAttesaTaraturaPage->setVisible(false);
    schermataAttesaRiscaldamentoPage->setVisible(false);
    schermataDisclaimerLicensePage->setVisible(false);
    schermataTaraturaTerminataPage->setVisible(false);
    schermataCalcoloPage->setVisible(false);
    schermataTabellaPage->setVisible(false);
    schermataErroriPage->setVisible(false);
    schermataEngineeringDiagnosticPage->setVisible(false);
    avvisoInizioRiscaldamentoPage->setVisible(false);
    // From here the key and encoder handlers may walk through the pages, since the pointers they
    // use are set.
    pagesBuilt = true;
    // The pages are handed over while still hidden, so the first show of each one, further down or
    // later, comes after watch().
    for (QWidget *page : std::initializer_list<QWidget *>{
             selezioneLinguaPage, selezioneUnitaDiMisuraPage, schermataDiLavoroPage, avvisoInizioTaraturaPage,
             schermataAttesaTaraturaPage, schermataAttesaRiscaldamentoPage, schermataDisclaimerLicensePage,
             schermataTaraturaTerminataPage, schermataCalcoloPage, schermataTabellaPage, schermataErroriPage,
             schermataEngineeringDiagnosticPage, avvisoInizioRiscaldamentoPage})
        artwork->watch(page);

    // The receive thread brings the CAN interfaces up; until it has, the
    // encoders refuse at once and the next transmit tick tries again.
    canTap = new QCanTap(this);
    // InheritPriority gives the receive thread the priority of the thread that starts it.
    canTap->start(QThread::InheritPriority);

    // The timers are only created and connected here. They start at the end of the constructor,
    // when setDefaultData() has filled txCanData, so the first tick already carries the stored
    // flow rate.
    timerTxImplementControl = newTimer(txPeriodMs, false);
    timerTxCalibration1 = newTimer(txPeriodMs, false);
    timerTxSprayWarmSeq = newTimer(txPeriodMs, false);
    timerTxWorkCounter1 = newTimer(txPeriodMs, false);
    timerTxWorkCounter2 = newTimer(txPeriodMs, false);
    // These timers live in the window's thread, so their ticks and the queued receive handlers run
    // one after another and share stateData and txCanData without a lock.
    connect(timerTxImplementControl, &QTimer::timeout, this, &MainWindow::slotSendImplementControlMsg);
    connect(timerTxCalibration1, &QTimer::timeout, this, &MainWindow::slotSendCalibration1Msg);
    connect(timerTxSprayWarmSeq, &QTimer::timeout, this, &MainWindow::slotSendSendSprayWarmSeqMsg);
    connect(timerTxWorkCounter1, &QTimer::timeout, this, &MainWindow::slotSendWorkCounter1Msg);
    connect(timerTxWorkCounter2, &QTimer::timeout, this, &MainWindow::slotSendWorkCounter2Msg);

    // These timers repeat. While a supervised message stays silent its timeout slot runs again
    // after each rxTimeoutMs, and each arrival of the message restarts the count.
    timerRxImplementControl = newTimer(rxTimeoutMs, false);
    timerRxWorkControl1 = newTimer(rxTimeoutMs, false);
    timerRxWorkControl2 = newTimer(rxTimeoutMs, false);
    timerRxHoursCounter = newTimer(rxTimeoutMs, false);
    timerRxCalibration1 = newTimer(rxTimeoutMs, false);
    timerRxCalibration2 = newTimer(rxTimeoutMs, false);
    timerRxLevelTimeout = newTimer(rxTimeoutMs, false);
    timerRxEngineeringDiagnostic1 = newTimer(rxTimeoutMs, false);
    timerRxEngineeringDiagnostic2 = newTimer(rxTimeoutMs, false);
    timerRxDM1 = newTimer(rxTimeoutMs, false);
    connect(timerRxImplementControl, &QTimer::timeout, this, &MainWindow::slotTimeoutImplementControlMsg);
    connect(timerRxWorkControl1, &QTimer::timeout, this, &MainWindow::slotTimeoutWorkControl1Msg);
    connect(timerRxWorkControl2, &QTimer::timeout, this, &MainWindow::slotTimeoutWorkControl2Msg);
    connect(timerRxHoursCounter, &QTimer::timeout, this, &MainWindow::slotTimeoutHoursCountersMsg);
    connect(timerRxCalibration1, &QTimer::timeout, this, &MainWindow::slotTimeoutCalibration1Msg);
    connect(timerRxCalibration2, &QTimer::timeout, this, &MainWindow::slotTimeoutCalibration2Msg);
    connect(timerRxLevelTimeout, &QTimer::timeout, this, &MainWindow::slotTimeoutLowLevelMsg);
    connect(timerRxEngineeringDiagnostic1, &QTimer::timeout, this,
            &MainWindow::slotTimeoutEngineeringDiagnostic1Msg);
    connect(timerRxEngineeringDiagnostic2, &QTimer::timeout, this,
            &MainWindow::slotTimeoutEngineeringDiagnostic2Msg);
    connect(timerRxDM1, &QTimer::timeout, this, &MainWindow::slotTimeoutDM1Msg);

    // Single shot: a hold timer fires once, faultHoldMs after the last matching DM1 code, and
    // clears the flags of its own output.
    timerHoldMixSv = newTimer(faultHoldMs, true);
    timerHoldSpraySv = newTimer(faultHoldMs, true);
    timerHoldSprayTs = newTimer(faultHoldMs, true);
    connect(timerHoldMixSv, &QTimer::timeout, this, &MainWindow::slotClearMixSVSolenoidValveOutputError);
    connect(timerHoldSpraySv, &QTimer::timeout, this, &MainWindow::slotClearSpraySVSolenoidValveOutputError);
    connect(timerHoldSprayTs, &QTimer::timeout, this, &MainWindow::slotClearSprayTSSolenoidValveOutputError);

    // Navigation: a page never shows another one; it emits, and a show
    // slot here hides every page and shows the target.
    connect(selezioneLinguaPage, &selezioneLingua::signalExitPage, this, &MainWindow::slowShowSelezioneUnitPage);
    connect(selezioneUnitaDiMisuraPage, &selezioneUnitaDiMisura::signalExitPage, this,
            &MainWindow::slowExitPageSelezioneUnitaDiMisura);

    schermataDiLavoro *work = schermataDiLavoroPage;
    connect(work, &schermataDiLavoro::signalShowSelezioneLinguaPage, this, &MainWindow::slowShowSelezioneLinguaPage);
    connect(work, &schermataDiLavoro::signalShowDisclaimerLicensePage, this,
            &MainWindow::slowShowDisclaimerLicensePage);
    connect(work, &schermataDiLavoro::signalInizioTaratura, this, &MainWindow::slowShowAvvisoInizioTaraturaPage);
    connect(work, &schermataDiLavoro::signalInizioRiscaldamento, this,
            &MainWindow::slowShowAvvisoInizioRiscaldamentoPage);
    connect(work, &schermataDiLavoro::signalShowCalcoloPage, this, &MainWindow::slowShowCalcoloPageFromWorkPage);
    connect(work, &schermataDiLavoro::signalShowTabellaPage, this, &MainWindow::slowShowTabellaPageFromWorkPage);
    connect(work, &schermataDiLavoro::signalShowErroriPage, this, &MainWindow::slotShowErroriPage);
    connect(work, &schermataDiLavoro::signalShowEngineeringDiagnosticPage, this,
            &MainWindow::slotShowEngineeringDiagnosticPage);
    // This and the next connections carry operator commands. Their slots change txCanData but send
    // nothing themselves; the transmit timers pick the change up on their next tick.
    connect(work, &schermataDiLavoro::signalNewPortataDesiderata, this, &MainWindow::slotNewPortataDesiderata);
    connect(work, &schermataDiLavoro::signalPushButtonAdditivoClicked, this,
            &MainWindow::slotPushButtonAdditivoClicked);
    connect(work, &schermataDiLavoro::signalPushButtonTamburoClicked, this,
            &MainWindow::slotPushButtonTamburoClicked);
    connect(work, &schermataDiLavoro::signalDeletePart, this, &MainWindow::slotDeletePart);
    connect(work, &schermataDiLavoro::signalDeleteTotal, this, &MainWindow::slotDeleteTotal);

    connect(avvisoInizioTaraturaPage, &avvisoInizioTaratura::signalInizioTaratura, this,
            &MainWindow::slowShowAttresaTaraturaPage);
    connect(avvisoInizioRiscaldamentoPage, &avvisoInizioRiscaldamento::signalInizioRiscaldamento, this,
            &MainWindow::slowShowAttresaRiscaldamentoPage);

    // Leaving the notice by any route shows the work page, then records
    // that the notice has been accepted.
    connect(schermataDisclaimerLicensePage, &schermataDisclaimerLicense::signalExitPage, this,
            &MainWindow::slowShowSchermataDiLavoroPage);
    // Qt calls the slots of one signal in the order they were connected, so this connection has to
    // stay below the one that shows the work page.
    connect(schermataDisclaimerLicensePage, &schermataDisclaimerLicense::signalExitPage, this,
            &MainWindow::slotSetDisclaimerLicenceFlag);

    connect(schermataTaraturaTerminataPage, &schermataTaraturaTerminata::signalShowCalcoloPage, this,
            &MainWindow::slowShowCalcoloPageFromCalibrationPage);
    connect(schermataCalcoloPage, &schermataCalcolo::signalShowTabellaPage, this,
            &MainWindow::slotShowTabellaPageFromCalibrationPage);
    // The calculator and the table both lead back to the calibration result through the same slot,
    // which changes no measured value on the way.
    connect(schermataCalcoloPage, &schermataCalcolo::signalGoToCalibrationPage, this,
            &MainWindow::slowShowTaraturaTerminataPage);
    connect(schermataTabellaPage, &schermataTabella::signalGoToCalibrationPage, this,
            &MainWindow::slowShowTaraturaTerminataPage);
    connect(schermataCalcoloPage, &schermataCalcolo::signalGoToWorkPage, this,
            &MainWindow::slowShowSchermataDiLavoroPage);
    connect(schermataTabellaPage, &schermataTabella::signalGoToWorkPage, this,
            &MainWindow::slowShowSchermataDiLavoroPage);
    connect(schermataErroriPage, &schermataErrori::signalGoToWorkPage, this,
            &MainWindow::slowShowSchermataDiLavoroPage);
    connect(schermataErroriPage, &schermataErrori::signalClearSprayWarn, this, &MainWindow::slotClearSprayWarn);

    connect(avvisoInizioTaraturaPage, &avvisoInizioTaratura::signalExitPage, this,
            &MainWindow::slowShowSchermataDiLavoroPage);
    connect(avvisoInizioRiscaldamentoPage, &avvisoInizioRiscaldamento::signalExitPage, this,
            &MainWindow::slowShowSchermataDiLavoroPage);
    connect(schermataAttesaTaraturaPage, &schermataAttesaTaratura::signalExitPage, this,
            &MainWindow::slowShowSchermataDiLavoroPage);
    connect(schermataAttesaRiscaldamentoPage, &schermataAttesaRiscaldamento::signalExitPage, this,
            &MainWindow::slowShowSchermataDiLavoroPage);
    connect(schermataTaraturaTerminataPage, &schermataTaraturaTerminata::signalExitPage, this,
            &MainWindow::slowShowSchermataDiLavoroPage);
    connect(schermataCalcoloPage, &schermataCalcolo::signalExitPage, this,
            &MainWindow::slowShowSchermataDiLavoroPage);
    connect(schermataTabellaPage, &schermataTabella::signalExitPage, this,
            &MainWindow::slowShowSchermataDiLavoroPage);
    connect(schermataErroriPage, &schermataErrori::signalExitPage, this, &MainWindow::slowShowSchermataDiLavoroPage);
    connect(schermataEngineeringDiagnosticPage, &schermataEngineeringDiagnostic::signalExitPage, this,
            &MainWindow::slowShowSchermataDiLavoroPage);

    // The decoded values and messages. hasData, openPortFailed,
    // openPortSuccess, signalRxCalComplete, signalRxLowLSwitch and
    // signalRxSprayWarmSeqMsg are not used.
    QCanTap *tap = canTap;
    // Created in the GUI thread and owned by the window. It has to outlive canTap's thread, which
    // holds because the destructor deletes canTap before the window's children go.
    QObject *rx = new QObject(this);
    // Each handler stores one decoded value. Values of one frame arrive as separate calls, so a
    // handler may see a record in which only part of a frame is already stored.
    connectRx(tap, &QCanTap::signalRxMixEnable, rx, this, &MainWindow::slotRxMixEnable);
    connectRx(tap, &QCanTap::signalRxMixOn, rx, this, &MainWindow::slotRxMixOn);
    connectRx(tap, &QCanTap::signalRxSprayOnAndReady, rx, this, &MainWindow::slotRxSprayOnAndReady);
    connectRx(tap, &QCanTap::signalRxSprayEnable, rx, this, &MainWindow::slotRxSprayEnable);
    connectRx(tap, &QCanTap::signalRxSprayWarnLow, rx, this, &MainWindow::slotRxSprayWarnLow);
    connectRx(tap, &QCanTap::signalRxSprayWarnHigh, rx, this, &MainWindow::slotRxSprayWarnHigh);
    connectRx(tap, &QCanTap::signalRxDeletePart, rx, this, &MainWindow::slotRxDeletePart);
    connectRx(tap, &QCanTap::signalRxDeleteTotal, rx, this, &MainWindow::slotRxDeleteTotal);
    connectRx(tap, &QCanTap::signalRxTargetRatio, rx, this, &MainWindow::slotRxTargetRatio);
    connectRx(tap, &QCanTap::signalRxActualRatio, rx, this, &MainWindow::slotRxActualRatio);
    connectRx(tap, &QCanTap::signalRxSpeedLed, rx, this, &MainWindow::slotRxSpeedLed);
    connectRx(tap, &QCanTap::signalRxChemPart, rx, this, &MainWindow::slotRxChemPart);
    connectRx(tap, &QCanTap::signalRxChemTotal, rx, this, &MainWindow::slotRxChemTotal);
    connectRx(tap, &QCanTap::signalRxDistPart, rx, this, &MainWindow::slotRxDistPart);
    connectRx(tap, &QCanTap::signalRxDiscTotal, rx, this, &MainWindow::slotRxDiscTotal);
    connectRx(tap, &QCanTap::signalRxTotalHours, rx, this, &MainWindow::slotRxTotalHours);
    connectRx(tap, &QCanTap::signalRxRecyclHours, rx, this, &MainWindow::slotRxRecyclHours);
    connectRx(tap, &QCanTap::signalRxCalMode, rx, this, &MainWindow::slotRxCalMode);
    connectRx(tap, &QCanTap::signalRxCalBoot, rx, this, &MainWindow::slotRxCalBoot);
    connectRx(tap, &QCanTap::signalRxCalStatus, rx, this, &MainWindow::slotRxCalStatus);
    connectRx(tap, &QCanTap::signalRxCalTime, rx, this, &MainWindow::slotRxCalTime);
    connectRx(tap, &QCanTap::signalRxCalValue, rx, this, &MainWindow::slotRxCalValue);
    connectRx(tap, &QCanTap::signalRxSprayWarmUp, rx, this, &MainWindow::slotRxSprayWarmUp);
    connectRx(tap, &QCanTap::signalRxSprayWarmTime, rx, this, &MainWindow::slotRxSprayWarmTime);
    connectRx(tap, &QCanTap::signalRxSprayWarmComp, rx, this, &MainWindow::slotRxSprayWarmComp);
    connectRx(tap, &QCanTap::signalRxSpeedHz, rx, this, &MainWindow::slotRxSpeedHz);
    connectRx(tap, &QCanTap::signalRxSpeedMmin, rx, this, &MainWindow::slotRxSpeedMmin);
    connectRx(tap, &QCanTap::signalRxFLowHz, rx, this, &MainWindow::slotRxFlowHz);
    connectRx(tap, &QCanTap::signalRxFLowLpm, rx, this, &MainWindow::slotRxFlowLpm);
    connectRx(tap, &QCanTap::signalRxTsSpray, rx, this, &MainWindow::slotRxTsSpray);
    connectRx(tap, &QCanTap::signalRxSvSpray, rx, this, &MainWindow::slotRxSvSpray);
    connectRx(tap, &QCanTap::signalRxSvMix, rx, this, &MainWindow::slotRxSvMix);
    connectRx(tap, &QCanTap::signalRxLowLAlarm, rx, this, &MainWindow::slotRxLowLAlarm);
    connectRx(tap, &QCanTap::signalRxLowLTimeout, rx, this, &MainWindow::slotRxLowLTimeout);
    connectRx(tap, &QCanTap::signalRxLowLTime, rx, this, &MainWindow::slotRxLowLTime);
    connectRx(tap, &QCanTap::signalRxDM1_error, rx, this, &MainWindow::slotRxDM1_error);
    connectRx(tap, &QCanTap::signalRxEngineeringDiagnostic1Msg, rx, this, &MainWindow::slotRxEngineeringDiagnostic1Msg);
    connectRx(tap, &QCanTap::signalRxEngineeringDiagnostic2Msg, rx, this, &MainWindow::slotRxEngineeringDiagnostic2Msg);
    connectRx(tap, &QCanTap::signalRxImplementControlMsg, rx, this, &MainWindow::slotRxImplementControlMsg);
    connectRx(tap, &QCanTap::signalRxWorkControl1Msg, rx, this, &MainWindow::slotRxWorkControl1Msg);
    connectRx(tap, &QCanTap::signalRxWorkControl2Msg, rx, this, &MainWindow::slotRxWorkControl2Msg);
    connectRx(tap, &QCanTap::signalRxHoursCounterMsg, rx, this, &MainWindow::slotRxHoursCounterMsg);
    connectRx(tap, &QCanTap::signalRxCalibration1Msg, rx, this, &MainWindow::slotRxCalibration1Msg);
    connectRx(tap, &QCanTap::signalRxCalibration2Msg, rx, this, &MainWindow::slotRxCalibration2Msg);
    connectRx(tap, &QCanTap::signalRxLevelTimeoutMsg, rx, this, &MainWindow::slotRxLevelTimeoutMsg);

    avvioPage->setVisible(false);

    // Has to come after the pages exist, since it pushes to them, and before the first page is
    // shown and the transmit timers start. Receive values queued so far are delivered only once
    // the event loop runs, so this reset does not overwrite them.
    setDefaultData();

    // The first page: the language while none is stored, then the unit
    // system, then the notice until it has been accepted, else work.
    if (getLanguageSelected().isEmpty())
        slowShowSelezioneLinguaPage();
    else if (getStrUnitSystemSelected().isEmpty())
        slowShowSelezioneUnitPage();
    else if (disclaimerLicenceCheckFlag())
        slowShowSchermataDiLavoroPage();
    else
        slowShowDisclaimerLicensePage(noticeModeNotice, false);

    // The end of a calibration or warm-up is detected on these ticks and not in the receive
    // handlers, so the page can change up to one poll period after the final value came in.
    timerTaraturaPoll = newTimer(completionPollMs, false);
    timerRiscaldamentoPoll = newTimer(completionPollMs, false);
    connect(timerTaraturaPoll, &QTimer::timeout, this, &MainWindow::slotTimerIncTaraturaProcess);
    connect(timerRiscaldamentoPoll, &QTimer::timeout, this, &MainWindow::slotTimerIncRiscaldamentoProcess);
    timerTaraturaPoll->start();
    timerRiscaldamentoPoll->start();

    // All five transmit timers run for the life of the window. Only the implement control slot
    // sends on each tick; the other four first check a visible page or a pending request.
    timerTxImplementControl->start();
    timerTxCalibration1->start();
    timerTxSprayWarmSeq->start();
    timerTxWorkCounter1->start();
    timerTxWorkCounter2->start();
    // Calibration1 and Calibration2 are not supervised.
    timerRxImplementControl->start();
    // Started without waiting for a first message, so one that has never been received is treated
    // as lost after the first rxTimeoutMs.
    timerRxWorkControl1->start();
    timerRxWorkControl2->start();
    timerRxHoursCounter->start();
    timerRxLevelTimeout->start();
    timerRxEngineeringDiagnostic1->start();
    timerRxEngineeringDiagnostic2->start();
    timerRxDM1->start();
    // Started although no fault has been received: unless a DM1 code restarts them, they fire once
    // and clear the valve output flags of the start-up record.
    timerHoldMixSv->start();
    timerHoldSpraySv->start();
    timerHoldSprayTs->start();

    checkLicensesFiles();
    checkQtVersionFile();
}

// Only canTap and ui are deleted by hand. The order of the first against the window's children is
// what matters here.
MainWindow::~MainWindow()
{
    // Stop the receive thread while the window is still whole: no value
    // can then be on its way to a half-destroyed receiver. The pages and
    // the timers go with the window as its children.
    delete canTap;
    // Deleting a child object removes it from its parent's list, so the window does not delete it
    // a second time.
    canTap = nullptr;
    // The generated form class is not a QObject and has no parent, so nothing else would release
    // it.
    delete ui;
}

// Returns a configured timer that is not running yet. The caller connects and starts it; the
// window owns it.
QTimer *MainWindow::newTimer(int intervalMs, bool singleShot)
{
    QTimer *t = new QTimer(this);
    // Qt's default coarse timers may fire up to 5 % early.
    t->setTimerType(Qt::PreciseTimer);
    t->setInterval(intervalMs);
    t->setSingleShot(singleShot);
    return t;
}

// Hands the current stateData to the pages. Handlers that change the record without calling this
// leave the change to be seen with the next push from elsewhere.
void MainWindow::push() { slotSetData(stateData); }

// ================================================================ page hub

void MainWindow::hideAllPages()
{
    // Leaves no page visible, so the show slot that called this ends with just its own target on
    // the screen. The isVisible() tests in the polls, the key routing and the calibration and
    // warm-up transmit slots rely on that. A new page has to be added here too.
    avvioPage->setVisible(false);
    selezioneLinguaPage->hideCustom();
    selezioneUnitaDiMisuraPage->hideCustom();
    schermataDiLavoroPage->hideCustom();
    avvisoInizioTaraturaPage->hideCustom();
    schermataAttesaTaraturaPage->hideCustom();
    schermataAttesaRiscaldamentoPage->hideCustom();
    schermataDisclaimerLicensePage->hideCustom();
    schermataTaraturaTerminataPage->hideCustom();
    schermataCalcoloPage->hideCustom();
    schermataTabellaPage->hideCustom();
    schermataErroriPage->hideCustom();
    schermataEngineeringDiagnosticPage->hideCustom();
    avvisoInizioRiscaldamentoPage->hideCustom();
}

void MainWindow::slowShowSelezioneLinguaPage()
{
    hideAllPages();
    selezioneLinguaPage->showFullScreenCustom();
}

void MainWindow::slowShowSelezioneUnitPage()
{
    hideAllPages();
    selezioneUnitaDiMisuraPage->showFullScreenCustom();
}

// The common way back: most pages' exit signals lead here, and so do the finished warm-up and the
// calibration timeouts. Leaving a wait page this way also stops its request, because the transmit
// slot checks that page's visibility.
void MainWindow::slowShowSchermataDiLavoroPage()
{
    hideAllPages();
    schermataDiLavoroPage->showFullScreenCustom();
}

void MainWindow::slowShowAvvisoInizioTaraturaPage()
{
    hideAllPages();
    avvisoInizioTaraturaPage->showFullScreenCustom();
}

void MainWindow::slowShowAvvisoInizioRiscaldamentoPage()
{
    hideAllPages();
    avvisoInizioRiscaldamentoPage->showFullScreenCustom();
}

void MainWindow::slowShowAttresaTaraturaPage()
{
    hideAllPages();
    // The progress page draws its bar from the pushed record at once.
    stateData.calStatus = 0;
    // The status is set to 0 before the page becomes visible. Otherwise a status of 100 left from
    // an earlier run, together with an old measurement, would pass the test in
    // slotTimerIncTaraturaProcess and jump straight to the result page.
    push();
    schermataAttesaTaraturaPage->showFullScreenCustom();
}

void MainWindow::slowShowAttresaRiscaldamentoPage()
{
    hideAllPages();
    // Same reason as for the calibration: a left-over 100 would pass the test for more than 99 on
    // the next poll and close the wait page at once.
    stateData.sprayWarmComp = 0;
    push();
    schermataAttesaRiscaldamentoPage->showFullScreenCustom();
}

// The start-up path and the unit page's exit pass noticeModeNotice and false. The work page's
// signal is connected directly, so it supplies both arguments itself.
void MainWindow::slowShowDisclaimerLicensePage(int mode, bool autoAdvance)
{
    hideAllPages();
    schermataDisclaimerLicensePage->showFullScreenCustom(mode, autoAdvance);
}

void MainWindow::slowShowTaraturaTerminataPage()
{
    hideAllPages();
    schermataTaraturaTerminataPage->showFullScreenCustom();
}

void MainWindow::slowShowCalcoloPageFromWorkPage()
{
    hideAllPages();
    // The origin is set before the page is shown: 0 when it is opened from the work page, 1 from
    // the calibration result. The table page uses the same two codes.
    schermataCalcoloPage->setFromPage(0);
    schermataCalcoloPage->showFullScreenCustom();
}

void MainWindow::slowShowCalcoloPageFromCalibrationPage()
{
    hideAllPages();
    schermataCalcoloPage->setFromPage(1);
    schermataCalcoloPage->showFullScreenCustom();
}

void MainWindow::slowShowTabellaPageFromWorkPage()
{
    hideAllPages();
    schermataTabellaPage->setFromPage(0);
    schermataTabellaPage->showFullScreenCustom();
}

void MainWindow::slotShowTabellaPageFromCalibrationPage()
{
    // Also when the calculator was opened from the work page: the table
    // then offers the way back to the calibration result.
    hideAllPages();
    schermataTabellaPage->setFromPage(1);
    schermataTabellaPage->showFullScreenCustom();
}

void MainWindow::slotShowErroriPage()
{
    hideAllPages();
    schermataErroriPage->showFullScreenCustom();
}

void MainWindow::slotShowEngineeringDiagnosticPage()
{
    hideAllPages();
    schermataEngineeringDiagnosticPage->showFullScreenCustom();
}

// Makes the same choice as the end of the constructor: the work page when the notice has already
// been accepted, otherwise the notice. The show slot hides the pages once more, which changes
// nothing.
void MainWindow::slowExitPageSelezioneUnitaDiMisura()
{
    hideAllPages();
    if (disclaimerLicenceCheckFlag())
        slowShowSchermataDiLavoroPage();
    else
        slowShowDisclaimerLicensePage(noticeModeNotice, false);
}

// The parameter is a copy. If a page's slot leads to a change of stateData, the pages further down
// still receive the record this push began with. The splash, language and unit pages are not given
// the record.
void MainWindow::slotSetData(TS_DATA tsDataLoc)
{
    // The record of this push, which each page copies into its own.
    schermataDiLavoroPage->slotSetData(tsDataLoc);
    avvisoInizioTaraturaPage->slotSetData(tsDataLoc);
    schermataAttesaTaraturaPage->slotSetData(tsDataLoc);
    schermataDisclaimerLicensePage->slotSetData(tsDataLoc);
    schermataTaraturaTerminataPage->slotSetData(tsDataLoc);
    schermataAttesaRiscaldamentoPage->slotSetData(tsDataLoc);
    schermataCalcoloPage->slotSetData(tsDataLoc);
    schermataTabellaPage->slotSetData(tsDataLoc);
    schermataErroriPage->slotSetData(tsDataLoc);
    schermataEngineeringDiagnosticPage->slotSetData(tsDataLoc);
    avvisoInizioRiscaldamentoPage->slotSetData(tsDataLoc);
}

// Runs as the second slot of the notice's exit signal, when the work page is already shown.
void MainWindow::slotSetDisclaimerLicenceFlag() { setDisclaimerLicenceFlag(); }

// Decides by status while the calibration wait page is visible: up to 49 the run is in its first
// part, from 50 to 99 nothing happens, and from 100 the result page opens once a value is there.
// With status 100 and no value yet, the page simply waits for a later tick.
void MainWindow::slotTimerIncTaraturaProcess()
{
    if (!schermataAttesaTaraturaPage->isVisible())
        return;
    // A value that arrives while the status is 30, say, is removed on the next tick; one that
    // arrives at 60 is kept. The result page is therefore not opened with a measurement from an
    // earlier run.
    if (stateData.calStatus <= 49) {
        // A measurement from before this run is dropped.
        stateData.calValue = noDataValue;
    } else if (stateData.calStatus > 99 && stateData.calValue != noDataValue) {
        slowShowTaraturaTerminataPage();
        // The finished status is used up, so it cannot count for a later run. calValue stays,
        // because the result page has just been opened for it.
        stateData.calStatus = noDataValue;
    }
}

// Checks for a finished warm-up while its wait page is visible. A completion of 99 still waits;
// 100 returns to the work page, and the stored figure is then replaced by no data.
void MainWindow::slotTimerIncRiscaldamentoProcess()
{
    if (!schermataAttesaRiscaldamentoPage->isVisible())
        return;
    if (stateData.sprayWarmComp > 99) {
        slowShowSchermataDiLavoroPage();
        stateData.sprayWarmComp = noDataValue;
    }
}

// Passes the event to the pages whether visible or not, unlike keyPressEvent, so a page has to
// decide for itself whether the event concerns it.
void MainWindow::slotEncoderEvent(int encoderEvent)
{
    // Events handled during construction come before the pages exist, and the calls below would
    // use null pointers.
    if (!pagesBuilt)
        return;
    selezioneLinguaPage->sendEncoderEvent(encoderEvent);
    selezioneUnitaDiMisuraPage->sendEncoderEvent(encoderEvent);
    schermataDiLavoroPage->sendEncoderEvent(encoderEvent);
    avvisoInizioTaraturaPage->sendEncoderEvent(encoderEvent);
    schermataAttesaTaraturaPage->sendEncoderEvent(encoderEvent);
    schermataAttesaRiscaldamentoPage->sendEncoderEvent(encoderEvent);
    schermataDisclaimerLicensePage->sendEncoderEvent(encoderEvent);
    schermataTaraturaTerminataPage->sendEncoderEvent(encoderEvent);
    schermataCalcoloPage->sendEncoderEvent(encoderEvent);
    schermataTabellaPage->sendEncoderEvent(encoderEvent);
    schermataErroriPage->sendEncoderEvent(encoderEvent);
    schermataEngineeringDiagnosticPage->sendEncoderEvent(encoderEvent);
    avvisoInizioRiscaldamentoPage->sendEncoderEvent(encoderEvent);
}

// Offers a key press to the visible page. The order of the tests is part of the behaviour, since
// handling the key may change which page is visible.
void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (!pagesBuilt)
        return;
    // Visibility is tested just before each page's turn: a page that an
    // earlier page shows while handling this key gets the key too.
    if (selezioneLinguaPage->isVisible())
        selezioneLinguaPage->sendKeyEvent(event);
    // If the language page closes itself on this key and the unit page is shown at once, the unit
    // page is visible by now and receives the same key. In the other direction nothing follows: a
    // page whose turn has passed does not get it.
    if (selezioneUnitaDiMisuraPage->isVisible())
        selezioneUnitaDiMisuraPage->sendKeyEvent(event);
    if (schermataDiLavoroPage->isVisible())
        schermataDiLavoroPage->sendKeyEvent(event);
    if (avvisoInizioTaraturaPage->isVisible())
        avvisoInizioTaraturaPage->sendKeyEvent(event);
    if (schermataAttesaTaraturaPage->isVisible())
        schermataAttesaTaraturaPage->sendKeyEvent(event);
    if (schermataAttesaRiscaldamentoPage->isVisible())
        schermataAttesaRiscaldamentoPage->sendKeyEvent(event);
    if (schermataDisclaimerLicensePage->isVisible())
        schermataDisclaimerLicensePage->sendKeyEvent(event);
    if (schermataTaraturaTerminataPage->isVisible())
        schermataTaraturaTerminataPage->sendKeyEvent(event);
    if (schermataCalcoloPage->isVisible())
        schermataCalcoloPage->sendKeyEvent(event);
    if (schermataTabellaPage->isVisible())
        schermataTabellaPage->sendKeyEvent(event);
    if (schermataErroriPage->isVisible())
        schermataErroriPage->sendKeyEvent(event);
    if (schermataEngineeringDiagnosticPage->isVisible())
        schermataEngineeringDiagnosticPage->sendKeyEvent(event);
    if (avvisoInizioRiscaldamentoPage->isVisible())
        avvisoInizioRiscaldamentoPage->sendKeyEvent(event);
}

// Releases go through the same sendKeyEvent() as presses, so the page can tell them apart only by
// the type of the event.
void MainWindow::keyReleaseEvent(QKeyEvent *event)
{
    if (!pagesBuilt)
        return;
    // Only the work page needs releases (the Tab hold).
    if (schermataDiLavoroPage->isVisible())
        schermataDiLavoroPage->sendKeyEvent(event);
}

// ================================================================ receive handlers

void MainWindow::slotRxMixEnable(qint32 value)
{
    // Only the fault flag is kept, not the enable state itself. 0 and 1 clear it and 2 sets it;
    // code 3 and no data leave it as it was and cause no push.
    if (value == stateOff || value == stateOn) {
        stateData.errors[errMixEnable] = 0;
        push();
    } else if (value == stateError) {
        stateData.errors[errMixEnable] = 1;
        push();
    }
}

void MainWindow::slotRxMixOn(qint32 value)
{
    // A valid state also ends an earlier fault. With 2 the flag is raised and the state becomes
    // unknown, so the drum button then gives the off command.
    if (value == stateOff || value == stateOn) {
        stateData.mixState = value;
        stateData.errors[errMixOn] = 0;
        push();
    } else if (value == stateError) {
        stateData.errors[errMixOn] = 1;
        stateData.mixState = noDataValue;
        push();
    } else if (value < 0) {
        // No data makes the state unknown but leaves the fault flag alone: silence neither reports
        // a fault nor ends one. Code 3 reaches no branch and changes nothing.
        stateData.mixState = noDataValue;
        push();
    }
}

void MainWindow::slotRxSprayEnable(qint32 value)
{
    // Works like slotRxMixEnable, on the spray's own flag: the enable state is not stored.
    if (value == stateOff || value == stateOn) {
        stateData.errors[errSprayEnable] = 0;
        push();
    } else if (value == stateError) {
        stateData.errors[errSprayEnable] = 1;
        push();
    }
}

void MainWindow::slotRxSprayOnAndReady(qint32 valueOn, qint32 valueReady)
{
    // Folds two 2-bit states into one sprayState: 0 off, 1 ready, 2 on but not ready, or no data.
    // Ready is tested first, so ready = 1 gives state 1 whatever the other value says.
    if (valueReady == stateError) {
        stateData.errors[errSprayReady] = 1;
        stateData.sprayState = noDataValue;
    } else if (valueReady == stateOn) {
        stateData.errors[errSprayReady] = 0;
        stateData.sprayState = 1;
    } else if (valueReady == stateOff && valueOn == stateOff) {
        stateData.errors[errSprayOn] = 0;
        stateData.errors[errSprayReady] = 0;
        stateData.sprayState = 0;
    } else if (valueReady == stateOff && valueOn == stateOn) {
        // On, not ready yet.
        stateData.errors[errSprayOn] = 0;
        // Only the flag of the on state is cleared here; the flag of the ready state keeps its
        // last value until ready is reported as 1 or both states as 0.
        stateData.sprayState = 2;
    } else {
        // Reached by the pairs not covered above, such as ready 0 with on 2, or a ready value of
        // 3. The timeout handler's no-data pair ends here too, so a silent implement raises both
        // spray flags.
        stateData.errors[errSprayOn] = 1;
        stateData.errors[errSprayReady] = 1;
        stateData.sprayState = noDataValue;
    }
    push();
}

void MainWindow::slotRxSprayWarnLow(qint32 value)
{
    // Stored for each value, including no data, because the high handler reads it next. The test
    // below still sees the high value of the previous frame.
    stateData.sprayWarnLow = value;
    if (value == 0 && stateData.sprayWarnHigh == 0)
        txCanData.clearSprayWarnReq = 0;
    // Here 0 is normal, 1 a fault and 2 the reserve alarm, so a 2 sets lowLAlarm without a fault
    // flag. Other values change neither the flags nor the alarm and are not pushed.
    if (value == 0) {
        stateData.errors[errSprayWarnLow] = 0;
        stateData.lowLAlarm = 0;
        push();
    } else if (value == 1) {
        stateData.errors[errSprayWarnLow] = 1;
        stateData.lowLAlarm = 0;
        push();
    } else if (value == 2) {
        // The reserve alarm.
        stateData.errors[errSprayWarnLow] = 0;
        stateData.lowLAlarm = 1;
        push();
    }
}

void MainWindow::slotRxSprayWarnHigh(qint32 value)
{
    // Runs right after the low handler of the same frame, whose state it
    // tests and then overwrites.
    stateData.sprayWarnHigh = value;
    if (value == 0) {
        // Ends a pending clear request when both warnings are gone. Example: both were 1 and a
        // frame brings 0 and 0. The low handler stores 0 but still sees the old high 1 and keeps
        // the request; this handler then finds both at 0 and drops it.
        if (stateData.sprayWarnLow == 0)
            txCanData.clearSprayWarnReq = 0;
        stateData.errors[errSprayWarnHigh] = 0;
        // Has to follow the test above. With low 1 and high 0 the request survives because the
        // test saw the 1; setting sprayWarnLow to 0 earlier would have ended it.
        stateData.sprayWarnLow = 0;
        push();
    } else if (value == 1) {
        stateData.errors[errSprayWarnHigh] = 1;
        stateData.sprayWarnLow = 0;
        push();
    } else if (value == 2) {
        stateData.errors[errSprayWarnHigh] = 0;
        stateData.sprayWarnLow = 1;
        push();
    }
}

void MainWindow::slotRxTargetRatio(qint32 value)
{
    // The ratio is not stored. A valid value only triggers a push, which also brings the pages any
    // flags that were changed without one.
    if (value >= 0)
        push();
}

void MainWindow::slotRxActualRatio(qint32 value)
{
    // No data keeps the last value.
    if (value >= 0) {
        stateData.actualRatio = value;
        push();
    }
}

void MainWindow::slotRxSpeedLed(qint32 nLed, qint32 value)
{
    // The number indexes two arrays below, so one outside 0 to numSpeedLed - 1 is dropped before
    // any access.
    if (nLed < 0 || nLed >= numSpeedLed)
        return;
    qint32 &lamp = stateData.speedLed[nLed];
    // The lamp flags have to be consecutive from errSpeedLed0 on: lamp 2 uses the entry two places
    // after it.
    qint32 &fault = stateData.errors[errSpeedLed0 + nLed];
    if (value == stateOff || value == stateOn) {
        lamp = value;
        fault = 0;
        push();
    } else if (value == stateError) {
        fault = 1;
        lamp = noDataValue;
        push();
    } else if (value < 0) {
        // As with the drum state, silence makes the lamp unknown and keeps its fault flag.
        lamp = noDataValue;
        push();
    }
}

void MainWindow::slotRxDeletePart(qint32 value)
{
    // A valid state clears only the fault flag. The request itself goes on until the counters are
    // reported at zero, so 0 or 1 here does not stop the sending.
    if (value == stateOff || value == stateOn) {
        stateData.errors[errDeletePart] = 0;
        push();
    } else if (value == stateError) {
        // The reset failed: stop asking.
        stateData.errors[errDeletePart] = 1;
        txCanData.deletePartReq = 0;
        push();
    }
}

void MainWindow::slotRxDeleteTotal(qint32 value)
{
    if (value == stateOff || value == stateOn) {
        stateData.errors[errDeleteTotal] = 0;
        push();
    } else if (value == stateError) {
        // Mirrors slotRxDeletePart for the totals: a reported failure raises the flag and ends the
        // request, so slotSendWorkCounter2Msg stops sending.
        stateData.errors[errDeleteTotal] = 1;
        txCanData.deleteTotalReq = 0;
        push();
    }
}

// A pending counter reset ends once the implement reports both counters
// of its pair at zero, in whichever order the two values arrive.
void MainWindow::slotRxChemPart(qint32 value)
{
    // The value is stored first and then compared with the last known distance. Example: with a
    // request pending, chemPart 0 arrives while distPart is still 350, so the request stays; when
    // distPart 0 follows, slotRxDistPart ends it. Negative no-data values count as zero in this
    // test.
    stateData.chemPart = value;
    if (txCanData.deletePartReq == 1 && value <= 0 && stateData.distPart < 1)
        txCanData.deletePartReq = 0;
    push();
}

void MainWindow::slotRxDistPart(qint64 value)
{
    // The other half of the pair: the new distance is tested with the stored chemPart. Both
    // handlers need the test, because either value may be the last to reach zero.
    stateData.distPart = value;
    if (txCanData.deletePartReq == 1 && stateData.chemPart <= 0 && value < 1)
        txCanData.deletePartReq = 0;
    push();
}

void MainWindow::slotRxChemTotal(qint32 value)
{
    // The totals follow the same rule as the partial counters, with their own request and their
    // own pair of values.
    stateData.chemTotal = value;
    if (txCanData.deleteTotalReq == 1 && value <= 0 && stateData.discTotal < 1)
        txCanData.deleteTotalReq = 0;
    push();
}

void MainWindow::slotRxDiscTotal(qint64 value)
{
    stateData.discTotal = value;
    if (txCanData.deleteTotalReq == 1 && stateData.chemTotal <= 0 && value < 1)
        txCanData.deleteTotalReq = 0;
    push();
}

void MainWindow::slotRxTotalHours(qint64 value)
{
    // No data is stored but not pushed, so the pages learn of it only with the next push from
    // another handler.
    stateData.totalHours = value;
    if (value >= 0)
        push();
}

void MainWindow::slotRxRecyclHours(qint64 value)
{
    stateData.recyclHours = value;
    if (value >= 0)
        push();
}

void MainWindow::slotRxCalMode(qint32 value)
{
    // The mode is stored for each value, even codes that raise no push; only 0, 1 and 2 touch the
    // flag and update the pages.
    stateData.calMode = value;
    if (value == stateOff || value == stateOn) {
        stateData.errors[errCalMode] = 0;
        push();
    } else if (value == stateError) {
        stateData.errors[errCalMode] = 1;
        push();
    }
}

void MainWindow::slotRxCalBoot(qint32 value)
{
    stateData.calBoot = value;
    if (value == stateOff || value == stateOn) {
        stateData.errors[errCalBoot] = 0;
        push();
    } else if (value == stateError) {
        stateData.errors[errCalBoot] = 1;
        push();
    }
}

void MainWindow::slotRxCalStatus(qint32 value)
{
    // Stored unchecked, no data included. slotTimerIncTaraturaProcess compares it with 49 and 99
    // to follow the run.
    stateData.calStatus = value;
    push();
}

void MainWindow::slotRxCalTime(qint32 value)
{
    // The time is not stored; a valid one only triggers a push of the current record.
    if (value >= 0)
        push();
}

void MainWindow::slotRxCalValue(qint32 value)
{
    // A value counts for a run only when it arrives with the status above 49; before that the poll
    // replaces it by no data while the wait page is shown.
    stateData.calValue = value;
    if (value < 0)
        qDebug() << value;
    push();
}

void MainWindow::slotRxLowLAlarm(qint32 value)
{
    // lowLAlarm is also written by slotRxSprayWarnLow, and errLowLevel by slotRxLowLTimeout. For
    // each of them the handler that ran last decides what the pages see.
    if (value == stateOff) {
        stateData.errors[errLowLevel] = 0;
        stateData.lowLAlarm = 0;
        push();
    } else if (value == stateOn) {
        stateData.lowLAlarm = 1;
        stateData.errors[errLowLevel] = 0;
        push();
    } else if (value == stateError) {
        // A fault in the level reading also sets the alarm, while a plain alarm (1) leaves the
        // fault flag at 0.
        stateData.errors[errLowLevel] = 1;
        stateData.lowLAlarm = 1;
        push();
    }
}

void MainWindow::slotRxLowLTimeout(qint32 value)
{
    // Shares errLowLevel with slotRxLowLAlarm but does not touch lowLAlarm.
    if (value == stateOff || value == stateOn) {
        stateData.errors[errLowLevel] = 0;
        push();
    } else if (value == stateError) {
        stateData.errors[errLowLevel] = 1;
        push();
    }
}

void MainWindow::slotRxLowLTime(qint32 value)
{
    Q_UNUSED(value);
    push();
}

void MainWindow::slotRxSprayWarmUp(qint32 value)
{
    // The warm-up values are stored as they come, no data included, and pushed each time, so the
    // pages have to cope with a negative no-data value.
    stateData.sprayWarmUp = value;
    push();
}

void MainWindow::slotRxSprayWarmTime(qint32 value)
{
    stateData.sprayWarmTime = value;
    push();
}

void MainWindow::slotRxSprayWarmComp(qint32 value)
{
    // slotTimerIncRiscaldamentoProcess reads this figure and leaves the wait page once it exceeds
    // 99.
    stateData.sprayWarmComp = value;
    push();
}

void MainWindow::slotRxSpeedHz(qint32 value)
{
    // The diagnostic values carry no fault flag. They are stored and pushed unchanged, so no data
    // replaces the last reading instead of keeping it as actualRatio does.
    stateData.speedHz = value;
    push();
}

void MainWindow::slotRxSpeedMmin(qint32 value)
{
    stateData.speedMmin = value;
    push();
}

void MainWindow::slotRxFlowHz(qint32 value)
{
    stateData.flowHz = value;
    push();
}

void MainWindow::slotRxFlowLpm(qint32 value)
{
    stateData.flowLpm = value;
    push();
}

void MainWindow::slotRxTsSpray(qint32 value)
{
    stateData.tsSpray = value;
    push();
}

void MainWindow::slotRxSvSpray(qint32 value)
{
    stateData.svSpray = value;
    push();
}

void MainWindow::slotRxSvMix(qint32 value)
{
    stateData.svMix = value;
    push();
}

void MainWindow::slotRxDM1_error(qint32 dtcSpnLoc, qint32 dtcFmi)
{
    // Any DM1 shows that the controller is there. The flags reach the
    // pages with the next push of another handler.
    timerRxDM1->start(rxTimeoutMs);
    stateData.errors[errDm1Timeout] = 0;

    // Other failure modes count as a sign of life only: the supervision above has been restarted,
    // but no flag is set and no hold time begins.
    if (dtcFmi < fmiFirst || dtcFmi > fmiLast)
        return;
    // Example: mode 4 gives step 1, which picks the entry after the Fmi3 flag of the output. This
    // needs the Fmi3, Fmi4 and Fmi5 flags of each output to stand next to each other in that
    // order.
    const int step = dtcFmi - fmiFirst;
    if (dtcSpnLoc == spnMixSvOutput) {
        stateData.errors[errMixSvOutputFmi3 + step] = 1;
        // Each matching code restarts the hold time. The three modes of an output share one timer,
        // so a flag set by mode 3 also stays up while only mode 4 keeps arriving.
        timerHoldMixSv->start(faultHoldMs);
    } else if (dtcSpnLoc == spnSpraySvOutput) {
        stateData.errors[errSpraySvOutputFmi3 + step] = 1;
        timerHoldSpraySv->start(faultHoldMs);
    } else if (dtcSpnLoc == spnSprayTsOutput) {
        stateData.errors[errSprayTsOutputFmi3 + step] = 1;
        timerHoldSprayTs->start(faultHoldMs);
    }
}

// ================================================================ reception supervision

void MainWindow::slotRxImplementControlMsg() { timerRxImplementControl->start(rxTimeoutMs); }
// start() on a running timer begins its interval anew, so the timeout slot runs only after a full
// rxTimeoutMs without this message.
void MainWindow::slotRxWorkControl1Msg() { timerRxWorkControl1->start(rxTimeoutMs); }
void MainWindow::slotRxWorkControl2Msg() { timerRxWorkControl2->start(rxTimeoutMs); }
void MainWindow::slotRxHoursCounterMsg() { timerRxHoursCounter->start(rxTimeoutMs); }
// The calibration messages are not supervised.
void MainWindow::slotRxCalibration1Msg() {}
void MainWindow::slotRxCalibration2Msg() {}
void MainWindow::slotRxLevelTimeoutMsg() { timerRxLevelTimeout->start(rxTimeoutMs); }
void MainWindow::slotRxEngineeringDiagnostic1Msg() { timerRxEngineeringDiagnostic1->start(rxTimeoutMs); }
void MainWindow::slotRxEngineeringDiagnostic2Msg() { timerRxEngineeringDiagnostic2->start(rxTimeoutMs); }
void MainWindow::slotRxSprayWarmSeqMsg() {}

void MainWindow::slotTimeoutImplementControlMsg()
{
    // Silence is fed through the normal handlers, so each one applies its own rule for no data.
    // The drum and spray states and the lamps become unknown and both spray flags go up, while the
    // actual ratio and the enable flags keep their last values.
    slotRxMixEnable(noDataValue);
    slotRxMixOn(noDataValue);
    slotRxSprayOnAndReady(noDataValue, noDataValue);
    slotRxSprayEnable(noDataValue);
    slotRxTargetRatio(noDataValue);
    slotRxActualRatio(noDataValue);
    slotRxSprayWarnLow(noDataValue);
    slotRxSprayWarnHigh(noDataValue);
    for (qint32 n = 0; n < numSpeedLed; ++n)
        slotRxSpeedLed(n, noDataValue);
}

void MainWindow::slotTimeoutWorkControl1Msg()
{
    // The flag and the request survive the first call, but the two counter calls then store
    // negative values, which count as zero, so a pending reset request ends at the latest with the
    // second one.
    slotRxDeletePart(noDataValue);
    slotRxChemPart(noDataValue);
    slotRxDistPart(qint64(noDataValue));
}

void MainWindow::slotTimeoutWorkControl2Msg()
{
    // Same sequence for the totals: both become no data and a pending request for them ends.
    slotRxDeleteTotal(noDataValue);
    slotRxChemTotal(noDataValue);
    slotRxDiscTotal(qint64(noDataValue));
}

void MainWindow::slotTimeoutHoursCountersMsg()
{
    // Neither call pushes, because both values are negative; the pages see the loss with the next
    // push.
    slotRxTotalHours(qint64(noDataValue));
    slotRxRecyclHours(qint64(noDataValue));
}

void MainWindow::slotTimeoutCalibration1Msg()
{
    slotRxCalMode(noDataValue);
    slotRxCalBoot(noDataValue);
    slotRxCalStatus(noDataValue);
    slotRxCalTime(noDataValue);
    // Leaves the wait page when the controller falls silent during a run. This also stops the
    // calibration request, which is sent only while that page is visible.
    if (schermataAttesaTaraturaPage->isVisible())
        slowShowSchermataDiLavoroPage();
}

void MainWindow::slotTimeoutCalibration2Msg()
{
    slotRxCalValue(-1);
    if (schermataAttesaTaraturaPage->isVisible())
        slowShowSchermataDiLavoroPage();
}

void MainWindow::slotTimeoutLowLevelMsg()
{
    // The first two handlers ignore no data, so the alarm and its flag keep their last values;
    // only the third call pushes the record.
    slotRxLowLAlarm(noDataValue);
    slotRxLowLTimeout(noDataValue);
    slotRxLowLTime(noDataValue);
}

void MainWindow::slotTimeoutEngineeringDiagnostic1Msg()
{
    // Each call stores no data and pushes, so the pages lose the old speed and flow readings at
    // once.
    slotRxSpeedHz(noDataValue);
    slotRxSpeedMmin(noDataValue);
    slotRxFlowHz(noDataValue);
    slotRxFlowLpm(noDataValue);
}

void MainWindow::slotTimeoutEngineeringDiagnostic2Msg()
{
    slotRxTsSpray(noDataValue);
    slotRxSvSpray(noDataValue);
    slotRxSvMix(noDataValue);
}

// Sets the flag without a push. It stays set until slotRxDM1_error receives another code, whatever
// that code reports.
void MainWindow::slotTimeoutDM1Msg() { stateData.errors[errDm1Timeout] = 1; }

void MainWindow::slotTimeoutSprayWarmSeqMsg()
{
    slotRxSprayWarmUp(noDataValue);
    slotRxSprayWarmTime(noDataValue);
    slotRxSprayWarmComp(noDataValue);
}

void MainWindow::slotClearMixSVSolenoidValveOutputError()
{
    // All three modes are cleared together, because they share one hold timer. Like the flags set
    // on reception, the change reaches the pages with the next push; the two slots below work
    // alike.
    stateData.errors[errMixSvOutputFmi3] = 0;
    stateData.errors[errMixSvOutputFmi4] = 0;
    stateData.errors[errMixSvOutputFmi5] = 0;
}

void MainWindow::slotClearSpraySVSolenoidValveOutputError()
{
    stateData.errors[errSpraySvOutputFmi3] = 0;
    stateData.errors[errSpraySvOutputFmi4] = 0;
    stateData.errors[errSpraySvOutputFmi5] = 0;
}

void MainWindow::slotClearSprayTSSolenoidValveOutputError()
{
    stateData.errors[errSprayTsOutputFmi3] = 0;
    stateData.errors[errSprayTsOutputFmi4] = 0;
    stateData.errors[errSprayTsOutputFmi5] = 0;
}

// ================================================================ transmission

void MainWindow::slotSendImplementControlMsg() { canTap->TxCanImplementControlMsg(txCanData); }

void MainWindow::slotSendCalibration1Msg()
{
    // The request is on only while the calibration wait page is shown.
    if (schermataAttesaTaraturaPage->isVisible()) {
        // The request is raised just before the message is built and lowered again below, so
        // outside this slot's tick the field does not stay at 1 for long.
        txCanData.calibrationReq = 1;
        canTap->TxCanCalibration1Msg(txCanData);
    }
    txCanData.calibrationReq = 0;
}

void MainWindow::slotSendSendSprayWarmSeqMsg()
{
    // Follows the calibration slot's pattern for the warm-up: the message is repeated while the
    // wait page is visible, and leaving the page by any route ends it.
    if (schermataAttesaRiscaldamentoPage->isVisible()) {
        txCanData.sprayWarmReq = 1;
        canTap->TxCanSprayWarmSeqMsg(txCanData);
    }
    txCanData.sprayWarmReq = 0;
}

void MainWindow::slotSendWorkCounter1Msg()
{
    // Repeats the reset message each txPeriodMs until a receive handler ends the request, either
    // because both counters are at zero or because the implement reports an error.
    if (txCanData.deletePartReq == 1)
        canTap->TxCanWorkCounter1Msg(txCanData);
}

void MainWindow::slotSendWorkCounter2Msg()
{
    if (txCanData.deleteTotalReq == 1)
        canTap->TxCanWorkCounter2Msg(txCanData);
}

// ================================================================ commands

void MainWindow::slotPushButtonTamburoClicked()
{
    // On from off, off from any other state.
    const bool off = stateData.errors[errMixEnable] == 0 && stateData.errors[errMixOn] == 0 && stateData.mixState == 0;
    // The command follows the state the implement reports, not the last command sent. State 0
    // without fault flags gives 1; state 1, no data or a raised flag gives 0. Two quick presses
    // before the reported state changes therefore give the same command twice.
    txCanData.tamburoCmd = off ? 1 : 0;
}

void MainWindow::slotPushButtonAdditivoClicked()
{
    // The spray's state 2, on but not ready, is not off, so a press during that phase gives the
    // off command.
    const bool off =
        stateData.errors[errSprayEnable] == 0 && stateData.errors[errSprayOn] == 0 && stateData.sprayState == 0;
    txCanData.additivoCmd = off ? 1 : 0;
}

// Only marks the request; slotSendWorkCounter1Msg does the sending. Pressing again while it is
// pending changes nothing.
void MainWindow::slotDeletePart() { txCanData.deletePartReq = 1; }

void MainWindow::slotDeleteTotal() { txCanData.deleteTotalReq = 1; }

// Stays set until both spray warnings have been reported as 0, which the two warning handlers
// check.
void MainWindow::slotClearSprayWarn() { txCanData.clearSprayWarnReq = 1; }

void MainWindow::slotRequestStartTaratura() { txCanData.calibrationReq = 1; }

// Limits the flow rate at the upper end only; a lower value, even a negative one, is returned
// unchanged. Argument and result are in SI hundredths for both unit systems.
qint32 MainWindow::clampPortataDesiderata(qint32 value)
{
    if (codeUnitSystemSelected == unitUS) {
        // The US limit, in SI hundredths.
        const qint32 limit = getConversionPortata(maxPortataDesiderata[unitUS], unitUS, unitSI,
                                                  static_cast<unsigned>(stepPortata[unitSI]));
        // The comparison takes place in SI, so only the limit is converted, not the value. If the
        // limit came out as 4000, a request of 4500 would give 4000 and one of 3900 would stay
        // 3900.
        return limit < value ? limit : value;
    }
    return value > maxPortataDesiderata[unitSI] ? maxPortataDesiderata[unitSI] : value;
}

void MainWindow::slotNewPortataDesiderata(qint32 value)
{
    // The displayed and the transmitted rate are taken from the same limited value, so the pages
    // and the implement do not differ.
    stateData.portataDesiderata = clampPortataDesiderata(value);
    txCanData.portataDesiderata = stateData.portataDesiderata;
    // Stored as requested; the next start clamps it again.
    writePortataDesiderata(value);
    push();
}

void MainWindow::setDefaultData()
{
    // The stored rate is the unlimited request, possibly made under the other unit system, so it
    // is limited again for the system now selected.
    const qint32 portata = clampPortataDesiderata(readPortataDesiderata());

    // Replaces the whole record, flags and measured values included, and the push gives the pages
    // their first data.
    stateData = startupTsData(portata);
    push();

    txCanData = tsTxCanData();
    // Has to follow the reset above, which puts the commands and requests back to their defaults
    // and would discard a rate set earlier.
    txCanData.portataDesiderata = portata;
}
