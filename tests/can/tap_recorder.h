// Records every signal of a QCanTap as "name(args)" lines, in the order in
// which the connected slots run. With a receiver in the GUI thread and the
// automatic connection type, that is the queued delivery the main window
// gets.
#pragma once

#include "QCanTap.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>

// The constructor ties a lambda to each listed signal of the tap, and the lambda turns the
// signal's name and arguments into text for add(). That method stores the line under the mutex,
// then hands it to onRecord with the mutex released. Another thread can therefore call lines() or
// clear() while slots run. onRecord itself is not locked, so set it before signals can arrive;
// emissions from before construction leave no line.
class TapRecorder : public QObject {
public:
    explicit TapRecorder(QCanTap *tap, Qt::ConnectionType type = Qt::AutoConnection)
    {
// Passing this as the context ends the connection with the recorder and, for the automatic type,
// makes its thread the one the slot runs in. #sig builds the text from the token used in the
// connect, so the two cannot drift apart.
#define REC0(sig) connect(tap, &QCanTap::sig, this, [this] { add(QStringLiteral(#sig "()")); }, type)
#define REC1(sig, T) \
    connect(tap, &QCanTap::sig, this, [this](T a) { add(QStringLiteral(#sig "(%1)").arg(a)); }, type)
// The first arg() fills %1 and the second %2: signalRxSpeedLed with 3 and 1 becomes
// "signalRxSpeedLed(3,1)".
#define REC2(sig) \
    connect(tap, &QCanTap::sig, this, \
            [this](qint32 a, qint32 b) { add(QStringLiteral(#sig "(%1,%2)").arg(a).arg(b)); }, type)
        REC0(hasData);
        REC0(openPortFailed);
        REC0(openPortSuccess);
        REC0(bufferOverflow);
        REC1(signalRxMixEnable, qint32);
        REC1(signalRxMixOn, qint32);
        REC2(signalRxSprayOnAndReady);
        REC1(signalRxSprayEnable, qint32);
        REC1(signalRxSprayWarnLow, qint32);
        REC1(signalRxSprayWarnHigh, qint32);
        REC1(signalRxDeletePart, qint32);
        REC1(signalRxDeleteTotal, qint32);
        REC1(signalRxTargetRatio, qint32);
        REC1(signalRxActualRatio, qint32);
        REC2(signalRxSpeedLed);
        REC1(signalRxChemPart, qint32);
        REC1(signalRxChemTotal, qint32);
        // The argument is converted to T before it is formatted, so values beyond 32 bits need
        // qint64 here.
        REC1(signalRxDistPart, qint64);
        REC1(signalRxDiscTotal, qint64);
        REC1(signalRxTotalHours, qint64);
        REC1(signalRxRecyclHours, qint64);
        REC1(signalRxCalMode, qint32);
        REC1(signalRxCalBoot, qint32);
        REC1(signalRxCalComplete, qint32);
        REC1(signalRxCalStatus, qint32);
        REC1(signalRxCalTime, qint32);
        REC1(signalRxCalValue, qint32);
        REC1(signalRxSprayWarmUp, qint32);
        REC1(signalRxSprayWarmTime, qint32);
        REC1(signalRxSprayWarmComp, qint32);
        REC1(signalRxSpeedHz, qint32);
        REC1(signalRxSpeedMmin, qint32);
        REC1(signalRxFLowHz, qint32);
        REC1(signalRxFLowLpm, qint32);
        REC1(signalRxTsSpray, qint32);
        REC1(signalRxSvSpray, qint32);
        REC1(signalRxSvMix, qint32);
        REC1(signalRxLowLSwitch, qint32);
        REC1(signalRxLowLAlarm, qint32);
        REC1(signalRxLowLTimeout, qint32);
        REC1(signalRxLowLTime, qint32);
        REC2(signalRxDM1_error);
        REC0(signalTimeoutImplementControlMsg);
        REC0(signalTimeoutWorkControlMsg);
        REC0(signalTimeoutHoursCountersMsg);
        REC0(signalTimeoutCalibration1Msg);
        REC0(signalTimeoutCalibration2Msg);
        REC0(signalTimeoutTimeoutLowLevelMsg);
        REC0(signalRxEngineeringDiagnostic1Msg);
        REC0(signalRxEngineeringDiagnostic2Msg);
        REC0(signalRxImplementControlMsg);
        REC0(signalRxWorkControl1Msg);
        REC0(signalRxWorkControl2Msg);
        REC0(signalRxHoursCounterMsg);
        REC0(signalRxCalibration1Msg);
        REC0(signalRxCalibration2Msg);
        REC0(signalRxSprayWarmSeqMsg);
        REC0(signalRxLevelTimeoutMsg);
#undef REC0
#undef REC1
#undef REC2
    }

    // Called for every recorded line (in the receiver's thread).
    std::function<void(const QString &)> onRecord;

    QStringList lines() const
    {
        // The copy is made under the lock, so the caller can walk it while add() goes on
        // appending.
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

private:
    void add(const QString &line)
    {
        {
            // The inner block drops the lock before onRecord runs. std::mutex is not recursive, so
            // a callback that calls clear() would otherwise lock it twice on one thread.
            std::lock_guard<std::mutex> lock(mutex_);
            lines_ << line;
        }
        // Calling an empty std::function throws, so without a callback the line is just kept.
        if (onRecord)
            onRecord(line);
    }

    // Mutable because lines() is const but must still lock.
    mutable std::mutex mutex_;
    QStringList lines_;
};
