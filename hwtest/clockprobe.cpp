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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "rtc_calendar.h"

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

// The time 10 s after the one given; past midnight the date moves on too.
// False when the alarm's year is past what the record holds.
bool later(const struct rtc_time &p_Now, struct rtc_time *p_Alarm)
{
    return rtccalendar::TimeAfter(p_Now, kAlarmDelay, p_Alarm);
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
