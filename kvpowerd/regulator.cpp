// Module regulator: the ignition and wake-source inputs through the
// board's hardware-abstraction library: their states at start-up and their
// enable and disable events while running.
#include "regulator.h"

#include <cstdio>
#include <fcntl.h>
#include <halvorix.h>

#include "event.h"

namespace {

// Turns the ignition and wake-source inputs into state machine events, first from their levels at
// start-up, then from their enable and disable events while the loop runs.
// ConnectRegulatorNotifier must succeed before the first CheckRegulatorEvent, because it fills the
// ids and descriptor which that function compares and polls. When reading the wake source, wake-on
// is tested before wake-silent, so it wins if both are on.
WakeSources CheckWakeSource(const AppConfig_t *p_Config)
{
    int on = vorix_regulator_get_state(p_Config->Wakesource.WakeOn);
    if (on < 0)
        return WAKE_SOURCE_NOT_SUPPORTED;
    if (on == VORIX_REGULATOR_ON)
        return WAKE_SOURCE_ON;
    if (vorix_regulator_get_state(p_Config->Wakesource.WakeSilent) == VORIX_REGULATOR_ON)
        return WAKE_SOURCE_SILENT;
    return WAKE_SOURCE_NONE;
}

}  // namespace

void CheckRegulatorState(AppConfig_t *p_Config, struct PlatformOps *p_Ops)
{
    // A negative state delivers no event, so the machine stays in its initial silent-on state.
    int ignition = vorix_regulator_get_state(p_Config->Ignition.Regulator);
    if (ignition < 0) {
        fprintf(stderr, "Unable to get actual state of ignition input, ignoring ('%s'; %d)\n",
                p_Config->Ignition.Regulator, ignition);
        return;
    }
    WakeSources source = CheckWakeSource(p_Config);
    Event_t event = EVENT_NONE;
    if (ignition == VORIX_REGULATOR_ON) {
        // Ignition on with a silent wake source, or with none, leaves the event at EVENT_NONE and
        // the state unchanged.
        if (source == WAKE_SOURCE_NOT_SUPPORTED || source == WAKE_SOURCE_ON)
            event = EVENT_IGNITION_ON;
    } else if (ignition == VORIX_REGULATOR_OFF) {
        // The hook is asked only when the wake source is none or not supported; without a hook,
        // both count as ignition off.
        if (source == WAKE_SOURCE_SILENT)
            event = EVENT_SILENT_ON;
        else if (source == WAKE_SOURCE_ON)
            event = EVENT_IGNITION_OFF;
        else if (p_Ops != nullptr && p_Ops->FixStartupReason != nullptr)
            event = p_Ops->FixStartupReason();
        else
            event = EVENT_IGNITION_OFF;
    }
    if (event != EVENT_NONE)
        DoEvent(p_Config, event, nullptr);
}

// Only the ignition id and the notifier are required. A wake input without an id gets
// REGULATOR_NO_ID and is skipped when events are matched.
int ConnectRegulatorNotifier(AppConfig_t *p_Config, RegulatorInfo_t *p_Info)
{
    if (vorix_regulator_get_event_id(p_Config->Ignition.Regulator, &p_Info->IgnitionId) < 0) {
        fprintf(stderr, "kvpowerd: failed to get event id for ignition input regulator %s\n",
                p_Config->Ignition.Regulator);
        return -1;
    }
    if (vorix_regulator_get_event_id(p_Config->Wakesource.WakeOn, &p_Info->WakeOnId) < 0)
        p_Info->WakeOnId = REGULATOR_NO_ID;
    if (vorix_regulator_get_event_id(p_Config->Wakesource.WakeSilent, &p_Info->WakeSilentId) < 0)
        p_Info->WakeSilentId = REGULATOR_NO_ID;
    int fd = vorix_regulator_open_event_notifier(&p_Info->NotifyId);
    if (fd < 0) {
        fprintf(stderr, "kvpowerd: failed to open power regulator event notifier\n");
        return -1;
    }
    // The configured commands must not inherit it.
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0)
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    p_Info->NotifyFd = fd;
    return 0;
}

void DisconnectRegulatorNotifier(RegulatorInfo_t *p_Info)
{
    if (p_Info->NotifyFd >= 0)
        vorix_regulator_close_event_notifier(p_Info->NotifyFd);
    // Makes a repeated call do nothing.
    p_Info->NotifyFd = -1;
}

void CheckRegulatorEvent(AppConfig_t *p_Config, RegulatorInfo_t *p_Info)
{
    struct vorix_regulator_event event;
    // The timeout is zero because the loop does its waiting on the request socket; each pass
    // handles at most one event.
    if (vorix_regulator_wait_event(p_Info->NotifyFd, p_Info->NotifyId, &event, 0) < 0)
        return;
    if (event.type == VORIX_REGULATOR_EVENT_ENABLE) {
        // Wake-on and ignition both give ignition on. If both are enabled in turn, the second
        // finds state on, which has no row for it, and is ignored.
        if (p_Info->WakeSilentId != REGULATOR_NO_ID && p_Info->WakeSilentId == event.id)
            DoEvent(p_Config, EVENT_SILENT_ON, nullptr);
        else if ((p_Info->WakeOnId != REGULATOR_NO_ID && p_Info->WakeOnId == event.id) ||
                 p_Info->IgnitionId == event.id)
            DoEvent(p_Config, EVENT_IGNITION_ON, nullptr);
    } else if (event.type == VORIX_REGULATOR_EVENT_DISABLE && p_Info->IgnitionId == event.id) {
        // Only the ignition input counts here; a wake input being disabled changes nothing.
        DoEvent(p_Config, EVENT_IGNITION_OFF, nullptr);
    }
}
