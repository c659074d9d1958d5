// A calendar time written as people write it, turned into the RTC
// driver's record and back into text, for tests of alarm times.
#pragma once

#include <cstdio>
#include <cstring>
#include <linux/rtc.h>
#include <string>

namespace rtctest {

// A calendar time as the RTC's record holds it; year in full.
struct Moment {
    long long year;
    int month, day, hour, minute, second;
};

// The record of the moment; week day, year day and summer time unknown (-1).
inline rtc_time record(const Moment &m)
{
    rtc_time t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = static_cast<int>(m.year - 1900);
    t.tm_mon = m.month - 1;
    t.tm_mday = m.day;
    t.tm_hour = m.hour;
    t.tm_min = m.minute;
    t.tm_sec = m.second;
    t.tm_wday = t.tm_yday = t.tm_isdst = -1;
    return t;
}

// Every field of the record, for comparing records in a test's message.
inline std::string text(const rtc_time &t)
{
    char s[160];  // room for every field at its widest
    std::snprintf(s, sizeof s, "%lld-%02d-%02d %02d:%02d:%02d (wday %d, yday %d, isdst %d)", t.tm_year + 1900LL,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday, t.tm_isdst);
    return s;
}

}  // namespace rtctest
