// clockprobe on the simulated board's RTC, whose clock the test sets and
// moves on: the alarm 10 s ahead across minutes, hours, days and years,
// the disabled alarm, an alarm past what the RTC holds, an RTC without
// alarm interrupts, usage errors.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "devtest.h"
#include "support.h"

using simboard::Board;
using namespace devtest;

namespace {

// The tests build the expected stderr from these pieces and compare it whole, so each tab, space
// and newline counts.
const char kBanner[] = "\n\t\t\tRTC Driver Test Example.\n\n";
const char kWaiting[] = "Waiting 10 seconds for alarm...";
const char kPleaseWait[] =
    "Please wait at least 10 seconds. If alarm rang within 10 seconds, test failed, otherwise cancel execution "
    "with [CTRL]+[C]\n";
const char kComplete[] = "\n\n\t\t\t *** Test complete ***\n";

Board terminal() { return Board(simboard::fixture("platform/boards/terminal")); }

// Fields are taken as written and nothing here carries 60 seconds into a minute, so an expected
// moment has to be spelled out already carried, such as 12:35:05 and not 12:34:65.
struct Moment {
    int year, month, day, hour, minute, second;
    long long utc() const { return kvtest::utc(year, month, day, hour, minute, second); }
    // As the stand-in logs it.
    std::string text() const
    {
        char s[32];
        std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
        return s;
    }
    // As the program prints it.
    std::string date_line() const
    {
        // Day and month are printed without padding but the time with two digits, so 15 June 2021
        // at noon gives "15-6-2021, 12:00:00".
        char s[96];
        std::snprintf(s, sizeof s, "\n\nCurrent RTC date/time is %d-%d-%d, %02d:%02d:%02d.\n", day, month, year, hour,
                      minute, second);
        return s;
    }
    // The line holds the time of day alone. An alarm that moved into the next day looks the same
    // here as one that did not, so its date has to be checked through the board's log.
    std::string alarm_line() const
    {
        char s[64];
        std::snprintf(s, sizeof s, "Alarm time now set to %02d:%02d:%02d.\n", hour, minute, second);
        return s;
    }
};

// Runs clockprobe (with the arguments given) from the time given: waits for
// its first alarm, moves the RTC on to it, and leaves the program in its
// last wait.
std::unique_ptr<simboard::Process> run_to_last_wait(const Board &b, const Moment &start,
                                                    const std::vector<std::string> &args = {})
{
    // The clock must stand at the start time before the program is spawned, because the program's
    // first reading decides both alarms.
    kvtest::set_rtc(b, start.utc());
    std::vector<std::string> argv = {program("clockprobe")};
    argv.insert(argv.end(), args.begin(), args.end());
    auto p = b.spawn(argv, own_pid_namespace());
    // The program prints this after it has set its alarm. Moving the clock sooner could change the
    // reading the alarm is computed from, or pass the alarm time before it is armed.
    EXPECT_TRUE(p->expect_err(kWaiting)) << p->err();
    kvtest::move_rtc(b, 10);
    // This text follows the attempt to disable the second alarm, so once it has appeared the
    // caller can move the clock again without racing that step.
    EXPECT_TRUE(p->expect_err(kPleaseWait)) << p->err();
    return p;
}

TEST(ClockProbe, AlarmTenSecondsAheadAcrossMinuteHourDayAndYear)
{
    struct Case {
        // The program reads the clock again when the first alarm rings, so first is start + 10 s
        // and second is start + 20 s: 12:34:55 gives 12:35:05, then 12:35:15.
        Moment start, first, second;
    } cases[] = {
        {{2021, 6, 15, 12, 34, 40}, {2021, 6, 15, 12, 34, 50}, {2021, 6, 15, 12, 35, 0}},
        {{2021, 6, 15, 12, 34, 55}, {2021, 6, 15, 12, 35, 5}, {2021, 6, 15, 12, 35, 15}},
        {{2021, 6, 15, 12, 59, 55}, {2021, 6, 15, 13, 0, 5}, {2021, 6, 15, 13, 0, 15}},
        // Near midnight the alarm's date moves on with it.
        {{2021, 6, 15, 23, 59, 55}, {2021, 6, 16, 0, 0, 5}, {2021, 6, 16, 0, 0, 15}},
        {{2021, 6, 15, 23, 59, 45}, {2021, 6, 15, 23, 59, 55}, {2021, 6, 16, 0, 0, 5}},
        {{2021, 12, 31, 23, 59, 50}, {2022, 1, 1, 0, 0, 0}, {2022, 1, 1, 0, 0, 10}},
        {{2020, 2, 28, 23, 59, 58}, {2020, 2, 29, 0, 0, 8}, {2020, 2, 29, 0, 0, 18}},
        {{2021, 2, 28, 23, 59, 58}, {2021, 3, 1, 0, 0, 8}, {2021, 3, 1, 0, 0, 18}},
        {{2021, 4, 30, 23, 59, 59}, {2021, 5, 1, 0, 0, 9}, {2021, 5, 1, 0, 0, 19}},
    };
    for (const auto &c : cases) {
        const std::string what = c.start.text();
        Board b = terminal();
        auto p = run_to_last_wait(b, c.start);
        // Each alarm request is followed by a read-back. Disabling clears the enable flag and
        // keeps the time, which is why the last two entries still carry the second alarm's time
        // with enabled=0.
        EXPECT_TRUE(in_order(b.log(), {"rtc: RTC_RD_TIME " + c.start.text(),
                                       "rtc: RTC_WKALM_SET enabled=1 " + c.first.text(),
                                       "rtc: RTC_WKALM_RD enabled=1 " + c.first.text(),
                                       "rtc: alarm rang " + c.first.text(), "rtc: RTC_RD_TIME " + c.first.text(),
                                       "rtc: RTC_WKALM_SET enabled=1 " + c.second.text(),
                                       "rtc: RTC_WKALM_RD enabled=1 " + c.second.text(),
                                       "rtc: RTC_WKALM_SET enabled=0 " + c.second.text(),
                                       "rtc: RTC_WKALM_RD enabled=0 " + c.second.text()}))
            << what << "\n"
            << b.log();
        EXPECT_EQ(p->err(), kBanner + c.start.date_line() + c.first.alarm_line() + kWaiting +
                                " okay. Alarm rang.\n" + c.first.date_line() + c.second.alarm_line() +
                                "Alarm disabled\n" + kPleaseWait)
            << what;
        EXPECT_EQ(p->out(), "") << what;
        // The disabled alarm stays silent; the operator ends the test.
        p->signal(SIGINT);
        // A program ended by a signal is reported as 128 plus the signal number, here 128 + 2 =
        // 130.
        EXPECT_EQ(p->wait(), 128 + SIGINT) << what;
        // The first alarm's "Alarm rang." stands before kPleaseWait and is expected, so the search
        // starts at that text, whose presence the comparison above has established.
        EXPECT_EQ(p->err().find("Alarm rang.\n", p->err().find(kPleaseWait)), std::string::npos) << what;
    }
}

TEST(ClockProbe, AnAlarmDuringTheLastWaitFailsTheTestButEndsWithStatusZero)
{
    Board b = terminal();
    auto first = run_to_last_wait(b, {2021, 6, 15, 8, 0, 0});
    // Another program sets the board's alarm; it rings for every opener.
    auto other = b.spawn({RTCALARM_PROGRAM, "5"}, own_pid_namespace());
    // The clock may move only after the other program has reported its alarm as set, since both
    // waits below end through that alarm.
    ASSERT_TRUE(other->expect("set\n")) << other->err();
    kvtest::move_rtc(b, 5);
    EXPECT_EQ(other->wait(), 0);
    // The failure shows in the printed text alone; the exit status is the same as after a passed
    // test.
    EXPECT_EQ(first->wait(), 0);
    EXPECT_TRUE(in_order(first->err(), {kPleaseWait, std::string(" failed. Alarm rang.\n") + kComplete}))
        << first->err();
    // The helper left the clock at 08:00:10, and 5 s more give 08:00:15. The probe's own alarms
    // are at 08:00:10 and 08:00:20, so this entry can only come from the other program.
    EXPECT_NE(b.log().find("rtc: RTC_WKALM_SET enabled=1 2021-06-15 08:00:15"), std::string::npos) << b.log();
}

TEST(ClockProbe, AnAlarmThatCannotBeDisabledIsReportedAndRingsInTheLastWait)
{
    Board b = terminal();
    const Moment start = {2021, 6, 15, 8, 0, 0};
    kvtest::set_rtc(b, start.utc());
    // With this file in place the board leaves the enable flag at 1 when the program asks to clear
    // it, as the log entries checked below show.
    write_board_file(b, "rtc/stuck", "");
    auto p = run_to_last_wait(b, start);
    EXPECT_TRUE(in_order(p->err(), {" okay. Alarm rang.\n", "Alarm time now set to 08:00:20.\n",
                                    std::string("Alarm could not be disabled, flag still set\n") + kPleaseWait}))
        << p->err();
    EXPECT_EQ(p->err().find("Alarm disabled\n"), std::string::npos) << p->err();
    // The request to disable does not fail; the program learns of the stuck flag from the
    // read-back, which still says enabled=1.
    EXPECT_TRUE(in_order(b.log(), {"rtc: RTC_WKALM_SET enabled=1 2021-06-15 08:00:20: enable flag stuck",
                                   "rtc: RTC_WKALM_RD enabled=1 2021-06-15 08:00:20"}))
        << b.log();
    // The alarm still armed rings, and the test reports it.
    kvtest::move_rtc(b, 10);
    // Two moves of 10 s have brought the clock from 08:00:00 to 08:00:20, the second alarm's time,
    // so the program ends by itself and needs no signal.
    EXPECT_EQ(p->wait(), 0);
    EXPECT_TRUE(in_order(p->err(), {kPleaseWait, std::string(" failed. Alarm rang.\n") + kComplete})) << p->err();
}

TEST(ClockProbe, AReadingWhoseAlarmNoRecordHoldsSetsNoAlarm)
{
    // 5 s before the end of the last year the RTC's record holds: the alarm
    // 10 s ahead would fall in the year after.
    struct tm last;
    // A struct tm is used because Moment keeps the year in an int, and the year needed here is
    // larger than INT_MAX.
    std::memset(&last, 0, sizeof last);
    // tm_year counts from 1900, so the calendar year is 2147483647 + 1900 = 2147485547, the number
    // expected in the output and the log.
    last.tm_year = INT_MAX;
    last.tm_mon = 11;
    last.tm_mday = 31;
    last.tm_hour = 23;
    last.tm_min = 59;
    last.tm_sec = 55;
    Board b = terminal();
    kvtest::set_rtc(b, static_cast<long long>(timegm(&last)));
    auto r = b.run({program("clockprobe")});
    // Refused like a failing request: the message, the error number as status.
    EXPECT_EQ(r.status, EOVERFLOW);
    // The reading itself succeeds and is printed; the refusal comes at the step that computes the
    // alarm.
    EXPECT_EQ(r.err, std::string(kBanner) + "\n\nCurrent RTC date/time is 31-12-2147485547, 23:59:55.\n" +
                         "RTC alarm time 10 s ahead: Value too large for defined data type\n");
    EXPECT_EQ(r.out, "");
    EXPECT_NE(b.log().find("rtc: RTC_RD_TIME 2147485547-12-31 23:59:55"), std::string::npos) << b.log();
    // The date is refused before any alarm request goes out, so the RTC's alarm is left as it was.
    EXPECT_EQ(b.log().find("RTC_WKALM_SET"), std::string::npos) << b.log();
}

TEST(ClockProbe, RtcWithoutAlarmInterruptsEndsTheTestEarly)
{
    Board b = terminal();
    kvtest::set_rtc(b, kvtest::utc(2021, 6, 15, 12, 0, 0));
    write_board_file(b, "rtc/noalarm", "");
    auto r = b.run({program("clockprobe")});
    // Missing alarm interrupts count as a finished test: status 0 and the usual closing line, with
    // no alarm text in between.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, std::string(kBanner) + "\n\nCurrent RTC date/time is 15-6-2021, 12:00:00.\n" +
                         "\n...Alarm IRQs not supported.\n" + kComplete);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(b.log().find("rtc: close /dev/rtc0"), std::string::npos) << b.log();
}

TEST(ClockProbe, NamedDeviceIsTheOneTested)
{
    Board b;
    // This board gets /dev/rtc1 and no /dev/rtc0, so a program that ignored its argument would
    // fail to open its device and not reach the last wait.
    b.write_file("/dev/rtc1", "");
    auto p = run_to_last_wait(b, {2021, 6, 15, 12, 0, 0}, {"/dev/rtc1"});
    EXPECT_NE(b.log().find("rtc: open /dev/rtc1"), std::string::npos) << b.log();
    p->signal(SIGINT);
    EXPECT_EQ(p->wait(), 128 + SIGINT);
}

TEST(ClockProbe, UsageAndMissingDevices)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *err;
    } cases[] = {
        {{"/dev/rtc0", "/dev/rtc1"}, 1, "usage:  clockprobe [rtcdev]\n"},
        {{"a", "b", "c"}, 1, "usage:  clockprobe [rtcdev]\n"},
        // The error number is the exit status.
        {{}, 2, "/dev/rtc0: No such file or directory\n"},
        {{"/dev/rtc3"}, 2, "/dev/rtc3: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        Board b;  // no RTC
        std::vector<std::string> argv = {program("clockprobe")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = b.run(argv);
        EXPECT_EQ(r.status, c.status) << c.err;
        // The whole of stderr is compared, which also shows that the banner is not printed until
        // the device has been opened.
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
