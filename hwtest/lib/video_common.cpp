// Video device: open and close, capabilities, standard, input paths, cropping.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "video.h"
#include "video_names.h"

// Opens a V4L2 device and prints what it reports about itself: driver and capabilities, detected
// video standard, input paths and cropping rectangles. video_open yields the descriptor that the
// other functions take, and video_close gives it back; nothing is remembered here between calls.
// The queries print the driver's answer directly, while the setters for input and cropping send a
// request and then read the setting back, so the output shows what the driver made of it. A failed
// ioctl gives a message and -1, except in the input listing, where it ends the loop.
const flag_name_t video_cap_names[18] = {
    {V4L2_CAP_VIDEO_CAPTURE, "VIDEO_CAPTURE"},
    {V4L2_CAP_VIDEO_OUTPUT, "VIDEO_OUTPUT"},
    {V4L2_CAP_VIDEO_OVERLAY, "VIDEO_OVERLAY"},
    {V4L2_CAP_VBI_CAPTURE, "VBI_CAPTURE"},
    {V4L2_CAP_VBI_OUTPUT, "VBI_OUTPUT"},
    {V4L2_CAP_SLICED_VBI_CAPTURE, "SLICED_VBI_CAPTURE"},
    {V4L2_CAP_SLICED_VBI_OUTPUT, "SLICED_VBI_OUTPUT"},
    {V4L2_CAP_RDS_CAPTURE, "RDS_CAPTURE"},
    {V4L2_CAP_VIDEO_OUTPUT_OVERLAY, "VIDEO_OUTPUT_OVERLAY"},
    {V4L2_CAP_HW_FREQ_SEEK, "HW_FREQ_SEEK"},
    {V4L2_CAP_RDS_OUTPUT, "RDS_OUTPUT"},
    {V4L2_CAP_TUNER, "TUNER"},
    {V4L2_CAP_AUDIO, "AUDIO"},
    {V4L2_CAP_RADIO, "RADIO"},
    {V4L2_CAP_MODULATOR, "MODULATOR"},
    {V4L2_CAP_READWRITE, "READWRITE"},
    {V4L2_CAP_ASYNCIO, "ASYNCIO"},
    {V4L2_CAP_STREAMING, "STREAMING"},
};

const char *const video_input_type_names[3] = {"unknown", "TUNER", "CAMERA"};

// Types 1 and 2 give TUNER and CAMERA. 0 is "unknown" by its table entry, 3 and above by the
// bounds check, which keeps a type without an entry from indexing past the table.
const char *video_input_type_name(uint32_t type)
{
    if (type >= sizeof video_input_type_names / sizeof video_input_type_names[0])
        return "unknown";
    return video_input_type_names[type];
}

namespace {

// The format takes the error number first and its text second. errno is restored after printing,
// so a caller that gets -1 can still examine it.
void report_error(const char *format)
{
    int err = errno;
    std::fprintf(stderr, format, err, std::strerror(err));
    errno = err;
}

// Texts a driver fills in need not be terminated: print at most their size.
template <size_t N>
int text_len(const __u8 (&)[N])
{
    // N is deduced from the array itself, so a 16-byte field gives 16. The cast is needed because
    // the * in %.*s takes an int.
    return static_cast<int>(N);
}

void print_rect(const char *label, const struct v4l2_rect &r)
{
    std::printf(" - %-36s %d, %d, %dx%d px\n", label, r.left, r.top, static_cast<int>(r.width),
                static_cast<int>(r.height));
}

}  // namespace

int video_open(const char *device)
{
    std::printf(" - %-36s %s\n", "using video capture device:", device);
    // Opened without O_NONBLOCK, so waiting calls such as VIDIOC_DQBUF block until there is
    // something to return.
    int fd = ::open(device, O_RDWR);
    if (fd < 0) {
        // Saves and restores errno as report_error does; that helper cannot be used here because
        // the message also carries the device name.
        int err = errno;
        std::fprintf(stderr, "Failed to open video device %s, error %d (%s)\n", device, err, std::strerror(err));
        errno = err;
        return -1;
    }
    return fd;
}

int video_close(int fd) { return ::close(fd); }

int video_query_capabilities(int fd)
{
    struct v4l2_capability cap;
    std::memset(&cap, 0, sizeof cap);
    if (::ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) {
        report_error("Failed to read video device capabilities, error %d (%s)\n");
        return -1;
    }
    std::printf(" - %-36s %.*s\n", "video driver name:", text_len(cap.driver), reinterpret_cast<char *>(cap.driver));
    std::printf(" - %-36s %.*s\n", "video card name:", text_len(cap.card), reinterpret_cast<char *>(cap.card));
    std::printf(" - %-36s %.*s\n", "video bus info:", text_len(cap.bus_info), reinterpret_cast<char *>(cap.bus_info));
    // The version is packed one number to a byte, major on top: 0x050A03 splits into 5, 10 and 3
    // and prints as 5.10.3.
    std::printf(" - %-36s %d.%d.%d\n", "video driver version:", static_cast<int>((cap.version >> 16) & 0xFF),
                static_cast<int>((cap.version >> 8) & 0xFF), static_cast<int>(cap.version & 0xFF));
    std::printf(" - %-36s", "video device capabilities:");
    // Capabilities are a bit mask, so several names can follow on the line. A bit without a row in
    // the table is not shown.
    for (const auto &row : video_cap_names) {
        if (cap.capabilities & row.flag)
            std::printf(" %s", row.name);
    }
    std::printf("\n");
    return 0;
}

int video_query_standard(int fd)
{
    v4l2_std_id std = 0;
    if (::ioctl(fd, VIDIOC_QUERYSTD, &std) < 0) {
        int err = errno;
        std::printf("Failed to read video standard, error %d (%s)\n", err, std::strerror(err));
        errno = err;
        return -1;
    }
    const unsigned long long v = std;
    const char *label = "video standard:";
    // The cases compare the whole mask and do not test single bits. A driver that reports just
    // V4L2_STD_PAL_B, value 1, matches none of them and is printed as unrecognized (0x1), still
    // with result 0.
    switch (std) {
    case V4L2_STD_PAL:
    case V4L2_STD_PAL_M:
    case V4L2_STD_PAL_N | V4L2_STD_PAL_Nc:
    case V4L2_STD_PAL_60:
        std::printf(" - %-36s PAL (0x%llX)\n", label, v);
        break;
    case V4L2_STD_NTSC:
    case V4L2_STD_NTSC_443:
        std::printf(" - %-36s NTSC (0x%llX)\n", label, v);
        break;
    case V4L2_STD_SECAM:
        std::printf(" - %-36s SECAM (0x%llX)\n", label, v);
        break;
    default:
        std::printf(" - %-36s unrecognized (0x%llX)\n", label, v);
        break;
    }
    return 0;
}

// Asks for index 0, 1, 2 and so on until the driver refuses one, which is how V4L2 marks the end
// of the list. Other errors end the loop the same way and without a message, so a failure at index
// 0 leaves just the heading.
void video_query_inputs(int fd)
{
    std::printf(" - available input paths:\n");
    for (uint32_t index = 0;; ++index) {
        struct v4l2_input input;
        std::memset(&input, 0, sizeof input);
        input.index = index;
        if (::ioctl(fd, VIDIOC_ENUMINPUT, &input) < 0)
            break;
        std::printf("\t%d: name='%.*s'; type=%s; capabilities=0x%08X\n", static_cast<int>(index),
                    text_len(input.name), reinterpret_cast<char *>(input.name), video_input_type_name(input.type),
                    input.capabilities);
    }
}

int video_get_input(int fd)
{
    int input = 0;
    if (::ioctl(fd, VIDIOC_G_INPUT, &input) < 0) {
        report_error("Failed to read actual input path, error %d (%s)\n");
        return -1;
    }
    std::printf(" - %-36s %d\n", "actual input path:", input);
    return 0;
}

int video_set_input(int fd, int input)
{
    std::printf(" - %-36s %d\n", "requested input path:", input);
    if (::ioctl(fd, VIDIOC_S_INPUT, &input) < 0) {
        report_error("Failed to set new input path, error %d (%s)\n");
        return -1;
    }
    // Cleared so that the number printed below comes from the driver and not from the request. If
    // this second step fails, the result is -1 although the input has already been switched.
    input = 0;
    if (::ioctl(fd, VIDIOC_G_INPUT, &input) < 0) {
        report_error("Failed to read back new input path, error %d (%s)\n");
        return -1;
    }
    std::printf(" - %-36s %d\n", "using input path:", input);
    return 0;
}

int video_query_cropcap(int fd, enum v4l2_buf_type type)
{
    struct v4l2_cropcap cropcap;
    std::memset(&cropcap, 0, sizeof cropcap);
    cropcap.type = type;
    if (::ioctl(fd, VIDIOC_CROPCAP, &cropcap) < 0) {
        report_error("Failed to read cropping capabilities, error %d (%s)\n");
        return -1;
    }
    print_rect("crop boundaries:", cropcap.bounds);
    print_rect("default crop settings:", cropcap.defrect);
    return 0;
}

int video_get_crop(int fd, enum v4l2_buf_type type)
{
    struct v4l2_crop crop;
    std::memset(&crop, 0, sizeof crop);
    crop.type = type;
    if (::ioctl(fd, VIDIOC_G_CROP, &crop) < 0) {
        report_error("Failed to read actual crop settings, error %d (%s)\n");
        return -1;
    }
    print_rect("actual video capture cropping:", crop.c);
    return 0;
}

// The driver may fit the rectangle to what its hardware can do, and VIDIOC_S_CROP does not hand
// the result back. Hence the second ioctl, whose answer is the cropping in force.
int video_set_crop(int fd, struct v4l2_rect rect, enum v4l2_buf_type type)
{
    struct v4l2_crop crop;
    std::memset(&crop, 0, sizeof crop);
    crop.type = type;
    crop.c = rect;
    print_rect("requesting video capture cropping:", crop.c);
    if (::ioctl(fd, VIDIOC_S_CROP, &crop) < 0) {
        report_error("Failed to set new crop settings, error %d (%s)\n");
        return -1;
    }
    // Clears just the rectangle: crop.type has to survive, because VIDIOC_G_CROP needs it to know
    // which stream is meant.
    std::memset(&crop.c, 0, sizeof crop.c);
    if (::ioctl(fd, VIDIOC_G_CROP, &crop) < 0) {
        report_error("Failed to read back new crop settings, error %d (%s)\n");
        return -1;
    }
    print_rect("using video capture cropping:", crop.c);
    return 0;
}
