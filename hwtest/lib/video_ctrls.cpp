// Video controls: the standard picture controls, flips and rotation, and the
// camera driver's private interface and camera-control-output controls.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>

#include "video.h"

// Reads, sets and lists the controls of an open V4L2 device. A Control row ties a control id to
// its labels and print format, and the public getters and setters at the end pair a descriptor
// with such a row. They go through get_control or set_control, which print, to video_get_control
// or video_set_control, which do the ioctls. A set is read back, so its last line shows the
// driver's value and not the request. video_query_controls does without the rows and probes ranges
// of ids instead.
const flag_name_t video_ctrlflag_names[7] = {
    {V4L2_CTRL_FLAG_DISABLED, "DISABLED"},   {V4L2_CTRL_FLAG_GRABBED, "GRABBED"},
    {V4L2_CTRL_FLAG_READ_ONLY, "READ_ONLY"}, {V4L2_CTRL_FLAG_UPDATE, "UPDATE"},
    {V4L2_CTRL_FLAG_INACTIVE, "INACTIVE"},   {V4L2_CTRL_FLAG_SLIDER, "SLIDER"},
    {V4L2_CTRL_FLAG_WRITE_ONLY, "WRITE_ONLY"},
};

namespace {

// Expects a format with an int and then a string. errno survives the call, since the printing in
// between could overwrite it.
void report_error(const char *format)
{
    int err = errno;
    std::fprintf(stderr, format, err, std::strerror(err));
    errno = err;
}

// *value is written on success alone; after -1 it still holds what the caller put there.
int video_get_control(int fd, uint32_t id, int *value)
{
    struct v4l2_control ctrl;
    std::memset(&ctrl, 0, sizeof ctrl);
    ctrl.id = id;
    if (::ioctl(fd, VIDIOC_G_CTRL, &ctrl) < 0) {
        report_error("Failed to read video control, error %d (%s)\n");
        return -1;
    }
    *value = ctrl.value;
    return 0;
}

// Sets the control and stores the value the driver reports back.
int video_set_control(int fd, uint32_t id, int *value)
{
    struct v4l2_control ctrl;
    std::memset(&ctrl, 0, sizeof ctrl);
    ctrl.id = id;
    ctrl.value = *value;
    if (::ioctl(fd, VIDIOC_S_CTRL, &ctrl) < 0) {
        report_error("Failed to set video control, error %d (%s)\n");
        return -1;
    }
    // Cleared so that the result comes from the read-back and not from the request. If the
    // read-back fails, -1 is returned although the control has already been set, and *value keeps
    // the requested number.
    ctrl.value = 0;
    if (::ioctl(fd, VIDIOC_G_CTRL, &ctrl) < 0) {
        report_error("Failed to read back video control value, error %d (%s)\n");
        return -1;
    }
    *value = ctrl.value;
    return 0;
}

// One control's report lines.
struct Control {
    uint32_t id;
    // Label for the value that get_control reads.
    const char *actual;
    // Printed by set_control before the ioctl, so the request shows up even if the driver refuses
    // it. Null in a row that is just read.
    const char *requested;
    // Printed by set_control with the value read back; null under the same condition.
    const char *using_label;
    // Must take the label as a string and then the value as an int, in this order.
    const char *format;  // the value's format after the label
};

// The null labels make this a row for reading: set_control would pass them to printf for a %s.
// Accordingly it has a getter below and no setter.
const Control kInterfaceCount = {VIDEO_CID_INTERFACE_COUNT, "supported number of interfaces:", nullptr, nullptr,
                                 " - %-36s %d\n"};
const Control kInterface = {VIDEO_CID_INTERFACE, "actual video interface:", "requested video input:",
                            "using video input:", " - %-36s %d\n"};
const Control kHflip = {V4L2_CID_HFLIP, "actual horizontal flip value:", "requested horizontal flip value:",
                        "using horizontal flip value:", " - %-36s %d\n"};
const Control kVflip = {V4L2_CID_VFLIP, "actual vertical flip value:", "requested vertical flip value:",
                        "using vertical flip value:", " - %-36s %d\n"};
const Control kRotation = {V4L2_CID_ROTATE, "actual rotation angle:", "requested rotation angle:",
                           "using rotation angle:", " - %-36s %d degree\n"};
const Control kBrightness = {V4L2_CID_BRIGHTNESS, "actual brightness value:", "requested brightness value:",
                             "using brightness value:", " - %-36s %d\n"};
const Control kContrast = {V4L2_CID_CONTRAST, "actual contrast value:", "requested contrast value:",
                           "using contrast value:", " - %-36s %d\n"};
const Control kSaturation = {V4L2_CID_SATURATION, "actual saturation value:", "requested saturation value:",
                             "using saturation value:", " - %-36s %d\n"};
const Control kHue = {V4L2_CID_HUE, "actual hue value:", "requested hue value:", "using hue value:",
                      " - %-36s %d\n"};
const Control kCcoState = {VIDEO_CID_CCO_STATE, "actual camera control output state:",
                           "requested camera control output state:", "using camera control output state:",
                           " - %-36s %d\n"};

int get_control(int fd, const Control &c)
{
    int value = 0;
    if (video_get_control(fd, c.id, &value) < 0)
        return -1;
    std::printf(c.format, c.actual, value);
    return 0;
}

// With kRotation and 90, the requested line shows 90; if the driver settled on 0, the using line
// shows 0. value is a local copy that video_set_control overwrites with the driver's answer.
int set_control(int fd, const Control &c, int value)
{
    std::printf(c.format, c.requested, value);
    if (video_set_control(fd, c.id, &value) < 0)
        return -1;
    std::printf(c.format, c.using_label, value);
    return 0;
}

// An id the driver refuses is passed over without a message, because the caller probes whole
// ranges in which many ids may have no control.
void query_control(int fd, uint32_t id)
{
    struct v4l2_queryctrl q;
    std::memset(&q, 0, sizeof q);
    q.id = id;
    if (::ioctl(fd, VIDIOC_QUERYCTRL, &q) != 0)
        return;
    // The name is printed up to the size of its array at most, so it need not be terminated.
    std::printf("\t%.*s: min=%d; max=%d, step=%d, default=%d, flags=", static_cast<int>(sizeof q.name),
                reinterpret_cast<char *>(q.name), q.minimum, q.maximum, q.step, q.default_value);
    for (const auto &row : video_ctrlflag_names) {
        if (q.flags & row.flag)
            std::printf("%s ", row.name);
    }
    std::printf("\n");
}

}  // namespace

// Tries two separate ranges one id at a time. Both upper bounds are exclusive, so the private ids
// run from V4L2_CID_PRIVATE_BASE up to that base plus 99. A control numbered outside both ranges
// is not listed, even if the driver has it.
void video_query_controls(int fd)
{
    std::printf(" - available video controls:\n");
    for (uint32_t id = V4L2_CID_BRIGHTNESS; id < 0x980927; ++id)
        query_control(fd, id);
    for (uint32_t id = V4L2_CID_PRIVATE_BASE; id < V4L2_CID_PRIVATE_BASE + 100; ++id)
        query_control(fd, id);
}

// This and the following wrappers return 0 or -1 and not the control's value, which goes to
// standard output. A new control takes a row above and its wrappers here.
int video_get_interface_count(int fd) { return get_control(fd, kInterfaceCount); }
int video_get_interface(int fd) { return get_control(fd, kInterface); }
int video_set_interface(int fd, int interface) { return set_control(fd, kInterface, interface); }
int video_get_hflip(int fd) { return get_control(fd, kHflip); }
int video_set_hflip(int fd, int value) { return set_control(fd, kHflip, value); }
int video_get_vflip(int fd) { return get_control(fd, kVflip); }
int video_set_vflip(int fd, int value) { return set_control(fd, kVflip, value); }
int video_get_rotation(int fd) { return get_control(fd, kRotation); }
int video_set_rotation(int fd, int value) { return set_control(fd, kRotation, value); }
int video_get_brightness(int fd) { return get_control(fd, kBrightness); }
int video_set_brightness(int fd, int value) { return set_control(fd, kBrightness, value); }
int video_get_contrast(int fd) { return get_control(fd, kContrast); }
int video_set_contrast(int fd, int value) { return set_control(fd, kContrast, value); }
int video_get_saturation(int fd) { return get_control(fd, kSaturation); }
int video_set_saturation(int fd, int value) { return set_control(fd, kSaturation, value); }
int video_get_hue(int fd) { return get_control(fd, kHue); }
int video_set_hue(int fd, int value) { return set_control(fd, kHue, value); }
int video_get_cco_state(int fd) { return get_control(fd, kCcoState); }
int video_set_cco_state(int fd, int state) { return set_control(fd, kCcoState, state); }
