// clockprobe's alarm time 10 s ahead, from the program's own source (its
// functions are private to it), off the board: on the board's processor
// too, whose time_t ends in January 2038, at the RTC's extremes and from
// readings no RTC should give.
#include <climits>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "rtc_moment.h"

#define main clockprobe_main
#include "clockprobe.cpp"
#undef main

namespace {

using rtctest::Moment;
using rtctest::record;
using rtctest::text;

TEST(ClockProbeTime, TenSecondsAheadOnEveryDateTheRtcCanHold)
{
    struct Case {
        const char *what;
        Moment now, alarm;
        bool refused = false;  // no alarm: past what the record holds
    } cases[] = {
        {"the first date", {1970, 1, 1, 0, 0, 0}, {1970, 1, 1, 0, 0, 10}},
        {"across a minute", {2021, 6, 15, 12, 34, 55}, {2021, 6, 15, 12, 35, 5}},
        {"across the end of a 32-bit time_t", {2038, 1, 19, 3, 14, 5}, {2038, 1, 19, 3, 14, 15}},
        {"across a minute after it", {2038, 6, 1, 8, 0, 55}, {2038, 6, 1, 8, 1, 5}},
        {"across an hour", {2040, 7, 4, 9, 59, 50}, {2040, 7, 4, 10, 0, 0}},
        {"across midnight", {2050, 3, 31, 23, 59, 59}, {2050, 4, 1, 0, 0, 9}},
        {"into a leap day", {2096, 2, 28, 23, 59, 55}, {2096, 2, 29, 0, 0, 5}},
        {"into the next century", {2099, 12, 31, 23, 59, 55}, {2100, 1, 1, 0, 0, 5}},
        {"past the 28th of February of 2100, not a leap year", {2100, 2, 28, 23, 59, 50}, {2100, 3, 1, 0, 0, 0}},
        {"in a 400th year, a leap year", {2400, 2, 28, 23, 59, 58}, {2400, 2, 29, 0, 0, 8}},
        {"across the end of an unsigned 32-bit count", {2106, 2, 7, 6, 28, 10}, {2106, 2, 7, 6, 28, 20}},
        {"the last year the kernel's RTC interface takes", {INT_MAX, 12, 31, 23, 59, 55},
         {INT_MAX + 1LL, 1, 1, 0, 0, 5}},
        // A driver that does not check its registers: fields out of their
        // range carry over, in 64 bits.
        {"seconds at the top of their range", {2021, 6, 15, 12, 0, INT_MAX}, {2089, 7, 3, 15, 14, 17}},
        {"the last seconds of the last year the record holds", {INT_MAX + 1900LL, 12, 31, 23, 59, 49},
         {INT_MAX + 1900LL, 12, 31, 23, 59, 59}},
        {"past the last year the record holds", {INT_MAX + 1900LL, 12, 31, 23, 59, 55}, {}, true},
        {"every field at the top of its range", {INT_MAX + 1900LL, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
         {}, true},
        {"before the first year the record holds", {INT_MIN + 1900LL, 1, 1, 0, 0, -11}, {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        rtc_time alarm;
        std::memset(&alarm, 0, sizeof alarm);
        const bool set = later(record(c.now), &alarm);
        EXPECT_EQ(set, !c.refused) << text(alarm);
        if (set && !c.refused) {
            EXPECT_EQ(text(alarm), text(record(c.alarm)));
        }
    }
}

}  // namespace
