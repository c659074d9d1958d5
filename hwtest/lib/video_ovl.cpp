// Video overlay: the overlay window and switching the overlay on and off.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>

#include "video.h"

namespace {

// Reads and sets the V4L2 overlay window and switches the overlay on and off. The window travels
// in a v4l2_format of the overlay type, the switch in a separate ioctl, so the two can be used
// independently. Failures are reported with errno preserved and returned as -1.
void report_error(const char *format)
{
    int err = errno;
    std::fprintf(stderr, format, err, std::strerror(err));
    errno = err;
}

void print_window(const char *label, const struct v4l2_rect &r)
{
    std::printf(" - %-36s %d, %d, %dx%d px\n", label, r.left, r.top, static_cast<int>(r.width),
                static_cast<int>(r.height));
}

// VIDIOC_OVERLAY takes its switch by address, so the parameter itself serves as the int: 1 starts,
// 0 stops. Reporting is left to the callers.
int switch_overlay(int fd, int on)
{
    return ::ioctl(fd, VIDIOC_OVERLAY, &on);
}

}  // namespace

int video_get_overlay_window(int fd)
{
    struct v4l2_format format;
    std::memset(&format, 0, sizeof format);
    format.type = V4L2_BUF_TYPE_VIDEO_OVERLAY;
    if (::ioctl(fd, VIDIOC_G_FMT, &format) < 0) {
        report_error("Failed to read actual overlay window, error %d (%s)\n");
        return -1;
    }
    print_window("actual overlay window:", format.fmt.win.w);
    return 0;
}

int video_set_overlay_window(int fd, struct v4l2_rect window)
{
    struct v4l2_format format;
    std::memset(&format, 0, sizeof format);
    format.type = V4L2_BUF_TYPE_VIDEO_OVERLAY;
    // The other window members stay zero, so no clip list is passed.
    format.fmt.win.w = window;
    print_window("requested overlay window:", format.fmt.win.w);
    if (::ioctl(fd, VIDIOC_S_FMT, &format) < 0) {
        report_error("Failed to set overlay window, error %d (%s)\n");
        return -1;
    }
    // VIDIOC_S_FMT writes the window back as the driver adjusted it.
    print_window("using overlay window:", format.fmt.win.w);
    return 0;
}

int video_start_overlay(int fd)
{
    if (switch_overlay(fd, 1) < 0) {
        report_error("Failed to start overlay video, error %d (%s)\n");
        return -1;
    }
    std::printf(" - %-36s\n", "video overlay started");
    return 0;
}

int video_stop_overlay(int fd)
{
    if (switch_overlay(fd, 0) < 0) {
        report_error("Failed to stop overlay video, error %d (%s)\n");
        return -1;
    }
    std::printf(" - %-36s\n", "video overlay stopped");
    return 0;
}
