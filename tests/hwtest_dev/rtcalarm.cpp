// rtcalarm SECONDS: another user of the board's RTC. Sets the wake alarm
// SECONDS after the RTC's time, prints "set", waits for the alarm
// interrupt, prints "rang" and ends, leaving the alarm as it is.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    int fd = open("/dev/rtc0", O_RDONLY);
    struct rtc_time now;
    if (fd < 0 || ioctl(fd, RTC_RD_TIME, &now) != 0) {
        perror("rtcalarm");
        return 1;
    }
    struct tm t = {};
    t.tm_sec = now.tm_sec + std::atoi(argv[1]);
    t.tm_min = now.tm_min;
    t.tm_hour = now.tm_hour;
    t.tm_mday = now.tm_mday;
    t.tm_mon = now.tm_mon;
    t.tm_year = now.tm_year;
    timegm(&t);
    struct rtc_wkalrm alarm = {};
    alarm.enabled = 1;
    alarm.time = {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, -1, -1, -1};
    if (ioctl(fd, RTC_WKALM_SET, &alarm) != 0) {
        perror("rtcalarm");
        return 1;
    }
    std::puts("set");
    std::fflush(stdout);
    unsigned int data;
    if (read(fd, &data, sizeof data) != static_cast<ssize_t>(sizeof data)) {
        perror("rtcalarm");
        return 1;
    }
    std::puts("rang");
    close(fd);
    return 0;
}
