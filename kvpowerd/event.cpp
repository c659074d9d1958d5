// Module event: the power-mode state machine, its handlers, and the wake
// button.
//
// Each machine state has a table of the events it accepts. The first row
// that names the delivered event gives the handler, and the mode and state
// after the transition; an event without a row is ignored. A handler that
// refuses (non-zero) leaves mode and state as they were.
#include "event.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/input.h>
#include <memory>
#include <pthread.h>
#include <sys/wait.h>

#include "api.h"
#include "attrib.h"
#include "debug.h"
#include "device.h"
#include "kvpowerd-t5/kvpowerd-t5.h"
#include "timer.h"

std::atomic<int> g_ButtonState{0};

namespace {

// The guard countdown after a suspend: without a wake reason within it the
// system is shut down.
const unsigned kSuspendGuardSeconds = 20;
const unsigned kMaxRetardSeconds = 30;

kvpowerd_pwr_mode_t g_CurrentMode = KVPOWERD_PWR_MODE_SILENT_ON;
EventState_t g_CurrentState = EVENT_STATE_SILENT_ON;

// Runs a configured system command through the shell; true when it ran and
// ended with status 0. An empty command counts as failed: it would
// "succeed" without doing anything.
bool RunCommand(const char *p_Command)
{
    if (p_Command[0] == '\0')
        return false;
    int status = system(p_Command);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void EventCancelTimeout(const AppConfig_t *p_Config)
{
    StopRtcTimer(p_Config);
    StopTimer();
}

void EventSetDeviceState(const AppConfig_t *p_Config, kvpowerd_pwr_mode_t p_NewMode)
{
    SetDeviceStates(p_Config->Device, p_NewMode, p_Config->last_Device);
}

int EventLowPower(const AppConfig_t *p_Config, kvpowerd_pwr_mode_t p_NewMode, void *)
{
    if (debug)
        printf("kvpowerd[debug]: EventLowPower - current mode = %d, new mode request = %d \n",
               static_cast<int>(g_CurrentMode), static_cast<int>(p_NewMode));
    PrePlatformStateChange(p_Config, g_CurrentMode, p_NewMode);
    EventSetDeviceState(p_Config, p_NewMode);
    StartTimer(p_Config->Modes[p_NewMode].Timeout);
    PostPlatformStateChange(p_Config, g_CurrentMode, p_NewMode);
    return 0;
}

int EventLowPowerApi(const AppConfig_t *p_Config, kvpowerd_pwr_mode_t p_NewMode, void *)
{
    PrePlatformStateChange(p_Config, g_CurrentMode, p_NewMode);
    EventSetDeviceState(p_Config, p_NewMode);
    PostPlatformStateChange(p_Config, g_CurrentMode, p_NewMode);
    return 0;
}

int EventSetTimeout(const AppConfig_t *p_Config, kvpowerd_pwr_mode_t p_NewMode, void *)
{
    StartTimer(p_Config->Modes[p_NewMode].Timeout);
    return 0;
}

int EventSilentTimer(const AppConfig_t *p_Config, kvpowerd_pwr_mode_t, void *)
{
    StartTimer(p_Config->Modes[KVPOWERD_PWR_MODE_SILENT_ON].Timeout);
    return 0;
}

int EventResume(const AppConfig_t *p_Config, kvpowerd_pwr_mode_t p_NewMode, void *)
{
    if (debug)
        printf("kvpowerd[debug]: Event Resume -  current mode = %d, new mode request = %d \n",
               static_cast<int>(g_CurrentMode), static_cast<int>(p_NewMode));
    PrePlatformStateChange(p_Config, g_CurrentMode, p_NewMode);
    EventCancelTimeout(p_Config);
    EventSetDeviceState(p_Config, p_NewMode);
    PostPlatformStateChange(p_Config, g_CurrentMode, p_NewMode);
    return 0;
}

// A client may switch back on only from a low-power mode that a client
// requested, where no countdown runs.
int EventResumeApi(const AppConfig_t *p_Config, kvpowerd_pwr_mode_t p_NewMode, void *p_Data)
{
    if (GetTimerState() == TIMER_STATE_RUNNING)
        return 1;
    return EventResume(p_Config, p_NewMode, p_Data);
}

int EventSilentOn(const AppConfig_t *p_Config, kvpowerd_pwr_mode_t p_NewMode, void *p_Data)
{
    EventResume(p_Config, p_NewMode, p_Data);
    StartTimer(p_Config->Modes[KVPOWERD_PWR_MODE_SILENT_ON].Timeout);
    return 0;
}

int EventNotifySleep(const AppConfig_t *p_Config, kvpowerd_pwr_mode_t, void *)
{
    unsigned propagation = p_Config->Modes[KVPOWERD_PWR_MODE_SLEEP].PropagationTime;
    EventCancelTimeout(p_Config);
    SendApiEventModePropagate(KVPOWERD_PWR_MODE_SLEEP, propagation);
    StartTimer(propagation);
    return 0;
}

int EventRetardPropagation(const AppConfig_t *, kvpowerd_pwr_mode_t, void *p_Data)
{
    unsigned seconds = static_cast<unsigned>(reinterpret_cast<uintptr_t>(p_Data));
    RetardTimer(seconds < kMaxRetardSeconds ? seconds : kMaxRetardSeconds);
    return 0;
}

int EventShutdown(const AppConfig_t *p_Config, kvpowerd_pwr_mode_t, void *)
{
    EventCancelTimeout(p_Config);
    if (!RunCommand(p_Config->Reboot.shutdownCommand)) {
        puts("kvpowerd: could not shutdown the system");
        return 1;
    }
    return 0;
}

int EventHalt(const AppConfig_t *p_Config, kvpowerd_pwr_mode_t, void *)
{
    EventCancelTimeout(p_Config);
    if (!RunCommand(p_Config->Reboot.haltCommand)) {
        puts("kvpowerd: could not halt the system");
        return 1;
    }
    return 0;
}

int EventReboot(const AppConfig_t *p_Config, kvpowerd_pwr_mode_t, void *)
{
    EventCancelTimeout(p_Config);
    if (!RunCommand(p_Config->Reboot.rebootCommand)) {
        puts("kvpowerd: could not reboot the system");
        return 1;
    }
    return 0;
}

// Suspends the whole system with the RTC wake alarm and the guard
// countdown armed; the suspend write returns after the wake-up.
int EventSuspend(const AppConfig_t *p_Config, kvpowerd_pwr_mode_t p_NewMode, void *p_Data)
{
    EventCancelTimeout(p_Config);
    unsigned sleep_timeout = p_Config->Modes[KVPOWERD_PWR_MODE_SLEEP].Timeout;
    if (sleep_timeout == 0) {
        // No time to wake at: the system is halted instead.
        return EventHalt(p_Config, p_NewMode, p_Data);
    }
    PrePlatformStateChange(p_Config, g_CurrentMode, p_NewMode);
    StartRtcTimer(p_Config, sleep_timeout);
    StartTimer(kSuspendGuardSeconds);
    if (debug)
        printf("kvpowerd[debug]: suspend the system now, will wake in %d seconds... \n",
               static_cast<int>(sleep_timeout));
    const char *command = p_Config->Suspend.Command;
    // An empty suspend command would record sleep without suspending.
    int result = command[0] == '\0'
                     ? -1
                     : WriteAttribute(p_Config->Suspend.Attr, command, static_cast<int>(strlen(command)), 1);
    if (debug)
        puts("kvpowerd[debug]: system resume from suspend");
    if (result < 0) {
        puts("kvpowerd: could not suspend the system ");
        return 1;
    }
    return 0;
}

const EventEntry_t kEnd = {EVENT_NONE, nullptr, KVPOWERD_PWR_MODE_COUNT, EVENT_STATE_COUNT};

const EventEntry_t EventsSilentOn[] = {
    {EVENT_IGNITION_OFF, EventLowPower, KVPOWERD_PWR_MODE_LOW_POWER, EVENT_STATE_LOW_POWER},
    {EVENT_IGNITION_ON, EventResume, KVPOWERD_PWR_MODE_ON, EVENT_STATE_ON},
    {EVENT_SILENT_ON, EventSilentTimer, KVPOWERD_PWR_MODE_SILENT_ON, EVENT_STATE_SILENT_ON},
    {EVENT_TIMEOUT, EventLowPower, KVPOWERD_PWR_MODE_LOW_POWER, EVENT_STATE_LOW_POWER},
    {EVENT_API_REBOOT, EventReboot, KVPOWERD_PWR_MODE_OFF, EVENT_STATE_OFF},
    {EVENT_API_HALT, EventHalt, KVPOWERD_PWR_MODE_OFF, EVENT_STATE_OFF},
    kEnd,
};

const EventEntry_t EventsOn[] = {
    {EVENT_IGNITION_OFF, EventLowPower, KVPOWERD_PWR_MODE_LOW_POWER, EVENT_STATE_LOW_POWER},
    {EVENT_API_LOW_POWER, EventLowPowerApi, KVPOWERD_PWR_MODE_LOW_POWER, EVENT_STATE_LOW_POWER},
    {EVENT_API_REBOOT, EventReboot, KVPOWERD_PWR_MODE_OFF, EVENT_STATE_OFF},
    {EVENT_API_HALT, EventHalt, KVPOWERD_PWR_MODE_OFF, EVENT_STATE_OFF},
    kEnd,
};

const EventEntry_t EventsLowPower[] = {
    {EVENT_IGNITION_OFF, EventSetTimeout, KVPOWERD_PWR_MODE_LOW_POWER, EVENT_STATE_LOW_POWER},
    {EVENT_IGNITION_ON, EventResume, KVPOWERD_PWR_MODE_ON, EVENT_STATE_ON},
    {EVENT_API_ON, EventResumeApi, KVPOWERD_PWR_MODE_ON, EVENT_STATE_ON},
    {EVENT_TIMEOUT, EventNotifySleep, KVPOWERD_PWR_MODE_LOW_POWER, EVENT_STATE_PROPAGATE_SLEEP},
    {EVENT_API_REBOOT, EventReboot, KVPOWERD_PWR_MODE_OFF, EVENT_STATE_OFF},
    {EVENT_API_HALT, EventHalt, KVPOWERD_PWR_MODE_OFF, EVENT_STATE_OFF},
    kEnd,
};

const EventEntry_t EventsPropagateSleep[] = {
    {EVENT_IGNITION_ON, EventResume, KVPOWERD_PWR_MODE_ON, EVENT_STATE_ON},
    {EVENT_TIMEOUT, EventSuspend, KVPOWERD_PWR_MODE_SLEEP, EVENT_STATE_SLEEP},
    {EVENT_API_RETARD, EventRetardPropagation, KVPOWERD_PWR_MODE_LOW_POWER, EVENT_STATE_PROPAGATE_SLEEP},
    {EVENT_API_REBOOT, EventReboot, KVPOWERD_PWR_MODE_OFF, EVENT_STATE_OFF},
    {EVENT_API_HALT, EventHalt, KVPOWERD_PWR_MODE_OFF, EVENT_STATE_OFF},
    kEnd,
};

const EventEntry_t EventsSleep[] = {
    {EVENT_IGNITION_ON, EventResume, KVPOWERD_PWR_MODE_ON, EVENT_STATE_ON},
    {EVENT_SILENT_ON, EventSilentOn, KVPOWERD_PWR_MODE_SILENT_ON, EVENT_STATE_SILENT_ON},
    {EVENT_TIMEOUT, EventShutdown, KVPOWERD_PWR_MODE_OFF, EVENT_STATE_OFF},
    kEnd,
};

// Off is final: every event is ignored.
const EventEntry_t EventsOff[] = {
    kEnd,
};

const EventEntry_t *const EventTable[EVENT_STATE_COUNT] = {
    EventsSilentOn, EventsOn, EventsLowPower, EventsPropagateSleep, EventsSleep, EventsOff,
};

// The button thread is cancelled when the daemon ends, and its stream is
// closed by this deleter, also while the thread unwinds. A C library may make
// fclose a cancellation point; acting on the cancellation there would unwind
// out of a deleter, which ends the whole process. Cancellation is held off for
// the close and acted on at the thread's next open or read.
struct FileCloser {
    void operator()(FILE *f) const
    {
        int state = PTHREAD_CANCEL_ENABLE;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
        fclose(f);
        pthread_setcancelstate(state, nullptr);
    }
};

}  // namespace

void DoEvent(const AppConfig_t *p_Config, Event_t p_Event, void *p_Data)
{
    if (debug)
        printf("kvpowerd[debug]: DoEvent - current power mode = %d, current state = %d\n",
               static_cast<int>(g_CurrentMode), static_cast<int>(g_CurrentState));
    if (g_CurrentState >= EVENT_STATE_COUNT)
        return;
    const EventEntry_t *entry = EventTable[g_CurrentState];
    if (entry == nullptr)
        return;
    while (entry->Event != EVENT_NONE && entry->Event != p_Event)
        ++entry;
    if (entry->Event == EVENT_NONE)
        return;
    if (entry->Func(p_Config, entry->Mode, p_Data) != 0)
        return;
    if (entry->Mode != g_CurrentMode) {
        if (debug)
            printf("kvpowerd[debug]: DoEvent - new (changed) power mode = %d \n", static_cast<int>(entry->Mode));
        SendApiEventModeChange(entry->Mode);
    }
    g_CurrentMode = entry->Mode;
    g_CurrentState = entry->State;
}

kvpowerd_pwr_mode_t GetCurrentPowerMode(void) { return g_CurrentMode; }

const char *ModeStr(kvpowerd_pwr_mode_t p_Mode)
{
    switch (p_Mode) {
    case KVPOWERD_PWR_MODE_ON: return "on";
    case KVPOWERD_PWR_MODE_LOW_POWER: return "low-power";
    case KVPOWERD_PWR_MODE_SLEEP: return "sleep";
    case KVPOWERD_PWR_MODE_OFF: return "off";
    case KVPOWERD_PWR_MODE_SILENT_ON: return "silent-on";
    default: return "invalid";
    }
}

int CheckButton(const AppConfig_t *p_Config)
{
    // One exchange: a press between a test and a clear cannot be lost, and
    // several presses between two passes give one event.
    if (g_ButtonState.exchange(0) == 1)
        DoEvent(p_Config, EVENT_IGNITION_ON, nullptr);
    return 0;
}

void *check_button_event(void *)
{
    for (;;) {
        // The device is opened anew for every event. The stream is closed
        // also when the thread is cancelled while it waits.
        std::unique_ptr<FILE, FileCloser> device(fopen(g_ButtonFile, "re"));
        if (!device)
            return nullptr;
        struct input_event event;
        if (fread(&event, sizeof event, 1, device.get()) != 1) {
            puts("... Aborting ...");
            return nullptr;
        }
        if (event.type == EV_KEY && event.value == 1)
            g_ButtonState.store(1);
    }
}
