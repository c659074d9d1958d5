// QCanTap: the operator application's CAN front end.
//
// A QThread whose thread function brings up the CAN interfaces, receives
// every frame from every interface, decodes the implement's messages and
// hands the values to the GUI thread as signals (queued, since they are
// emitted from the receive thread). The same object carries the five
// encoders of the terminal's command messages, which the GUI thread calls
// directly.
//
// Start the thread with start(QThread::InheritPriority). An encoder called
// before the bring-up has finished returns -1 at once (errno ENETDOWN)
// without blocking; the next periodic call sends.
#ifndef QCANTAP_H
#define QCANTAP_H

#include "libframe.h"
#include "tsdata.h"

#include <QByteArray>
#include <QMutex>
#include <QThread>
#include <atomic>

class QCanTap : public QThread {
    Q_OBJECT

public:
    explicit QCanTap(QObject *parent = nullptr);
    // Stops the receive loop and waits for the thread function to return
    // (about one receive time-out, 1000 ms, at most once it receives).
    ~QCanTap() override;

    // Decodes one received frame and emits its signals. Runs in the receive
    // thread with rxMutex held.
    void CanRxAnalisys(_CANLib_Frame *frame);

    // Encoders: each builds its message from the command words and sends it
    // once on can0. The result of libcand_send_message (0 sent, -1
    // refused), or -1 when no frame record could be made.
    int TxCanImplementControlMsg(tsTxCanData data);
    int TxCanCalibration1Msg(tsTxCanData data);
    int TxCanSprayWarmSeqMsg(tsTxCanData data);
    int TxCanWorkCounter1Msg(tsTxCanData data);
    int TxCanWorkCounter2Msg(tsTxCanData data);

    // Copies the last received frame into the caller's record.
    void getCanMsg(_CANLib_Frame *frame);
    // The size of the (never filled) receive buffer: 0.
    int bytesAvailable();
    // No output descriptor is ever opened: -1.
    int writeBuffer(QByteArray *data);

signals:
    void hasData();
    void openPortFailed();
    void openPortSuccess();
    void bufferOverflow();

    void signalRxMixEnable(qint32);
    void signalRxMixOn(qint32);
    void signalRxSprayOnAndReady(qint32, qint32);
    void signalRxSprayEnable(qint32);
    void signalRxSprayWarnLow(qint32);
    void signalRxSprayWarnHigh(qint32);
    void signalRxDeletePart(qint32);
    void signalRxDeleteTotal(qint32);
    void signalRxTargetRatio(qint32);
    void signalRxActualRatio(qint32);
    void signalRxSpeedLed(qint32, qint32);
    void signalRxChemPart(qint32);
    void signalRxChemTotal(qint32);
    void signalRxDistPart(qint64);
    void signalRxDiscTotal(qint64);
    void signalRxTotalHours(qint64);
    void signalRxRecyclHours(qint64);
    void signalRxCalMode(qint32);
    void signalRxCalBoot(qint32);
    void signalRxCalComplete(qint32);
    void signalRxCalStatus(qint32);
    void signalRxCalTime(qint32);
    void signalRxCalValue(qint32);
    void signalRxSprayWarmUp(qint32);
    void signalRxSprayWarmTime(qint32);
    void signalRxSprayWarmComp(qint32);
    void signalRxSpeedHz(qint32);
    void signalRxSpeedMmin(qint32);
    void signalRxFLowHz(qint32);
    void signalRxFLowLpm(qint32);
    void signalRxTsSpray(qint32);
    void signalRxSvSpray(qint32);
    void signalRxSvMix(qint32);
    void signalRxLowLSwitch(qint32);
    void signalRxLowLAlarm(qint32);
    void signalRxLowLTimeout(qint32);
    void signalRxLowLTime(qint32);
    void signalRxDM1_error(qint32, qint32);

    // Declared for the main window's supervision; never emitted here.
    void signalTimeoutImplementControlMsg();
    void signalTimeoutWorkControlMsg();
    void signalTimeoutHoursCountersMsg();
    void signalTimeoutCalibration1Msg();
    void signalTimeoutCalibration2Msg();
    void signalTimeoutTimeoutLowLevelMsg();

    void signalRxEngineeringDiagnostic1Msg();
    void signalRxEngineeringDiagnostic2Msg();
    void signalRxImplementControlMsg();
    void signalRxWorkControl1Msg();
    void signalRxWorkControl2Msg();
    void signalRxHoursCounterMsg();
    void signalRxCalibration1Msg();
    void signalRxCalibration2Msg();
    void signalRxSprayWarmSeqMsg();
    void signalRxLevelTimeoutMsg();

protected:
    void run() override;

private:
    _CANLib_Frame *rxFrame;      // the last received frame, guarded by rxMutex
    std::atomic<bool> running;   // the receive loop runs while set
    QByteArray *rxBuffer;        // empty; nothing fills it
    QMutex *rxMutex;             // guards rxFrame
};

#endif  // QCANTAP_H
