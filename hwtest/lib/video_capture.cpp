// Video capture: format, memory-mapped buffers, streaming, a still read.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "video.h"
#include "video_names.h"

// Drives a V4L2 capture device through its file descriptor: settles the picture format, obtains
// and maps driver buffers, and passes frames by queueing and dequeueing them. The usual order is
// format, buffer request, mapping with the granted count, start, then dequeue and requeue in turn,
// and at the end stop and release. State between calls lives in the caller's structs and in the
// driver, not here. The ioctl functions return 0, or -1 after a message on stderr.
// video_still_capture stands apart from the buffers and takes its picture with a plain read.
const char *const v4l2_field_names[10] = {
    "V4L2_FIELD_ANY",        "V4L2_FIELD_NONE",          "V4L2_FIELD_TOP",          "V4L2_FIELD_BOTTOM",
    "V4L2_FIELD_INTERLACED", "V4L2_FIELD_SEQ_TB",        "V4L2_FIELD_SEQ_BT",       "V4L2_FIELD_ALTERNATE",
    "V4L2_FIELD_INTERLACED_TB", "V4L2_FIELD_INTERLACED_BT",
};

// The table follows the numbering of enum v4l2_field, so its order must not change: field 4 gives
// V4L2_FIELD_INTERLACED, 9 the last entry, and 10 or more "unknown".
const char *video_field_name(uint32_t field)
{
    if (field >= sizeof v4l2_field_names / sizeof v4l2_field_names[0])
        return "unknown";
    return v4l2_field_names[field];
}

namespace {

// The format must take an int and then a string, for the error number and its text. errno is saved
// because printing may change it, and put back so that the caller can still look up the cause.
void report_error(const char *format)
{
    int err = errno;
    std::fprintf(stderr, format, err, std::strerror(err));
    errno = err;
}

void print_size(const char *label, const struct v4l2_pix_format &pix)
{
    std::printf(" - %-36s %ux%u px\n", label, pix.width, pix.height);
}

// Takes the four-character code apart from the lowest byte up: 0x56595559 yields 0x59, 0x55, 0x59,
// 0x56 and prints as YUYV.
void print_pixelformat(const char *label, const struct v4l2_pix_format &pix)
{
    uint32_t f = pix.pixelformat;
    std::printf(" - %-36s %c%c%c%c\n", label, static_cast<char>(f & 0xFF), static_cast<char>((f >> 8) & 0xFF),
                static_cast<char>((f >> 16) & 0xFF), static_cast<char>((f >> 24) & 0xFF));
}

void print_bytes(const char *label, uint32_t bytes) { std::printf(" - %-36s %u bytes\n", label, bytes); }

void print_field(const char *label, const struct v4l2_pix_format &pix)
{
    std::printf(" - %-36s %s\n", label, video_field_name(pix.field));
}

}  // namespace

int video_get_capture_format(int fd, struct v4l2_format *format)
{
    std::memset(format, 0, sizeof *format);
    format->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (::ioctl(fd, VIDIOC_G_FMT, format) < 0) {
        report_error("Failed to read actual capture size, error %d (%s)\n");
        return -1;
    }
    const struct v4l2_pix_format &pix = format->fmt.pix;
    print_size("actual capture size:", pix);
    print_pixelformat("actual capture pixelformat:", pix);
    print_bytes("actual capture line size:", pix.bytesperline);
    print_bytes("actual capture image size:", pix.sizeimage);
    print_field("actual capture fields:", pix);
    return 0;
}

// The caller fills in fmt.pix beforehand; the struct is not cleared here, so what it holds goes to
// the driver as it stands. The driver may adjust the request, so use the struct's contents after
// the call for later sizes.
int video_set_capture_format(int fd, struct v4l2_format *format)
{
    format->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // A reference into the caller's struct and not a copy: the same prints show the request before
    // VIDIOC_S_FMT and the driver's choice after it.
    const struct v4l2_pix_format &pix = format->fmt.pix;
    print_size("requested capture size:", pix);
    print_pixelformat("requested capture pixelformat:", pix);
    print_field("requested capture fields:", pix);
    if (::ioctl(fd, VIDIOC_S_FMT, format) < 0) {
        report_error("Failed to set capture size, error %d (%s)\n");
        return -1;
    }
    print_size("using capture size:", pix);
    print_pixelformat("using capture pixelformat:", pix);
    print_bytes("using capture line size:", pix.bytesperline);
    print_bytes("using capture image size:", pix.sizeimage);
    print_field("using capture fields:", pix);
    return 0;
}

// The driver may grant another number than asked and writes it to reqbuf->count. If 4 are
// requested and 2 granted, the field holds 2 afterwards, and that is the count to map and release.
int video_request_cap_mmap_buffers(int fd, struct v4l2_requestbuffers *reqbuf, size_t count)
{
    std::memset(reqbuf, 0, sizeof *reqbuf);
    reqbuf->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    reqbuf->memory = V4L2_MEMORY_MMAP;
    reqbuf->count = static_cast<uint32_t>(count);
    std::printf(" - %-36s %d\n", "requested number of capture buffers:", static_cast<int>(reqbuf->count));
    if (::ioctl(fd, VIDIOC_REQBUFS, reqbuf) < 0) {
        report_error("Failed to request capture buffers, error %d (%s)\n");
        return -1;
    }
    std::printf(" - %-36s %d\n", "using number of capture buffers:", static_cast<int>(reqbuf->count));
    return 0;
}

// Asks the driver for the length and offset of each buffer and maps it. A count above the granted
// number fails, since VIDIOC_QUERYBUF refuses the index. *bufs is written only on success; the
// caller then owns the array and hands it to video_release_cap_mmap_buffers with the same count.
int video_prepare_cap_mmap_buffers(int fd, video_buffer_t **bufs, size_t count)
{
    // The zeroed start pointers mark entries not mapped yet, which the release relies on. A count
    // of 0 still allocates one entry, because calloc may return null for zero elements and that
    // would be taken for lack of memory.
    auto *buffers = static_cast<video_buffer_t *>(std::calloc(count == 0 ? 1 : count, sizeof(video_buffer_t)));
    if (buffers == nullptr) {
        std::fprintf(stderr, "Failed to allocate video buffers, out of memory\n");
        return -1;
    }
    for (size_t i = 0; i < count; ++i) {
        struct v4l2_buffer buf;
        std::memset(&buf, 0, sizeof buf);
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = static_cast<uint32_t>(i);
        if (::ioctl(fd, VIDIOC_QUERYBUF, &buf) < 0) {
            report_error("Failed to query video buffer status, error %d (%s)\n");
            video_release_cap_mmap_buffers(buffers, count);
            return -1;
        }
        void *start = ::mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buf.m.offset);
        if (start == MAP_FAILED) {
            report_error("Failed to mmap video buffers, error %d (%s)\n");
            // On a failure at i = 2, entries 0 and 1 are unmapped and the others skipped, their
            // start still being null.
            video_release_cap_mmap_buffers(buffers, count);
            return -1;
        }
        buffers[i].start = start;
        buffers[i].length = buf.length;
        std::printf(" - %-36s %d: %p\n", "capture buffer address:", static_cast<int>(i), start);
        std::printf(" - %-36s %d: %d bytes\n", "capture buffer size:", static_cast<int>(i),
                    static_cast<int>(buf.length));
    }
    *bufs = buffers;
    return 0;
}

void video_release_cap_mmap_buffers(video_buffer_t *bufs, size_t count)
{
    if (bufs == nullptr)
        return;
    for (size_t i = 0; i < count; ++i) {
        if (bufs[i].start != nullptr)
            ::munmap(bufs[i].start, bufs[i].length);
    }
    std::free(bufs);
}

int video_queue_cap_buffer(int fd, struct v4l2_buffer *buf)
{
    if (::ioctl(fd, VIDIOC_QBUF, buf) < 0) {
        report_error("Failed to queue capture buffer, error %d (%s)\n");
        return -1;
    }
    return 0;
}

// On success buf->index tells which buffer holds the frame. That buffer stays out of the driver's
// queue until the caller passes it to video_queue_cap_buffer again.
int video_dequeue_cap_buffer(int fd, struct v4l2_requestbuffers *reqbuf, struct v4l2_buffer *buf, int verbose)
{
    std::memset(buf, 0, sizeof *buf);
    buf->type = reqbuf->type;
    buf->memory = reqbuf->memory;
    if (::ioctl(fd, VIDIOC_DQBUF, buf) < 0) {
        report_error("Failed to read capture buffer, error %d (%s)\n");
        return -1;
    }
    if (verbose)
        std::printf("[%ld.%06ld] sequence %u, field %s\n", static_cast<long>(buf->timestamp.tv_sec),
                    static_cast<long>(buf->timestamp.tv_usec), buf->sequence, video_field_name(buf->field));
    return 0;
}

// Queues the buffers before switching the stream on, so the driver has somewhere to put the first
// frames. usr_bufs is read just for user-pointer memory, where it needs reqbuf->count entries;
// with mapped buffers it may be null.
int video_start_capturing(int fd, struct v4l2_requestbuffers *reqbuf, video_buffer_t *usr_bufs)
{
    for (uint32_t i = 0; i < reqbuf->count; ++i) {
        struct v4l2_buffer buf;
        std::memset(&buf, 0, sizeof buf);
        buf.type = reqbuf->type;
        buf.memory = reqbuf->memory;
        buf.index = i;
        if (reqbuf->memory == V4L2_MEMORY_USERPTR) {
            buf.m.userptr = reinterpret_cast<unsigned long>(usr_bufs[i].start);
            buf.length = static_cast<uint32_t>(usr_bufs[i].length);
        }
        if (video_queue_cap_buffer(fd, &buf) < 0)
            return -1;
        std::printf(" - %-36s %d\n", "capture buffer queued:", static_cast<int>(i));
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (::ioctl(fd, VIDIOC_STREAMON, &type) < 0) {
        report_error("Failed to start video stream, error %d (%s)\n");
        return -1;
    }
    std::printf(" - %-36s\n", "video stream started");
    return 0;
}

// VIDIOC_STREAMOFF also takes the buffers off the driver's queues, filled or not. A restart has to
// queue them again, as video_start_capturing does.
int video_stop_capturing(int fd)
{
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (::ioctl(fd, VIDIOC_STREAMOFF, &type) < 0) {
        report_error("Failed to stop video stream, error %d (%s)\n");
        return -1;
    }
    std::printf(" - %-36s\n", "video stream stopped");
    return 0;
}

int video_still_capture(int fd, char *buf, size_t size)
{
    std::printf("capturing one still image from video capture device ...\n");
    ::usleep(250 * 1000);
    // A short read counts as success: the number of bytes goes to the output, while the caller
    // sees just 0 or -1.
    ssize_t n = ::read(fd, buf, size);
    if (n < 0) {
        report_error("Failed to capture still image from video capture device, error %d (%s)\n");
        return -1;
    }
    std::printf(" - %-36s %d bytes\n", "received data bytes:", static_cast<int>(n));
    return 0;
}
