// The wake alarm the daemon sets, off the board: the RTC's requests are
// answered in-process (linked with --wrap=ioctl), so the test runs where no
// RTC is, and under emulation on the board's processor, whose time_t ends
// in January 2038. Every date the RTC's record can hold gets its alarm.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <linux/rtc.h>
#include <string>
#include <sys/ioctl.h>

#include "capture.h"
#include "config.h"
#include "timer.h"
#include "rtc_moment.h"

// ---------------------------------------------------------------- the RTC

extern "C" int __real_ioctl(int, unsigned long, ...);

namespace {

struct Rtc {
    rtc_time now;
    int read_error = 0;  // RTC_RD_TIME fails with it when not 0
    int alarms_set = 0;
    rtc_wkalrm alarm;    // the last one set
} g_rtc;

}  // namespace

extern "C" int __wrap_ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    switch (request) {
    case RTC_RD_TIME:
        if (g_rtc.read_error != 0) {
            errno = g_rtc.read_error;
            return -1;
        }
        memcpy(arg, &g_rtc.now, sizeof g_rtc.now);
        return 0;
    case RTC_WKALM_SET:
        memcpy(&g_rtc.alarm, arg, sizeof g_rtc.alarm);
        ++g_rtc.alarms_set;
        return 0;
    case RTC_WKALM_RD:
        memcpy(arg, &g_rtc.alarm, sizeof g_rtc.alarm);
        return 0;
    default:
        return __real_ioctl(fd, request, arg);
    }
}

namespace {

using rtctest::Moment;
using rtctest::record;
using rtctest::text;

class WakeAlarm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Any device opens; the requests are answered here.
        memset(&config_, 0, sizeof config_);
        snprintf(config_.Rtc.Device, sizeof config_.Rtc.Device, "/dev/null");
        g_rtc = Rtc();
    }

    // Sets the alarm from the RTC's time; returns what the daemon printed.
    // An alarm that was set is taken off again.
    std::string start(const Moment &now, unsigned seconds, int min_alarm)
    {
        g_rtc.now = record(now);
        g_rtc.alarms_set = 0;
        config_.Rtc.MinAlarm = min_alarm;
        std::string out = kvtest::capture_stdout([&] { StartRtcTimer(&config_, seconds); });
        stop();
        return out;
    }

    // Takes off an alarm that was set, keeping what the test looks at.
    void stop()
    {
        const Rtc seen = g_rtc;
        StopRtcTimer(&config_);
        g_rtc = seen;
    }

    AppConfig_t config_;
};

TEST_F(WakeAlarm, IsRightForEveryDateTheRtcCanHold)
{
    const unsigned kLongest = CONFIG_MAX_TIMEOUT;  // 27 days
    struct Case {
        const char *what;
        Moment now;
        unsigned seconds;
        int min_alarm;
        Moment alarm;
    } cases[] = {
        {"the first date", {1970, 1, 1, 0, 0, 0}, 600, 0, {1970, 1, 1, 0, 10, 0}},
        {"a date today's terminals read", {2022, 6, 1, 12, 0, 0}, 400, 0, {2022, 6, 1, 12, 6, 40}},
        {"across the end of a 32-bit time_t", {2038, 1, 19, 3, 5, 0}, 600, 0, {2038, 1, 19, 3, 15, 0}},
        {"from its last second", {2038, 1, 19, 3, 14, 7}, 0, 1, {2038, 1, 19, 3, 15, 7}},
        {"after it", {2038, 6, 1, 0, 0, 0}, 600, 0, {2038, 6, 1, 0, 10, 0}},
        {"the longest sleep from late December 2037", {2037, 12, 25, 0, 0, 0}, kLongest, 1,
         {2038, 1, 21, 0, 1, 0}},
        {"no more than the longest", {2037, 12, 25, 0, 0, 0}, UINT_MAX, 0, {2038, 1, 21, 0, 0, 0}},
        {"into a leap day", {2096, 2, 28, 23, 0, 0}, 7200, 0, {2096, 2, 29, 1, 0, 0}},
        {"into the next century", {2099, 12, 31, 23, 59, 59}, 1, 0, {2100, 1, 1, 0, 0, 0}},
        {"past the 28th of February of 2100, not a leap year", {2100, 2, 28, 23, 0, 0}, 7200, 0,
         {2100, 3, 1, 1, 0, 0}},
        {"across the end of an unsigned 32-bit count", {2106, 2, 7, 6, 28, 15}, 1, 0, {2106, 2, 7, 6, 28, 16}},
        {"in a 400th year, a leap year", {2400, 2, 28, 12, 0, 0}, 86400, 0, {2400, 2, 29, 12, 0, 0}},
        {"the last year the kernel's RTC interface takes", {INT_MAX, 12, 31, 23, 59, 59}, 600, 1, {INT_MAX + 1LL, 1, 1, 0, 10, 59}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = start(c.now, c.seconds, c.min_alarm);
        EXPECT_EQ(out, "");
        ASSERT_EQ(g_rtc.alarms_set, 1);
        EXPECT_EQ(g_rtc.alarm.enabled, 1);
        rtc_time want = record(c.alarm);
        EXPECT_EQ(text(g_rtc.alarm.time), text(want));
    }
}

TEST_F(WakeAlarm, FieldsOutOfTheirRangeCarryOver)
{
    // As a driver that does not check what its registers hold may report.
    Moment now = {2038, 1, 1, 0, 0, 0};
    g_rtc.now = record(now);
    g_rtc.now.tm_mon = 12;     // January of the next year
    g_rtc.now.tm_mday = 32;    // 1 February
    g_rtc.now.tm_hour = 24;    // 2 February
    g_rtc.now.tm_sec = -1;     // 1 February, 23:59:59
    config_.Rtc.MinAlarm = 0;
    std::string out = kvtest::capture_stdout([&] { StartRtcTimer(&config_, 61); });
    EXPECT_EQ(out, "");
    ASSERT_EQ(g_rtc.alarms_set, 1);
    EXPECT_EQ(text(g_rtc.alarm.time), text(record({2039, 2, 2, 0, 1, 0})));
    stop();
}

TEST_F(WakeAlarm, NoAlarmPastWhatTheRecordHoldsOrWithoutTheTime)
{
    // A year beyond the record's: the alarm cannot be written.
    rtc_time last = record({1900, 12, 31, 23, 59, 0});
    last.tm_year = INT_MAX;
    g_rtc.now = last;
    std::string out = kvtest::capture_stdout([&] { StartRtcTimer(&config_, 60); });
    EXPECT_EQ(out, "kvpowerd: couldn't set RTC alarm time\n");
    EXPECT_EQ(g_rtc.alarms_set, 0);

    g_rtc.read_error = EIO;
    out = start({2038, 6, 1, 0, 0, 0}, 600, 0);
    EXPECT_EQ(out, "kvpowerd: couldn't read current RTC time\n");
    EXPECT_EQ(g_rtc.alarms_set, 0);

    // Neither left an alarm set: the next one is.
    g_rtc.read_error = 0;
    out = start({2038, 6, 1, 0, 0, 0}, 600, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(g_rtc.alarms_set, 1);
}

}  // namespace
