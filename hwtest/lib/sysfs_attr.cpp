// One sysfs attribute, read or written in a single system call.
#include "sysfs_attr.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Closes the descriptor when it goes, keeping errno of the failed step.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) {
            int saved = errno;
            ::close(fd_);
            errno = saved;
        }
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

ssize_t sysfs_attr_read(const char *attr, char *buffer, size_t count)
{
    Fd fd(::open(attr, O_RDONLY));
    if (fd.get() < 0) {
        int err = errno;
        std::printf("Opening SYSFS attribute (read only) %s failed with error %d (%s)\n", attr, err,
                    std::strerror(err));
        return -1;
    }
    ssize_t n = ::read(fd.get(), buffer, count);
    if (n < 0) {
        int err = errno;
        std::printf("Reading SYSFS attribute %s failed with error %d (%s)\n", attr, err, std::strerror(err));
        return -1;
    }
    // An empty attribute has no last byte to look at.
    if (n > 0 && buffer[n - 1] == '\n')
        buffer[n - 1] = '\0';
    return n;
}

ssize_t sysfs_attr_write(const char *attr, const char *buffer, size_t count)
{
    Fd fd(::open(attr, O_WRONLY));
    if (fd.get() < 0) {
        int err = errno;
        std::printf("Opening SYSFS attribute (write only) %s failed with error %d (%s)\n", attr, err,
                    std::strerror(err));
        return -1;
    }
    ssize_t n = ::write(fd.get(), buffer, count);
    if (n < 0) {
        int err = errno;
        std::printf("Writing SYSFS attribute %s failed with error %d (%s)\n", attr, err, std::strerror(err));
        return -1;
    }
    return n;
}
