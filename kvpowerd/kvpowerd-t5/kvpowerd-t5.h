// Board unit of the terminal: hooks around power-mode changes.
#ifndef KVPOWERD_T5_H
#define KVPOWERD_T5_H

#include "../config.h"
#include "../event.h"

struct PlatformOps {
    // The start-up event when the inputs give no reason; NULL when the
    // board has no such hook.
    Event_t (*FixStartupReason)(void);
};

int PlatformInit(const AppConfig_t *p_Config, struct PlatformOps *p_Ops);
void PrePlatformStateChange(const AppConfig_t *p_Config, kvpowerd_pwr_mode_t p_CurMode,
                            kvpowerd_pwr_mode_t p_NewMode);
void PostPlatformStateChange(const AppConfig_t *p_Config, kvpowerd_pwr_mode_t p_CurMode,
                             kvpowerd_pwr_mode_t p_NewMode);

#endif
