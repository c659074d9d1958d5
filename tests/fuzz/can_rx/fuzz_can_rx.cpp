// One received CAN frame through the receive thread's own steps: the CAN
// library stores the frame as read from the socket (identifier, length,
// data, interface index from the input), the record is copied as the
// receive loop does, and QCanTap::CanRxAnalisys decodes it into signals.
//
// Input: can_id (4 bytes, little-endian), length (1), data (8), interface
// index (4); missing bytes are 0.
//
// Invariants: a length above 8 is refused and leaves the record as it was;
// a stored frame keeps identifier, type and length; a frame emits exactly
// the signals of the message whose 29-bit identifier it carries (none for
// any other identifier and for standard frames), each field within its bit
// width; bytes after the length read as 0, whatever an earlier, longer
// frame left in the record.
#include "QCanTap.h"
#include "libcan_daemons.h"

#include "fuzz_check.h"

#include <cstdint>
#include <cstring>
#include <linux/can.h>
#include <vector>

namespace {

struct Emission {
    const char *signal;
    qint64 a;
    qint64 b;
    bool operator==(const Emission &o) const { return std::strcmp(signal, o.signal) == 0 && a == o.a && b == o.b; }
};

std::vector<Emission> emitted;
QCanTap *tap = nullptr;

// One expected signal: its name and the bit widths of its arguments (0: no
// argument), or for signalRxSpeedLed the LED number and the state's width.
struct Expected {
    const char *signal;
    int bitsA;
    int bitsB;
    int led = -1;
};

struct Message {
    uint32_t id;
    std::vector<Expected> fields;
};

std::vector<Message> messages;

template <typename... Args>
void record(const char *name, Args... args)
{
    qint64 v[2] = {0, 0};
    [[maybe_unused]] int i = 0;
    ((v[i++] = static_cast<qint64>(args)), ...);
    emitted.push_back({name, v[0], v[1]});
}

#define ON(sig)                                                                                             \
    QObject::connect(tap, &QCanTap::sig, [](auto... args) { record(#sig, args...); })

void connectAll()
{
    ON(signalRxImplementControlMsg);
    ON(signalRxWorkControl1Msg);
    ON(signalRxWorkControl2Msg);
    ON(signalRxHoursCounterMsg);
    ON(signalRxCalibration1Msg);
    ON(signalRxCalibration2Msg);
    ON(signalRxLevelTimeoutMsg);
    ON(signalRxSprayWarmSeqMsg);
    ON(signalRxEngineeringDiagnostic1Msg);
    ON(signalRxEngineeringDiagnostic2Msg);
    ON(signalRxMixEnable);
    ON(signalRxMixOn);
    ON(signalRxSprayOnAndReady);
    ON(signalRxSprayEnable);
    ON(signalRxSprayWarnLow);
    ON(signalRxSprayWarnHigh);
    ON(signalRxDeletePart);
    ON(signalRxDeleteTotal);
    ON(signalRxTargetRatio);
    ON(signalRxActualRatio);
    ON(signalRxSpeedLed);
    ON(signalRxChemPart);
    ON(signalRxChemTotal);
    ON(signalRxDistPart);
    ON(signalRxDiscTotal);
    ON(signalRxTotalHours);
    ON(signalRxRecyclHours);
    ON(signalRxCalMode);
    ON(signalRxCalBoot);
    ON(signalRxCalComplete);
    ON(signalRxCalStatus);
    ON(signalRxCalTime);
    ON(signalRxCalValue);
    ON(signalRxSprayWarmUp);
    ON(signalRxSprayWarmTime);
    ON(signalRxSprayWarmComp);
    ON(signalRxSpeedHz);
    ON(signalRxSpeedMmin);
    ON(signalRxFLowHz);
    ON(signalRxFLowLpm);
    ON(signalRxTsSpray);
    ON(signalRxSvSpray);
    ON(signalRxSvMix);
    ON(signalRxLowLSwitch);
    ON(signalRxLowLAlarm);
    ON(signalRxLowLTimeout);
    ON(signalRxLowLTime);
    ON(signalRxDM1_error);
    // Status and time-out signals: never emitted by the decoder.
    ON(hasData);
    ON(openPortFailed);
    ON(openPortSuccess);
    ON(bufferOverflow);
    ON(signalTimeoutImplementControlMsg);
    ON(signalTimeoutWorkControlMsg);
    ON(signalTimeoutHoursCountersMsg);
    ON(signalTimeoutCalibration1Msg);
    ON(signalTimeoutCalibration2Msg);
    ON(signalTimeoutTimeoutLowLevelMsg);
}

void describeMessages()
{
    std::vector<Expected> implement = {
        {"signalRxImplementControlMsg", 0, 0}, {"signalRxMixEnable", 2, 0},    {"signalRxMixOn", 2, 0},
        {"signalRxSprayOnAndReady", 2, 2},     {"signalRxSprayEnable", 2, 0},  {"signalRxSprayWarnLow", 2, 0},
        {"signalRxSprayWarnHigh", 2, 0},       {"signalRxTargetRatio", 16, 0}, {"signalRxActualRatio", 16, 0},
    };
    for (int led = 0; led < 8; ++led)
        implement.push_back({"signalRxSpeedLed", 0, 2, led});
    messages = {
        {0x18FFA082, implement},
        {0x18FFA182,
         {{"signalRxWorkControl1Msg", 0, 0}, {"signalRxDeletePart", 2, 0}, {"signalRxChemPart", 24, 0},
          {"signalRxDistPart", 32, 0}}},
        {0x18FFA282,
         {{"signalRxWorkControl2Msg", 0, 0}, {"signalRxDeleteTotal", 2, 0}, {"signalRxChemTotal", 24, 0},
          {"signalRxDiscTotal", 32, 0}}},
        {0x18FFA382, {{"signalRxHoursCounterMsg", 0, 0}, {"signalRxTotalHours", 32, 0}, {"signalRxRecyclHours", 32, 0}}},
        {0x0CFFB082,
         {{"signalRxCalibration1Msg", 0, 0}, {"signalRxCalMode", 2, 0}, {"signalRxCalBoot", 2, 0},
          {"signalRxCalComplete", 2, 0}, {"signalRxCalStatus", 8, 0}, {"signalRxCalTime", 16, 0}}},
        {0x18FFB182, {{"signalRxCalibration2Msg", 0, 0}, {"signalRxCalValue", 16, 0}}},
        {0x10FFC082,
         {{"signalRxLevelTimeoutMsg", 0, 0}, {"signalRxLowLSwitch", 2, 0}, {"signalRxLowLAlarm", 2, 0},
          {"signalRxLowLTimeout", 2, 0}, {"signalRxLowLTime", 16, 0}}},
        {0x18FFC182,
         {{"signalRxSprayWarmSeqMsg", 0, 0}, {"signalRxSprayWarmUp", 2, 0}, {"signalRxSprayWarmTime", 16, 0},
          {"signalRxSprayWarmComp", 8, 0}}},
        {0x18FFD082,
         {{"signalRxEngineeringDiagnostic1Msg", 0, 0}, {"signalRxSpeedHz", 16, 0}, {"signalRxSpeedMmin", 16, 0},
          {"signalRxFLowHz", 16, 0}, {"signalRxFLowLpm", 16, 0}}},
        {0x18FFD182,
         {{"signalRxEngineeringDiagnostic2Msg", 0, 0}, {"signalRxTsSpray", 8, 0}, {"signalRxSvSpray", 8, 0},
          {"signalRxSvMix", 8, 0}}},
        {0x0CFECA82, {{"signalRxDM1_error", 19, 5}}},
    };
}

bool withinBits(qint64 v, int bits) { return v >= 0 && v < (qint64(1) << bits); }

void checkEmissions(const _CANLib_Frame *frame)
{
    const Message *match = nullptr;
    if (frame->frameType == CANLib_TypeExtended) {
        for (const Message &m : messages)
            if (m.id == frame->frameId)
                match = &m;
    }
    if (match == nullptr) {
        FUZZ_CHECK(emitted.empty());
        return;
    }
    FUZZ_CHECK(emitted.size() == match->fields.size());
    for (size_t i = 0; i < emitted.size(); ++i) {
        const Expected &x = match->fields[i];
        const Emission &e = emitted[i];
        FUZZ_CHECK(std::strcmp(e.signal, x.signal) == 0);
        if (x.led >= 0)
            FUZZ_CHECK(e.a == x.led);
        else if (x.bitsA > 0)
            FUZZ_CHECK(withinBits(e.a, x.bitsA));
        else
            FUZZ_CHECK(e.a == 0);
        if (x.bitsB > 0)
            FUZZ_CHECK(withinBits(e.b, x.bitsB));
        else
            FUZZ_CHECK(e.b == 0);
    }
}

// Decodes the record as the receive loop does: copied into the thread's
// record, then decoded.
std::vector<Emission> decode(const _CANLib_Frame *frame, _CANLib_Frame *rxFrame)
{
    emitted.clear();
    CANLib_FrameCopy(rxFrame, frame);
    tap->CanRxAnalisys(rxFrame);
    return emitted;
}

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_stdout();
    tap = new QCanTap(nullptr);
    connectAll();
    describeMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t in[17] = {};
    std::memcpy(in, data, size < sizeof in ? size : sizeof in);
    can_frame cf;
    std::memset(&cf, 0, sizeof cf);
    cf.can_id = le32(in);
    cf.can_dlc = in[4];
    std::memcpy(cf.data, in + 5, 8);
    const int ifindex = static_cast<int>(le32(in + 13));

    // The library's record as an earlier, longer frame on another
    // interface left it; and one never used.
    _CANLib_Frame *used = CANLib_NewEmptyFrame();
    _CANLib_Frame *fresh = CANLib_NewEmptyFrame();
    _CANLib_Frame *rx = CANLib_NewEmptyFrame();
    FUZZ_CHECK(used && fresh && rx);
    const uint8_t garbage[8] = {0xA5, 0x5A, 0xFF, 0x81, 0x7E, 0xC3, 0x3C, 0x99};
    CANLib_FrameSetType(used, CANLib_TypeExtended);
    CANLib_FrameSetData(used, garbage, 8);
    CANLib_FrameSetIface(used, 3);
    std::memset(fresh->frameData, 0, sizeof fresh->frameData);
    fresh->frameIface = 2;

    _CANLib_Frame before = *used;
    const int stored = libcand_store_frame(&cf, ifindex, used);
    if (cf.can_dlc > 8) {
        FUZZ_CHECK(stored == -1);
        FUZZ_CHECK(std::memcmp(&before, used, sizeof before) == 0);
    } else {
        FUZZ_CHECK(stored == 0);
        FUZZ_CHECK(libcand_store_frame(&cf, ifindex, fresh) == 0);
        FUZZ_CHECK(used->frameType == (cf.can_id < 0x800 ? CANLib_TypeStandard : CANLib_TypeExtended));
        FUZZ_CHECK(used->frameId == (cf.can_id < 0x800 ? cf.can_id & 0x7FF : cf.can_id & 0x1FFFFFFF));
        FUZZ_CHECK(used->frameLen == cf.can_dlc);
        FUZZ_CHECK(std::memcmp(used->frameData, cf.data, cf.can_dlc) == 0);
        // Before the bring-up every interface index is 0.
        FUZZ_CHECK(used->frameIface == (ifindex == 0 ? 0 : 3));

        const std::vector<Emission> fromUsed = decode(used, rx);
        checkEmissions(used);
        const std::vector<Emission> fromFresh = decode(fresh, rx);
        FUZZ_CHECK(fromUsed == fromFresh);
    }
    CANLib_DeleteFrame(used);
    CANLib_DeleteFrame(fresh);
    CANLib_DeleteFrame(rx);
    return 0;
}
