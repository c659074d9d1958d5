// clockprobe: sets an RTC wake alarm 10 s ahead and waits for it, then
// sets another one, disables it and waits to show that it stays silent.
//
//   clockprobe [rtcdev]     default /dev/rtc0
//
// Everything is printed on standard error. A failing system call ends the
// program with its error number as exit status, and so does a reading whose
// alarm time no RTC record can hold (EOVERFLOW); an RTC without alarm
// interrupts ends the test early with status 0.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const char default_rtc[] = "/dev/rtc0";
const int kAlarmDelay = 10;  // seconds

int fd = -1;

[[noreturn]] void die(const char *p_What)
{
    int error = errno;
    perror(p_What);
    exit(error);
}

void read_time(struct rtc_time *p_Time)
{
    if (ioctl(fd, RTC_RD_TIME, p_Time) == -1)
        die("RTC_RD_TIME ioctl");
    fprintf(stderr, "\n\nCurrent RTC date/time is %d-%lld-%lld, %02d:%02d:%02d.\n", p_Time->tm_mday,
            p_Time->tm_mon + 1LL, p_Time->tm_year + 1900LL, p_Time->tm_hour, p_Time->tm_min, p_Time->tm_sec);
}

const int64_t kSecondsPerDay = 86400;

// Quotient rounded down, for counts before the epoch too.
int64_t floor_div(int64_t p_A, int64_t p_B) { return p_A / p_B - (p_A % p_B < 0 ? 1 : 0); }

// Days from 1 January 1970 to the first of the month (0 is January; others
// carry into the year) of the given year of the Gregorian calendar, in
// 400-year cycles of 146097 days.
int64_t days_to_month(int64_t p_Year, int64_t p_Month)
{
    const int64_t carried = floor_div(p_Month, 12);
    const int64_t monthOfYear = p_Month - carried * 12;
    // Years counted from March, so that the leap day ends the year.
    const int64_t year = p_Year + carried - (monthOfYear < 2 ? 1 : 0);
    const int64_t month = monthOfYear < 2 ? monthOfYear + 10 : monthOfYear - 2;
    const int64_t era = floor_div(year, 400);
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * month + 2) / 5;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The date of the day that many days after 1 January 1970.
void date_of_day(int64_t p_Days, int64_t *p_Year, int *p_Month, int *p_MonthDay)
{
    const int64_t days = p_Days + 719468;
    const int64_t era = floor_div(days, 146097);
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t month = (5 * dayOfYear + 2) / 153;  // from March
    *p_MonthDay = static_cast<int>(dayOfYear - (153 * month + 2) / 5 + 1);
    *p_Month = static_cast<int>(month < 10 ? month + 2 : month - 10);
    *p_Year = yearOfEra + era * 400 + (month < 10 ? 0 : 1);
}

// The time 10 s after the one given; past midnight the date moves on too.
// The RTC keeps UTC, so this is plain calendar arithmetic, worked out in
// 64 bits whatever the year (a 32-bit time_t ends in January 2038, well
// within the RTC's dates); fields out of their range, as a driver that does
// not check its registers may report them, carry over as with timegm.
// False when the alarm's year is past what the record holds.
bool later(const struct rtc_time &p_Now, struct rtc_time *p_Alarm)
{
    const int64_t day = days_to_month(p_Now.tm_year + INT64_C(1900), p_Now.tm_mon) + p_Now.tm_mday - 1;
    const int64_t when = day * kSecondsPerDay + p_Now.tm_hour * INT64_C(3600) + p_Now.tm_min * INT64_C(60) +
                         p_Now.tm_sec + kAlarmDelay;
    const int64_t alarmDay = floor_div(when, kSecondsPerDay);
    const int64_t secondOfDay = when - alarmDay * kSecondsPerDay;
    int64_t year = 0;
    int month = 0;
    int monthDay = 0;
    date_of_day(alarmDay, &year, &month, &monthDay);
    if (year - 1900 > INT_MAX || year - 1900 < INT_MIN)
        return false;

    memset(p_Alarm, 0, sizeof *p_Alarm);
    p_Alarm->tm_sec = static_cast<int>(secondOfDay % 60);
    p_Alarm->tm_min = static_cast<int>(secondOfDay / 60 % 60);
    p_Alarm->tm_hour = static_cast<int>(secondOfDay / 3600);
    p_Alarm->tm_mday = monthDay;
    p_Alarm->tm_mon = month;
    p_Alarm->tm_year = static_cast<int>(year - 1900);
    p_Alarm->tm_wday = -1;
    p_Alarm->tm_yday = -1;
    p_Alarm->tm_isdst = -1;
    return true;
}

// Writes the alarm; false when the RTC has no alarm interrupts.
bool set_alarm(const struct rtc_wkalrm &p_Alarm)
{
    if (ioctl(fd, RTC_WKALM_SET, &p_Alarm) == -1) {
        if (errno == ENOTTY) {
            fprintf(stderr, "\n...Alarm IRQs not supported.\n");
            return false;
        }
        die("RTC_WKALM_SET ioctl");
    }
    return true;
}

void read_alarm(struct rtc_wkalrm *p_Alarm)
{
    if (ioctl(fd, RTC_WKALM_RD, p_Alarm) == -1)
        die("RTC_ALM_RD ioctl");
}

// Reads the time, sets the alarm 10 s ahead and shows it as read back;
// false when the RTC has no alarm interrupts.
bool arm(struct rtc_wkalrm *p_Alarm)
{
    struct rtc_time now;
    read_time(&now);
    memset(p_Alarm, 0, sizeof *p_Alarm);
    p_Alarm->enabled = 1;
    if (!later(now, &p_Alarm->time)) {
        // Past the last date the record holds: no alarm is set.
        errno = EOVERFLOW;
        die("RTC alarm time 10 s ahead");
    }
    if (!set_alarm(*p_Alarm))
        return false;
    struct rtc_wkalrm back;
    read_alarm(&back);
    fprintf(stderr, "Alarm time now set to %02d:%02d:%02d.\n", back.time.tm_hour, back.time.tm_min,
            back.time.tm_sec);
    return true;
}

void wait_alarm()
{
    unsigned int data;
    if (read(fd, &data, sizeof data) == -1)
        die("read");
}

// The test proper; it ends early when the RTC has no alarm interrupts.
void test_alarm()
{
    struct rtc_wkalrm alarm;
    if (!arm(&alarm))
        return;
    fprintf(stderr, "Waiting 10 seconds for alarm...");
    fflush(stderr);
    wait_alarm();
    fprintf(stderr, " okay. Alarm rang.\n");

    if (!arm(&alarm))
        return;
    alarm.enabled = 0;
    if (!set_alarm(alarm))
        return;
    read_alarm(&alarm);
    if (alarm.enabled)
        fprintf(stderr, "Alarm could not be disabled, flag still set\n");
    else
        fprintf(stderr, "Alarm disabled\n");

    fprintf(stderr, "Please wait at least 10 seconds. If alarm rang within 10 seconds, test failed, otherwise "
                    "cancel execution with [CTRL]+[C]\n");
    fflush(stderr);
    wait_alarm();
    fprintf(stderr, " failed. Alarm rang.\n");
}

}  // namespace

int main(int argc, char **argv)
{
    const char *rtc = default_rtc;
    if (argc == 2) {
        rtc = argv[1];
    } else if (argc > 2) {
        fprintf(stderr, "usage:  clockprobe [rtcdev]\n");
        return 1;
    }

    fd = open(rtc, O_RDONLY);
    if (fd == -1)
        die(rtc);

    fprintf(stderr, "\n\t\t\tRTC Driver Test Example.\n\n");
    test_alarm();
    fprintf(stderr, "\n\n\t\t\t *** Test complete ***\n");
    close(fd);
    return 0;
}
