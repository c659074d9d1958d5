/*
 * Runs a CAN receive loop on its own thread, turns the implement's frames into Qt signals, and
 * packs the terminal's commands into frames for can0. The loop brings the bus up, then copies each
 * received frame into rxFrame, decodes it and announces it with hasData. getCanMsg reads rxFrame
 * from other threads, hence rxMutex. The encoders use no member data and need no lock, but they
 * can send only after libcand_init has succeeded in the thread.
 */
#include "QCanTap.h"

#include "libcan_daemons.h"

#include <QMutexLocker>
#include <cerrno>
#include <cstring>

namespace {

// Identifiers of the implement's messages (source address 0x82).
enum : uint32_t {
    // These are bare 29-bit identifiers: libcand_store_frame strips the flag bits before the
    // decoder compares them.
    idRxImplementControl = 0x18FFA082,
    idRxWorkControl1 = 0x18FFA182,
    idRxWorkControl2 = 0x18FFA282,
    idRxHoursCounter = 0x18FFA382,
    idRxCalibration1 = 0x0CFFB082,
    idRxCalibration2 = 0x18FFB182,
    idRxLevelTimeout = 0x10FFC082,
    idRxSprayWarmSeq = 0x18FFC182,
    idRxEngineeringDiagnostic1 = 0x18FFD082,
    idRxEngineeringDiagnostic2 = 0x18FFD182,
    idRxDM1 = 0x0CFECA82,
};

// Identifiers of the terminal's messages (source address 0xC8).
enum : uint32_t {
    // The extended-frame flag is absent here because wire_id adds it when the message is built.
    idTxImplementControl = 0x18FFA0C8,
    idTxCalibration1 = 0x0CFFB0C8,
    idTxSprayWarmSeq = 0x18FFC1C8,
    idTxWorkCounter1 = 0x18FFA1C8,
    idTxWorkCounter2 = 0x18FFA2C8,
};

constexpr int kTxIface = 0;             // can0
constexpr unsigned long kRxTimeoutMs = 1000;
constexpr unsigned long kRetryMs = 1000;  // a queue that cannot be enabled is retried this often

// Reads a two-bit field: byte 0x34 gives 0 at bit 0, 1 at bit 2 and 3 at bit 4.
qint32 state(uint8_t byte, int firstBit) { return (byte >> firstBit) & 3; }
qint32 u16(const uint8_t *d, int at) { return d[at] | (d[at + 1] << 8); }
uint32_t u32(const uint8_t *d, int at)
{
    return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
           static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}
// Writes the low byte first and drops bits above 15, so a caller that needs saturation must do it
// beforehand.
void put16(uint8_t *d, int at, uint32_t v)
{
    d[at] = v & 0xFF;
    d[at + 1] = (v >> 8) & 0xFF;
}
uint8_t cmd2(int32_t v) { return static_cast<uint8_t>(static_cast<uint32_t>(v) & 3); }

// Builds, sends once and frees an extended frame on can0.
int sendExt(uint32_t id, const uint8_t *data, uint8_t len)
{
    _CANLib_Frame *f = CANLib_NewExtFrame(kTxIface, id, data, len);
    if (f == nullptr)
        return -1;
    int r = libcand_send_message(f);
    // Freeing the frame could change errno, which tells the caller why a message was refused.
    int e = errno;
    CANLib_DeleteFrame(f);
    errno = e;
    return r;
}

}  // namespace

QCanTap::QCanTap(QObject *parent)
    : QThread(parent), rxFrame(nullptr), running(true), rxBuffer(new QByteArray), rxMutex(new QMutex)
{
    rxFrame = CANLib_NewEmptyFrame();
}

QCanTap::~QCanTap()
{
    // The loop must see the flag and end before the mutex and the frame it uses are freed. After a
    // completed receive loop rxFrame is already null, and freeing null does nothing.
    running.store(false);
    wait();
    CANLib_DeleteFrame(rxFrame);  // still here when the thread never ran
    delete rxMutex;
    delete rxBuffer;
}

void QCanTap::run()
{
    if (libcand_init() != 0) {
        emit openPortFailed();
        return;
    }
    emit openPortSuccess();

    // Frames are received into a record of this thread and copied into
    // rxFrame under the mutex that readers of rxFrame take.
    _CANLib_Frame *frame = CANLib_NewEmptyFrame();
    libcand_recv_queue *queue = libcand_new_recv_queue();
    while (running.load()) {
        if (queue == nullptr)
            queue = libcand_new_recv_queue();
        if (frame == nullptr)
            frame = CANLib_NewEmptyFrame();
        // Enabling an already enabled queue returns 0 at once, so this check can run on each pass.
        // Failed allocations and a refused socket share the same retry delay.
        if (queue == nullptr || frame == nullptr || libcand_enable_recv_queue(queue) != 0) {
            msleep(kRetryMs);
            continue;
        }
        // A time-out or read error just leads back to the running check, so a stop request is
        // noticed even on a silent bus.
        if (libcand_recv_message(queue, frame, kRxTimeoutMs) == 0) {
            {
                QMutexLocker lock(rxMutex);
                if (rxFrame != nullptr) {
                    CANLib_FrameCopy(rxFrame, frame);
                    // The signals are emitted with rxMutex held. A directly connected slot would
                    // run inside the lock and must not call getCanMsg, because a QMutex is not
                    // recursive by default.
                    CanRxAnalisys(rxFrame);
                }
            }
            // Emitted after the lock is released, so even a directly connected slot can fetch the
            // frame with getCanMsg.
            emit hasData();
        }
    }
    libcand_disable_recv_queue(queue);
    libcand_close_recv_queue(queue);
    CANLib_DeleteFrame(frame);
    {
        QMutexLocker lock(rxMutex);
        CANLib_DeleteFrame(rxFrame);
        // Null tells getCanMsg that there is nothing left to copy; it is set under the lock so
        // that no reader sees a freed pointer.
        rxFrame = nullptr;
    }
    libcand_end();
}

void QCanTap::CanRxAnalisys(_CANLib_Frame *frame)
{
    // Zeroed first because CANLib_FrameGetData writes just the received length: bytes missing from
    // a short frame decode as 0.
    uint8_t d[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // Negative for an empty or error record. Received identifiers have at most 29 bits, so none of
    // them turns negative as an int.
    const int id = CANLib_FrameGetID(frame);
    CANLib_FrameGetData(frame, d);
    if (id < 0)
        return;

    switch (static_cast<uint32_t>(id)) {
    case idRxImplementControl:
        emit signalRxImplementControlMsg();
        emit signalRxMixEnable(state(d[0], 0));
        emit signalRxMixOn(state(d[0], 2));
        emit signalRxSprayOnAndReady(state(d[1], 0), state(d[0], 6));
        emit signalRxSprayEnable(state(d[0], 4));
        emit signalRxSprayWarnLow(state(d[1], 2));
        emit signalRxSprayWarnHigh(state(d[1], 4));
        emit signalRxTargetRatio(u16(d, 2));
        emit signalRxActualRatio(u16(d, 4));
        // Eight two-bit fields fill bytes 6 and 7: n = 5 reads byte 7 at bit 2.
        for (qint32 n = 0; n < 8; ++n)
            emit signalRxSpeedLed(n, state(d[6 + n / 4], 2 * (n % 4)));
        break;
    case idRxWorkControl1:
        emit signalRxWorkControl1Msg();
        emit signalRxDeletePart(state(d[0], 2));
        emit signalRxChemPart(static_cast<qint32>((u32(d, 0) & 0x03FFFFFF) >> 2));
        // A full 32-bit value can exceed 2147483647, which qint32 could not hold.
        emit signalRxDistPart(static_cast<qint64>(u32(d, 4)));
        break;
    case idRxWorkControl2:
        emit signalRxWorkControl2Msg();
        emit signalRxDeleteTotal(state(d[0], 2));
        emit signalRxChemTotal(static_cast<qint32>((u32(d, 0) & 0x03FFFFFF) >> 2));
        emit signalRxDiscTotal(static_cast<qint64>(u32(d, 4)));
        break;
    case idRxHoursCounter:
        emit signalRxHoursCounterMsg();
        emit signalRxTotalHours(static_cast<qint64>(u32(d, 0)));
        emit signalRxRecyclHours(static_cast<qint64>(u32(d, 4)));
        break;
    case idRxCalibration1:
        emit signalRxCalibration1Msg();
        emit signalRxCalMode(state(d[0], 0));
        emit signalRxCalBoot(state(d[0], 2));
        emit signalRxCalComplete(state(d[0], 4));
        emit signalRxCalStatus(d[1]);
        emit signalRxCalTime(u16(d, 4));
        break;
    case idRxCalibration2:
        emit signalRxCalibration2Msg();
        emit signalRxCalValue(u16(d, 0));
        break;
    case idRxLevelTimeout:
        emit signalRxLevelTimeoutMsg();
        emit signalRxLowLSwitch(state(d[0], 0));
        emit signalRxLowLAlarm(state(d[0], 2));
        emit signalRxLowLTimeout(state(d[0], 4));
        emit signalRxLowLTime(u16(d, 1));
        break;
    case idRxSprayWarmSeq:
        emit signalRxSprayWarmSeqMsg();
        emit signalRxSprayWarmUp(state(d[0], 0));
        emit signalRxSprayWarmTime(u16(d, 1));
        emit signalRxSprayWarmComp(d[3]);
        break;
    case idRxEngineeringDiagnostic1:
        emit signalRxEngineeringDiagnostic1Msg();
        emit signalRxSpeedHz(u16(d, 4));
        emit signalRxSpeedMmin(u16(d, 6));
        emit signalRxFLowHz(u16(d, 0));
        emit signalRxFLowLpm(u16(d, 2));
        break;
    case idRxEngineeringDiagnostic2:
        emit signalRxEngineeringDiagnostic2Msg();
        emit signalRxTsSpray(d[2]);
        emit signalRxSvSpray(d[1]);
        emit signalRxSvMix(d[0]);
        break;
    case idRxDM1: {
        // The first trouble code of a single-frame DM1; lamps, occurrence
        // count and further codes are not read.
        qint32 spn = d[2] | (d[3] << 8) | ((d[4] >> 5) << 16);
        // The top three bits of d[4] went into spn as bits 16 to 18. With d[2] to d[4] = 0x34,
        // 0x12, 0x23 the result is spn 0x11234 and fmi 3.
        qint32 fmi = d[4] & 0x1F;
        emit signalRxDM1_error(spn, fmi);
        break;
    }
    default:
        break;
    }
}

int QCanTap::TxCanImplementControlMsg(tsTxCanData data)
{
    uint8_t d[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // Two commands share byte 0, in bits 0-1 and bits 4-5: tamburoCmd 1 with additivoCmd 2 gives
    // 0x21.
    d[0] = cmd2(data.tamburoCmd) | static_cast<uint8_t>(cmd2(data.additivoCmd) << 4);
    // The shift and mask leave the two low bits of the request in bits 6 and 7: 1 gives 0x40.
    d[1] = static_cast<uint8_t>((static_cast<uint32_t>(data.clearSprayWarnReq) << 6) & 0xFF);
    // The field holds 0..65535: a rate outside it is saturated, never wrapped.
    int32_t rate = data.portataDesiderata;
    put16(d, 2, rate < 0 ? 0 : (rate > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(rate)));
    return sendExt(idTxImplementControl, d, 8);
}

int QCanTap::TxCanCalibration1Msg(tsTxCanData data)
{
    uint8_t d[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    d[0] = cmd2(data.calibrationReq);
    put16(d, 3, static_cast<uint32_t>(data.calibrationParam));
    // Length 5 just covers the parameter in bytes 3 and 4; bytes 1 and 2 go out as 0.
    return sendExt(idTxCalibration1, d, 5);
}

int QCanTap::TxCanSprayWarmSeqMsg(tsTxCanData data)
{
    uint8_t d[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    d[0] = cmd2(data.sprayWarmReq);
    put16(d, 1, static_cast<uint32_t>(data.sprayWarmParam));
    return sendExt(idTxSprayWarmSeq, d, 4);
}

int QCanTap::TxCanWorkCounter1Msg(tsTxCanData data)
{
    uint8_t d[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    d[0] = cmd2(data.deletePartReq);
    return sendExt(idTxWorkCounter1, d, 1);
}

int QCanTap::TxCanWorkCounter2Msg(tsTxCanData data)
{
    uint8_t d[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    d[0] = cmd2(data.deleteTotalReq);
    return sendExt(idTxWorkCounter2, d, 1);
}

void QCanTap::getCanMsg(_CANLib_Frame *frame)
{
    // Before the first reception this copies an empty frame; once run has released rxFrame the
    // caller's record is left untouched.
    QMutexLocker lock(rxMutex);
    if (rxFrame != nullptr)
        CANLib_FrameCopy(frame, rxFrame);
}

int QCanTap::bytesAvailable() { return rxBuffer->size(); }

int QCanTap::writeBuffer(QByteArray *)
{
    errno = EBADF;
    return -1;
}
