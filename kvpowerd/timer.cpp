// Module timer: one POSIX timer on the monotonic clock, without a signal,
// for the current countdown; and the RTC wake alarm. Both are polled by the
// main loop.
#include "timer.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/rtc.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "debug.h"
#include "event.h"
#include "rtc_calendar.h"

namespace {

// Every wake alarm is set this much later with min_alarm.
const int64_t kMinAlarmSeconds = 60;

timer_t Timer;
TimerState_t TimerState = TIMER_STATE_OFF;
// While this is TIMER_STATE_RUNNING, RtcDesc is an open descriptor with the alarm set on it.
// StartRtcTimer closes the descriptor again on each failure after the open, so a failed start can
// simply be repeated.
TimerState_t RtcTimerState = TIMER_STATE_OFF;
int RtcDesc = -1;

unsigned Bounded(unsigned p_Seconds) { return p_Seconds < CONFIG_MAX_TIMEOUT ? p_Seconds : CONFIG_MAX_TIMEOUT; }

void CloseRtc()
{
    if (RtcDesc >= 0)
        close(RtcDesc);
    RtcDesc = -1;
}

}  // namespace

int InitTimer(void)
{
    struct sigevent event;
    memset(&event, 0, sizeof event);
    // Expiry sends no signal and starts no thread. CheckTimer finds it by reading the time left.
    event.sigev_notify = SIGEV_NONE;
    return timer_create(CLOCK_MONOTONIC, &event, &Timer) == 0 ? 0 : -1;
}

TimerState_t GetTimerState(void) { return TimerState; }

void StartTimer(unsigned p_Seconds)
{
    // A countdown under way keeps its remaining time and the new value is ignored. Use RetardTimer
    // to lengthen it, or StopTimer first to replace it.
    if (TimerState == TIMER_STATE_RUNNING)
        return;
    struct itimerspec setting;
    memset(&setting, 0, sizeof setting);
    setting.it_value.tv_sec = Bounded(p_Seconds);
    // A zero value would disarm: a time-out of 0 expires at the next check.
    if (setting.it_value.tv_sec == 0)
        setting.it_value.tv_nsec = 1;
    if (timer_settime(Timer, 0, &setting, nullptr) != 0) {
        printf("kvpowerd: couldn't start timer - %s\n", strerror(errno));
        return;
    }
    // Set once the kernel has accepted the setting, so a failed start leaves the timer off and can
    // be tried again.
    TimerState = TIMER_STATE_RUNNING;
}

void RetardTimer(unsigned p_Seconds)
{
    if (TimerState != TIMER_STATE_RUNNING)
        return;
    struct itimerspec left;
    if (timer_gettime(Timer, &left) != 0) {
        printf("kvpowerd: couldn't read timer - %s\n", strerror(errno));
        return;
    }
    const time_t wanted = Bounded(p_Seconds);
    // Whole seconds are compared and the countdown is never shortened: with 5.9 s left and 5
    // wanted it stays, with 4.9 s left it goes back to 5. A wanted value of 0 always returns here,
    // so the setting below cannot disarm the timer by being zero. A countdown that has run out but
    // was not yet polled reads as 0 and starts afresh, without its time-out being delivered.
    if (left.it_value.tv_sec >= wanted)
        return;
    struct itimerspec setting;
    memset(&setting, 0, sizeof setting);
    setting.it_value.tv_sec = wanted;
    if (timer_settime(Timer, 0, &setting, nullptr) != 0)
        printf("kvpowerd: couldn't set timer - %s\n", strerror(errno));
}

void StopTimer(void)
{
    if (TimerState != TIMER_STATE_RUNNING)
        return;
    struct itimerspec setting;
    // An all-zero value disarms a POSIX timer.
    memset(&setting, 0, sizeof setting);
    if (timer_settime(Timer, 0, &setting, nullptr) != 0) {
        printf("kvpowerd: couldn't stop timer - %s\n", strerror(errno));
        return;
    }
    TimerState = TIMER_STATE_OFF;
}

void CheckTimer(const AppConfig_t *p_Config)
{
    if (TimerState != TIMER_STATE_RUNNING)
        return;
    struct itimerspec left;
    if (timer_gettime(Timer, &left) != 0) {
        printf("kvpowerd: couldn't read sleeping timer - %s\n", strerror(errno));
        return;
    }
    // The timer has no interval, so it does not reload: once expired, it reads as zero in both
    // fields.
    if (left.it_value.tv_sec != 0 || left.it_value.tv_nsec != 0)
        return;
    // Off before the event is delivered, because StartTimer does nothing while the state is
    // running and a handler could not start the next countdown.
    TimerState = TIMER_STATE_OFF;
    if (debug)
        puts("kvpowerd[debug]: Timeout occured");
    DoEvent(p_Config, EVENT_TIMEOUT, nullptr);
}

void StartRtcTimer(const AppConfig_t *p_Config, unsigned p_Seconds)
{
    if (RtcTimerState == TIMER_STATE_RUNNING)
        return;
    RtcDesc = open(p_Config->Rtc.Device, O_RDONLY | O_CLOEXEC);
    if (RtcDesc < 0) {
        printf("kvpowerd: couldn't open RTC device file %s:", p_Config->Rtc.Device);
        fflush(stdout);  // no line end: shown now all the same
        return;
    }
    int flags = fcntl(RtcDesc, F_GETFL);
    // Without O_NONBLOCK the read in CheckRtcTimer would hold up the main loop until the alarm
    // fires.
    if (flags < 0 || fcntl(RtcDesc, F_SETFL, flags | O_NONBLOCK) != 0) {
        puts("kvpowerd: couldn't set nonblocking access for RTC device");
        CloseRtc();
        return;
    }
    struct rtc_time now;
    memset(&now, 0, sizeof now);
    // The alarm is matched against the RTC's own time, so it is reckoned from there and not from
    // the system clock.
    if (ioctl(RtcDesc, RTC_RD_TIME, &now) != 0) {
        puts("kvpowerd: couldn't read current RTC time");
        CloseRtc();
        return;
    }
    struct rtc_wkalrm alarm;
    memset(&alarm, 0, sizeof alarm);
    alarm.enabled = 1;
    // 64 bits leave room for the extra minute whatever the limit is. With MinAlarm set, a request
    // of 30 s within the limit becomes 90 s.
    int64_t seconds = Bounded(p_Seconds);
    if (p_Config->Rtc.MinAlarm != 0)
        seconds += kMinAlarmSeconds;
    if (!rtccalendar::TimeAfter(now, seconds, &alarm.time)) {
        // Past what the RTC's record can hold.
        puts("kvpowerd: couldn't set RTC alarm time");
        CloseRtc();
        return;
    }
    if (ioctl(RtcDesc, RTC_WKALM_SET, &alarm) != 0) {
        puts("kvpowerd: couldn't set RTC alarm time");
        CloseRtc();
        return;
    }
    RtcTimerState = TIMER_STATE_RUNNING;
}

void StopRtcTimer(const AppConfig_t *)
{
    if (RtcTimerState != TIMER_STATE_RUNNING)
        return;
    struct rtc_wkalrm alarm;
    memset(&alarm, 0, sizeof alarm);
    if (ioctl(RtcDesc, RTC_WKALM_RD, &alarm) != 0) {
        printf("kvpowerd: couldn't get RTC alarm time - %s\n", strerror(errno));
    } else {
        alarm.enabled = 0;
        if (alarm.time.tm_mon == -1)
            alarm.time.tm_mon = 1;
        if (alarm.time.tm_year != 0)
            alarm.time.tm_year = 100;
        if (ioctl(RtcDesc, RTC_WKALM_SET, &alarm) != 0)
            puts("kvpowerd: couldn't set RTC alarm time");
    }
    // Closed and marked off even when the alarm could not be read or switched off, so that
    // StartRtcTimer can open the device again.
    CloseRtc();
    RtcTimerState = TIMER_STATE_OFF;
}

void CheckRtcTimer(const AppConfig_t *p_Config)
{
    if (RtcTimerState != TIMER_STATE_RUNNING)
        return;
    uint32_t data = 0;
    ssize_t result = read(RtcDesc, &data, sizeof data);
    if (debug)
        printf("kvpowerd[debug]: Check for RTC timeout returned 0x%x\n", static_cast<unsigned>(result));
    // A successful read means that the RTC has reported an interrupt; EAGAIN means none yet. The
    // state stays running here, and StopRtcTimer is what ends it and closes the descriptor.
    if (result >= 0) {
        DoEvent(p_Config, EVENT_TIMEOUT, nullptr);
    } else if (errno != EAGAIN) {
        printf("kvpowerd: couldn't read RTC - %s\n", strerror(errno));
    }
}
