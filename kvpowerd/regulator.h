// Module regulator: the ignition and wake-source inputs, read through the
// board's hardware-abstraction library.
#ifndef KVPOWERD_REGULATOR_H
#define KVPOWERD_REGULATOR_H

#include <sys/types.h>

#include "config.h"
#include "kvpowerd-t5/kvpowerd-t5.h"

// Event id of a wake source whose id could not be obtained.
#define REGULATOR_NO_ID 0xFFFFFFFFu

typedef struct {
    u_int16_t NotifyId;
    int NotifyFd;
    u_int32_t IgnitionId;
    u_int32_t WakeOnId;
    u_int32_t WakeSilentId;
} RegulatorInfo_t;

typedef enum {
    WAKE_SOURCE_NOT_SUPPORTED = 0,
    WAKE_SOURCE_NONE = 1,
    WAKE_SOURCE_ON = 2,
    WAKE_SOURCE_SILENT = 3
} WakeSources;

// Delivers the start-up event that the inputs' states call for.
void CheckRegulatorState(AppConfig_t *p_Config, struct PlatformOps *p_Ops);
int ConnectRegulatorNotifier(AppConfig_t *p_Config, RegulatorInfo_t *p_Info);
void DisconnectRegulatorNotifier(RegulatorInfo_t *p_Info);
// Takes at most one pending regulator event.
void CheckRegulatorEvent(AppConfig_t *p_Config, RegulatorInfo_t *p_Info);

#endif
