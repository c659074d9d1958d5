// Small helpers of the daemon's tests that need nothing of the daemon:
// calendar times of the board's clock and whole-file replacement of a
// board file, so that a reader never sees it half written.
#pragma once

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace kvtest {

// Seconds since the epoch of a UTC calendar time.
inline long long utc(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<long long>(timegm(&t));
}

// Replaces a file of the board whole: written beside it, then renamed over
// it. Every step must work.
inline void replace_file(const std::string &host_path, const std::string &text)
{
    std::string tmp = host_path + ".new";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << tmp;
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size())) << tmp;
    close(fd);
    ASSERT_EQ(std::rename(tmp.c_str(), host_path.c_str()), 0) << host_path;
}

}  // namespace kvtest
