// MainWindow: the operator application's main window and page hub.
//
// It owns the implement state record (stateData) and the command words
// (txCanData) and alone writes them: the CAN receive handlers turn the
// values that QCanTap decodes into state fields and fault flags, reception
// time-outs set a silent message's values back to "no data", three
// single-shot holds keep the DM1 valve-output faults for 4 s, five 100 ms
// timers transmit the command messages, and the pages' command signals set
// the command words. Every change to stateData is pushed by value to the
// eleven pages that keep a copy (slotSetData).
//
// As the hub it builds the fourteen pages once, shows exactly one page at
// a time (every show slot hides all the others first), offers each key
// press to the visible pages in page order and ends the calibration and
// warm-up waits with its two completion polls.
//
// Everything runs in the GUI thread; the receive thread reaches the window
// only through queued signals of QCanTap.
#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "common.h"
#include "language.h"
#include "tsdata.h"
#include "unit.h"

#include <QMainWindow>

class QCanTap;
class QKeyEvent;
class QTimer;
class Ui_MainWindow;

class avvio;
class selezioneLingua;
class selezioneUnitaDiMisura;
class schermataDiLavoro;
class avvisoInizioTaratura;
class schermataAttesaTaratura;
class schermataAttesaRiscaldamento;
class schermataDisclaimerLicense;
class schermataTaraturaTerminata;
class schermataCalcolo;
class schermataTabella;
class schermataErrori;
class schermataEngineeringDiagnostic;
class avvisoInizioRiscaldamento;

class MainWindow : public QMainWindow, public languageClass, public unitClass, public commonClass
{
    Q_OBJECT

public:
    // Period of the transmissions, reception time-outs, fault holds and
    // completion polls, in milliseconds.
    enum {
        txPeriodMs = 100,
        rxTimeoutMs = 2000,
        faultHoldMs = 4000,
        completionPollMs = 1000,
    };

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Sets both records to their defaults (the desired flow rate from
    // "/opt/targetRatio.txt", clamped) and pushes the state to the pages.
    void setDefaultData();

    // The pages, in page order: the order in which key presses are offered.
    avvio *avvioPage;
    selezioneLingua *selezioneLinguaPage;
    selezioneUnitaDiMisura *selezioneUnitaDiMisuraPage;
    schermataDiLavoro *schermataDiLavoroPage;
    avvisoInizioTaratura *avvisoInizioTaraturaPage;
    schermataAttesaTaratura *schermataAttesaTaraturaPage;
    schermataAttesaRiscaldamento *schermataAttesaRiscaldamentoPage;
    schermataDisclaimerLicense *schermataDisclaimerLicensePage;
    schermataTaraturaTerminata *schermataTaraturaTerminataPage;
    schermataCalcolo *schermataCalcoloPage;
    schermataTabella *schermataTabellaPage;
    schermataErrori *schermataErroriPage;
    schermataEngineeringDiagnostic *schermataEngineeringDiagnosticPage;
    avvisoInizioRiscaldamento *avvisoInizioRiscaldamentoPage;

    tsData stateData;
    tsTxCanData txCanData;

    QCanTap *canTap;

    // Transmit timers (repeating, 100 ms), one per command message.
    QTimer *timerTxImplementControl;
    QTimer *timerTxCalibration1;
    QTimer *timerTxSprayWarmSeq;
    QTimer *timerTxWorkCounter1;
    QTimer *timerTxWorkCounter2;
    // Reception time-outs (repeating, 2000 ms), one per supervised message;
    // the two calibration timers are connected and never started.
    QTimer *timerRxImplementControl;
    QTimer *timerRxWorkControl1;
    QTimer *timerRxWorkControl2;
    QTimer *timerRxHoursCounter;
    QTimer *timerRxCalibration1;
    QTimer *timerRxCalibration2;
    QTimer *timerRxLevelTimeout;
    QTimer *timerRxEngineeringDiagnostic1;
    QTimer *timerRxEngineeringDiagnostic2;
    QTimer *timerRxDM1;
    // DM1 valve-output fault holds (single-shot, 4000 ms).
    QTimer *timerHoldMixSv;
    QTimer *timerHoldSpraySv;
    QTimer *timerHoldSprayTs;
    // Completion polls (repeating, 1000 ms).
    QTimer *timerTaraturaPoll;
    QTimer *timerRiscaldamentoPoll;

    Ui_MainWindow *ui;

public slots:
    // ---- page hub
    void slowShowSelezioneLinguaPage();
    void slowShowSelezioneUnitPage();
    void slowShowSchermataDiLavoroPage();
    void slowShowAvvisoInizioTaraturaPage();
    void slowShowAvvisoInizioRiscaldamentoPage();
    void slowShowAttresaTaraturaPage();
    void slowShowAttresaRiscaldamentoPage();
    void slowShowDisclaimerLicensePage(int mode, bool autoAdvance);
    void slowShowTaraturaTerminataPage();
    void slowShowCalcoloPageFromWorkPage();
    void slowShowCalcoloPageFromCalibrationPage();
    void slowShowTabellaPageFromWorkPage();
    void slotShowTabellaPageFromCalibrationPage();
    void slotShowErroriPage();
    void slotShowEngineeringDiagnosticPage();
    void slowExitPageSelezioneUnitaDiMisura();

    void slotSetData(TS_DATA tsDataLoc);
    void slotSetDisclaimerLicenceFlag();

    void slotTimerIncTaraturaProcess();
    void slotTimerIncRiscaldamentoProcess();

    void slotEncoderEvent(int encoderEvent);

    // ---- receive handlers
    void slotRxMixEnable(qint32 value);
    void slotRxMixOn(qint32 value);
    void slotRxSprayEnable(qint32 value);
    void slotRxSprayOnAndReady(qint32 valueOn, qint32 valueReady);
    void slotRxSprayWarnLow(qint32 value);
    void slotRxSprayWarnHigh(qint32 value);
    void slotRxTargetRatio(qint32 value);
    void slotRxActualRatio(qint32 value);
    void slotRxSpeedLed(qint32 nLed, qint32 value);
    void slotRxDeletePart(qint32 value);
    void slotRxDeleteTotal(qint32 value);
    void slotRxChemPart(qint32 value);
    void slotRxChemTotal(qint32 value);
    void slotRxDistPart(qint64 value);
    void slotRxDiscTotal(qint64 value);
    void slotRxTotalHours(qint64 value);
    void slotRxRecyclHours(qint64 value);
    void slotRxCalMode(qint32 value);
    void slotRxCalBoot(qint32 value);
    void slotRxCalStatus(qint32 value);
    void slotRxCalTime(qint32 value);
    void slotRxCalValue(qint32 value);
    void slotRxLowLAlarm(qint32 value);
    void slotRxLowLTimeout(qint32 value);
    void slotRxLowLTime(qint32 value);
    void slotRxSprayWarmUp(qint32 value);
    void slotRxSprayWarmTime(qint32 value);
    void slotRxSprayWarmComp(qint32 value);
    void slotRxSpeedHz(qint32 value);
    void slotRxSpeedMmin(qint32 value);
    void slotRxFlowHz(qint32 value);
    void slotRxFlowLpm(qint32 value);
    void slotRxTsSpray(qint32 value);
    void slotRxSvSpray(qint32 value);
    void slotRxSvMix(qint32 value);
    void slotRxDM1_error(qint32 dtcSpnLoc, qint32 dtcFmi);

    // ---- message slots: restart the message's reception time-out
    void slotRxImplementControlMsg();
    void slotRxWorkControl1Msg();
    void slotRxWorkControl2Msg();
    void slotRxHoursCounterMsg();
    void slotRxCalibration1Msg();
    void slotRxCalibration2Msg();
    void slotRxLevelTimeoutMsg();
    void slotRxEngineeringDiagnostic1Msg();
    void slotRxEngineeringDiagnostic2Msg();
    void slotRxSprayWarmSeqMsg();

    // ---- reception time-outs: the message's handlers get "no data"
    void slotTimeoutImplementControlMsg();
    void slotTimeoutWorkControl1Msg();
    void slotTimeoutWorkControl2Msg();
    void slotTimeoutHoursCountersMsg();
    void slotTimeoutCalibration1Msg();
    void slotTimeoutCalibration2Msg();
    void slotTimeoutLowLevelMsg();
    void slotTimeoutEngineeringDiagnostic1Msg();
    void slotTimeoutEngineeringDiagnostic2Msg();
    void slotTimeoutDM1Msg();
    void slotTimeoutSprayWarmSeqMsg();

    // ---- DM1 fault holds
    void slotClearMixSVSolenoidValveOutputError();
    void slotClearSpraySVSolenoidValveOutputError();
    void slotClearSprayTSSolenoidValveOutputError();

    // ---- periodic transmission
    void slotSendImplementControlMsg();
    void slotSendCalibration1Msg();
    void slotSendSendSprayWarmSeqMsg();
    void slotSendWorkCounter1Msg();
    void slotSendWorkCounter2Msg();

    // ---- commands from the pages
    void slotPushButtonTamburoClicked();
    void slotPushButtonAdditivoClicked();
    void slotDeletePart();
    void slotDeleteTotal();
    void slotClearSprayWarn();
    void slotNewPortataDesiderata(qint32 value);
    void slotRequestStartTaratura();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    // Makes the splash page invisible and calls hideCustom() on every page.
    void hideAllPages();
    // The desired flow rate brought down to the limit of the unit system
    // read at start-up (no lower bound).
    qint32 clampPortataDesiderata(qint32 value);
    QTimer *newTimer(int intervalMs, bool singleShot);
    void push();

    // Set once the thirteen pages exist. Keys pressed while the splash page
    // is drawn (the constructor lets Qt process pending events then) and
    // encoder steps arriving before that are dropped.
    bool pagesBuilt;
};

#endif  // MAINWINDOW_H
