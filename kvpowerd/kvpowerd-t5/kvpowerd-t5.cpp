// Board unit of the terminal: the status LED follows the power mode. It
// pulses from the moment low-power is entered (before the devices are
// switched) and is steadily on once on is entered (after they are).
#include "kvpowerd-t5.h"

#include <cstdio>

#include "../attrib.h"

namespace {

void SetLedTrigger(const AppConfig_t *p_Config, const char *p_Trigger, int p_Count)
{
    char path[100];
    snprintf(path, sizeof path, "/sys/class/leds/%s/trigger", p_Config->Suspend.LedDevice);
    WriteAttribute(path, p_Trigger, p_Count, 0);
}

}  // namespace

int PlatformInit(const AppConfig_t *, struct PlatformOps *)
{
    // This board needs no start-up hook.
    return 0;
}

void PrePlatformStateChange(const AppConfig_t *p_Config, kvpowerd_pwr_mode_t, kvpowerd_pwr_mode_t p_NewMode)
{
    static const char pulse[] = "pulse";
    if (p_NewMode == KVPOWERD_PWR_MODE_LOW_POWER)
        SetLedTrigger(p_Config, pulse, sizeof pulse);  // with its NUL
}

void PostPlatformStateChange(const AppConfig_t *p_Config, kvpowerd_pwr_mode_t, kvpowerd_pwr_mode_t p_NewMode)
{
    static const char on[] = "default-on";
    if (p_NewMode == KVPOWERD_PWR_MODE_ON)
        SetLedTrigger(p_Config, on, sizeof on);  // with its NUL
}
