// Module timer: the mode timer (one countdown at a time) and the RTC wake
// alarm. Their expiry is found by polling and delivered as EVENT_TIMEOUT.
#ifndef KVPOWERD_TIMER_H
#define KVPOWERD_TIMER_H

#include "config.h"

typedef enum {
    TIMER_STATE_OFF = 0,
    TIMER_STATE_RUNNING = 1
} TimerState_t;

// Creates the mode timer; 0 or -1.
int InitTimer(void);
TimerState_t GetTimerState(void);
// Arms the mode timer when it is not running; 0 s expires at the next check.
void StartTimer(unsigned p_Seconds);
// Raises the remaining countdown to the given seconds when less remains.
void RetardTimer(unsigned p_Seconds);
void StopTimer(void);
void CheckTimer(const AppConfig_t *p_Config);
// Sets the RTC wake alarm the given seconds ahead, when none is set.
void StartRtcTimer(const AppConfig_t *p_Config, unsigned p_Seconds);
void StopRtcTimer(const AppConfig_t *p_Config);
void CheckRtcTimer(const AppConfig_t *p_Config);

#endif
