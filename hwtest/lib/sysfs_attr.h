// Reading and writing one sysfs attribute file in a single system call.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

// Open `attr` read-only, read once up to `count` bytes into `buffer`,
// close. Returns the number of bytes read or -1 (a line naming the failed
// step is printed). A final newline among the bytes read is replaced by a
// NUL; nothing else is added, so a caller that uses the result as text
// passes at most one less than its buffer's size and terminates the text
// after the bytes read.
ssize_t sysfs_attr_read(const char *attr, char *buffer, size_t count);

// Open `attr` write-only, write `count` bytes from `buffer` in one call,
// close. Returns the number of bytes written (a short write included) or
// -1 (a line naming the failed step is printed).
ssize_t sysfs_attr_write(const char *attr, const char *buffer, size_t count);

// Builds "path/entry/attr" into `out` (128 bytes). A path that does not fit
// is never cut: a line is printed and -1 returned with errno ENAMETOOLONG.
inline int sysfs_attr_path(char (&out)[128], const char *path, const char *entry, const char *attr)
{
    int n = std::snprintf(out, sizeof out, "%s/%s/%s", path, entry, attr);
    if (n < 0 || static_cast<size_t>(n) >= sizeof out) {
        int err = ENAMETOOLONG;
        std::printf("Building SYSFS attribute path %s/%s/%s failed with error %d (%s)\n", path, entry, attr,
                    err, std::strerror(err));
        errno = err;
        return -1;
    }
    return 0;
}

// sysfs_attr_read of the attribute path/entry/attr (for example
// "/sys/class/pm", "pwm-speaker.0", "state").
inline ssize_t sysfs_attr_read_part(const char *path, const char *entry, const char *attr, char *buffer,
                                    size_t count)
{
    char full[128];
    if (sysfs_attr_path(full, path, entry, attr) < 0)
        return -1;
    return sysfs_attr_read(full, buffer, count);
}

// sysfs_attr_write of the attribute path/entry/attr.
inline ssize_t sysfs_attr_write_part(const char *path, const char *entry, const char *attr,
                                     const char *buffer, size_t count)
{
    char full[128];
    if (sysfs_attr_path(full, path, entry, attr) < 0)
        return -1;
    return sysfs_attr_write(full, buffer, count);
}
