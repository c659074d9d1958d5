// Module timer: one POSIX timer on the monotonic clock, without a signal,
// for the current countdown; and the RTC wake alarm. Both are polled by the
// main loop.
#include "timer.h"

#include <cerrno>
#include <climits>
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

namespace {

// Every wake alarm is set this much later with min_alarm.
const int64_t kMinAlarmSeconds = 60;
const int64_t kSecondsPerDay = 86400;

timer_t Timer;
TimerState_t TimerState = TIMER_STATE_OFF;
TimerState_t RtcTimerState = TIMER_STATE_OFF;
int RtcDesc = -1;

unsigned Bounded(unsigned p_Seconds) { return p_Seconds < CONFIG_MAX_TIMEOUT ? p_Seconds : CONFIG_MAX_TIMEOUT; }

void CloseRtc()
{
    if (RtcDesc >= 0)
        close(RtcDesc);
    RtcDesc = -1;
}

// Quotient rounded down, for counts before the epoch too.
int64_t FloorDiv(int64_t p_A, int64_t p_B) { return p_A / p_B - (p_A % p_B < 0 ? 1 : 0); }

// Days from 1 January 1970 to the first of the month (0 is January; others
// carry into the year) of the given year of the Gregorian calendar, in
// 400-year cycles of 146097 days.
int64_t DaysToMonth(int64_t p_Year, int64_t p_Month)
{
    const int64_t carried = FloorDiv(p_Month, 12);
    const int64_t monthOfYear = p_Month - carried * 12;
    // Years counted from March, so that the leap day ends the year.
    const int64_t year = p_Year + carried - (monthOfYear < 2 ? 1 : 0);
    const int64_t month = monthOfYear < 2 ? monthOfYear + 10 : monthOfYear - 2;
    const int64_t era = FloorDiv(year, 400);
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * month + 2) / 5;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The date of the day that many days after 1 January 1970.
void DateOfDay(int64_t p_Days, int64_t *p_Year, int *p_Month, int *p_MonthDay)
{
    const int64_t days = p_Days + 719468;
    const int64_t era = FloorDiv(days, 146097);
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t month = (5 * dayOfYear + 2) / 153;  // from March
    *p_MonthDay = static_cast<int>(dayOfYear - (153 * month + 2) / 5 + 1);
    *p_Month = static_cast<int>(month < 10 ? month + 2 : month - 10);
    *p_Year = yearOfEra + era * 400 + (month < 10 ? 0 : 1);
}

}  // namespace

int InitTimer(void)
{
    struct sigevent event;
    memset(&event, 0, sizeof event);
    event.sigev_notify = SIGEV_NONE;
    return timer_create(CLOCK_MONOTONIC, &event, &Timer) == 0 ? 0 : -1;
}

TimerState_t GetTimerState(void) { return TimerState; }

void StartTimer(unsigned p_Seconds)
{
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
    if (left.it_value.tv_sec != 0 || left.it_value.tv_nsec != 0)
        return;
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
    if (flags < 0 || fcntl(RtcDesc, F_SETFL, flags | O_NONBLOCK) != 0) {
        puts("kvpowerd: couldn't set nonblocking access for RTC device");
        CloseRtc();
        return;
    }
    struct rtc_time now;
    memset(&now, 0, sizeof now);
    if (ioctl(RtcDesc, RTC_RD_TIME, &now) != 0) {
        puts("kvpowerd: couldn't read current RTC time");
        CloseRtc();
        return;
    }
    // The RTC keeps UTC. The sum is worked out on the calendar in 64 bits:
    // a 32-bit time_t ends in January 2038, well within the RTC's dates.
    // Fields out of their range carry over, as with timegm.
    const int64_t day = DaysToMonth(now.tm_year + INT64_C(1900), now.tm_mon) + now.tm_mday - 1;
    int64_t when = day * kSecondsPerDay + now.tm_hour * INT64_C(3600) + now.tm_min * INT64_C(60) + now.tm_sec;
    when += Bounded(p_Seconds);
    if (p_Config->Rtc.MinAlarm != 0)
        when += kMinAlarmSeconds;
    const int64_t alarmDay = FloorDiv(when, kSecondsPerDay);
    const int64_t secondOfDay = when - alarmDay * kSecondsPerDay;
    int64_t year = 0;
    int alarmMonth = 0;
    int alarmMonthDay = 0;
    DateOfDay(alarmDay, &year, &alarmMonth, &alarmMonthDay);
    if (year - 1900 > INT_MAX || year - 1900 < INT_MIN) {
        // Past what the RTC's record can hold.
        puts("kvpowerd: couldn't set RTC alarm time");
        CloseRtc();
        return;
    }

    struct rtc_wkalrm alarm;
    memset(&alarm, 0, sizeof alarm);
    alarm.enabled = 1;
    alarm.time.tm_sec = static_cast<int>(secondOfDay % 60);
    alarm.time.tm_min = static_cast<int>(secondOfDay / 60 % 60);
    alarm.time.tm_hour = static_cast<int>(secondOfDay / 3600);
    alarm.time.tm_mday = alarmMonthDay;
    alarm.time.tm_mon = alarmMonth;
    alarm.time.tm_year = static_cast<int>(year - 1900);
    alarm.time.tm_wday = -1;
    alarm.time.tm_yday = -1;
    alarm.time.tm_isdst = -1;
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
    if (result >= 0) {
        DoEvent(p_Config, EVENT_TIMEOUT, nullptr);
    } else if (errno != EAGAIN) {
        printf("kvpowerd: couldn't read RTC - %s\n", strerror(errno));
    }
}
