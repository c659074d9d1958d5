// Module event: the power-mode state machine.
#ifndef KVPOWERD_EVENT_H
#define KVPOWERD_EVENT_H

#include <atomic>

#include "config.h"
#include "kvpowerd_api.h"

typedef enum {
    EVENT_NONE = 0,  // never delivered; ends a table
    EVENT_IGNITION_OFF = 1,
    EVENT_IGNITION_ON = 2,
    EVENT_SILENT_ON = 3,
    EVENT_API_LOW_POWER = 4,
    EVENT_API_REBOOT = 5,
    EVENT_API_HALT = 6,
    EVENT_API_ON = 7,
    EVENT_API_RETARD = 8,  // data: the requested seconds
    EVENT_TIMEOUT = 9,
    __EVENT_MAX = 10
} Event_t;

typedef enum {
    EVENT_STATE_SILENT_ON = 0,
    EVENT_STATE_ON = 1,
    EVENT_STATE_LOW_POWER = 2,
    EVENT_STATE_PROPAGATE_SLEEP = 3,  // mode low-power; clients told that sleep follows
    EVENT_STATE_SLEEP = 4,
    EVENT_STATE_OFF = 5,
    EVENT_STATE_COUNT = 6
} EventState_t;

// An event handler: 0 accepts the transition, non-zero refuses it.
typedef int (*EventFunc_t)(const AppConfig_t *p_Config, kvpowerd_pwr_mode_t p_NewMode, void *p_Data);

typedef struct {
    Event_t Event;
    EventFunc_t Func;
    kvpowerd_pwr_mode_t Mode;  // mode after the transition
    EventState_t State;        // state after the transition
} EventEntry_t;

// Set to 1 by the wake-button thread, taken by CheckButton.
extern std::atomic<int> g_ButtonState;

// Delivers one event to the state machine.
void DoEvent(const AppConfig_t *p_Config, Event_t p_Event, void *p_Data);
kvpowerd_pwr_mode_t GetCurrentPowerMode(void);
// "on", "low-power", "sleep", "off", "silent-on", or "invalid".
const char *ModeStr(kvpowerd_pwr_mode_t p_Mode);
// Takes the button flag; a press delivers ignition on. Returns 0.
int CheckButton(const AppConfig_t *p_Config);
// The wake-button thread.
void *check_button_event(void *p_Arg);

#endif
