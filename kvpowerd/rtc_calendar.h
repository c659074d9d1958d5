// Calendar arithmetic on the RTC's time records, shared by the daemon's wake
// alarm and clockprobe. The RTC keeps UTC, so this is plain calendar
// arithmetic, worked out in 64 bits whatever the size of time_t: a 32-bit
// time_t ends in January 2038, well within the dates an RTC holds.
#ifndef KVPOWERD_RTC_CALENDAR_H
#define KVPOWERD_RTC_CALENDAR_H

#include <climits>
#include <cstdint>
#include <cstring>
#include <linux/rtc.h>

namespace rtccalendar {

const int64_t kSecondsPerDay = 86400;

// Quotient rounded down, for counts before the epoch too.
inline int64_t FloorDiv(int64_t p_A, int64_t p_B) { return p_A / p_B - (p_A % p_B < 0 ? 1 : 0); }

// Days from 1 January 1970 to the first of the month (0 is January; others
// carry into the year) of the given year of the Gregorian calendar, in
// 400-year cycles of 146097 days.
inline int64_t DaysToMonth(int64_t p_Year, int64_t p_Month)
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
inline void DateOfDay(int64_t p_Days, int64_t *p_Year, int *p_Month, int *p_MonthDay)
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

// The time that many seconds after the one given, whole (week day, day of
// the year and summer time left to the driver: -1). Fields out of their
// range, as a driver that does not check its registers may report them,
// carry over as with timegm. False, leaving p_Later as it was, when the
// year is past what the record holds.
inline bool TimeAfter(const struct rtc_time &p_Now, int64_t p_Seconds, struct rtc_time *p_Later)
{
    const int64_t day = DaysToMonth(p_Now.tm_year + INT64_C(1900), p_Now.tm_mon) + p_Now.tm_mday - 1;
    const int64_t when = day * kSecondsPerDay + p_Now.tm_hour * INT64_C(3600) + p_Now.tm_min * INT64_C(60) +
                         p_Now.tm_sec + p_Seconds;
    const int64_t laterDay = FloorDiv(when, kSecondsPerDay);
    const int64_t secondOfDay = when - laterDay * kSecondsPerDay;
    int64_t year = 0;
    int month = 0;
    int monthDay = 0;
    DateOfDay(laterDay, &year, &month, &monthDay);
    if (year - 1900 > INT_MAX || year - 1900 < INT_MIN)
        return false;

    memset(p_Later, 0, sizeof *p_Later);
    p_Later->tm_sec = static_cast<int>(secondOfDay % 60);
    p_Later->tm_min = static_cast<int>(secondOfDay / 60 % 60);
    p_Later->tm_hour = static_cast<int>(secondOfDay / 3600);
    p_Later->tm_mday = monthDay;
    p_Later->tm_mon = month;
    p_Later->tm_year = static_cast<int>(year - 1900);
    p_Later->tm_wday = -1;
    p_Later->tm_yday = -1;
    p_Later->tm_isdst = -1;
    return true;
}

}  // namespace rtccalendar

#endif
