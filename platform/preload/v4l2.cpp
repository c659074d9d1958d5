// Stand-in for the terminal's camera: a Video4Linux2 capture and overlay
// device with the camera driver's private controls (number of video
// interfaces, selected interface, camera control output).
//
// <board>/v4l2.conf describes the camera, one setting per line; without
// the file there is no camera. The smallest description is its paths:
//
//   device /dev/video /dev/video0
//
// Everything else has the values of the terminal's camera unless a line
// says otherwise (see platform/README.md), for example:
//
//   std 0xB000                       the standard the camera detects
//   keep 0x980914                    horizontal flip stays as it is when set
//   fail VIDIOC_QUERYSTD EIO         the request fails with that error
//   fail mmap ENOMEM after=2         the first two succeed, later ones fail
//
// Every request is noted in the board log ("v4l2: ..."). Capture buffers
// are memory of the stand-in; each frame handed out is filled with the
// low byte of its sequence number.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "board_conf.h"
#include "preload.h"

namespace {

// One control of the camera as QUERYCTRL, G_CTRL and S_CTRL see it. The entries come from the
// table in Camera, changed by the "control" and "no_control" lines of the configuration.
struct Control {
    uint32_t id;
    std::string name;
    // The range includes both ends, and steps count from the minimum, not from 0. A step of 1 or
    // less leaves values within the range as they are.
    int32_t minimum, maximum, step, def;
    uint32_t flags;
    // The current value. S_CTRL writes it and G_CTRL reads it; def is only reported, or used as
    // the starting value when a "control" line names none.
    int32_t value;
};

// One entry of ENUMINPUT. Its place in Camera::inputs is the index programs use for it in S_INPUT.
struct Input {
    std::string name;
    uint32_t type;
    uint32_t caps;
};

// One "fail" line of the configuration. Camera::fails tests the entries in the order of their
// lines.
struct Failure {
    std::string request;
    int error;
    int after;     // calls that still succeed
    uint32_t id;   // control id, 0 for any
    // Counts only calls that match the request and id, and is not reset while the process runs.
    int calls = 0;
};

// One capture buffer as set up by REQBUFS. It is named by its index in Camera::buffers, both in
// requests and in Camera::queue.
struct Buffer {
    // Serves twice: as the buffer's place in the store, and as the offset a program gets from
    // QUERYBUF and must hand to mmap unchanged.
    uint32_t offset = 0;
    // A whole number of pages as REQBUFS makes it. For user memory, QBUF replaces it with the
    // length the program gives.
    uint32_t length = 0;
    // True exactly while the buffer's index is in Camera::queue, so the two must change together.
    // QBUF relies on it to keep an index from entering the queue twice.
    bool queued = false;
    // The program's own memory, taken at QBUF and written when the frame is dequeued, so it must
    // stay valid between the two.
    unsigned long userptr = 0;
};

// The driver's private controls are numbered from here. A "no_control private" line removes all
// ids from this one upwards.
constexpr uint32_t kPrivate = V4L2_CID_PRIVATE_BASE;

// The one camera of the process, shared by all its device paths and descriptors. The first members
// are its description, which the configuration may replace before the first open; requests then
// change some of them (input, crop, window, pix, control values) along with the running state
// below.
struct Camera {
    // Held for the whole of each ioctl, mmap and read and for the failure test in open, since even
    // a failed call changes the failure counters. Configuring runs without it, before the paths
    // are registered.
    std::mutex mutex;
    std::vector<std::string> paths;
    std::string driver = "mx3-camera";
    std::string card = "camera";
    std::string bus = "platform:mx3-camera.0";
    uint32_t version = 0x020620;
    uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_OVERLAY | V4L2_CAP_READWRITE | V4L2_CAP_STREAMING;
    std::vector<Input> inputs = {{"Camera", V4L2_INPUT_TYPE_CAMERA, 0}};
    uint32_t input = 0;
    // Answered by QUERYSTD and repeated in each input that ENUMINPUT describes.
    uint64_t std = V4L2_STD_PAL;
    // S_CROP moves and shrinks rectangles to fit in here; defrect is only reported, by CROPCAP.
    v4l2_rect bounds{0, 0, 720, 576};
    v4l2_rect defrect{0, 0, 720, 576};
    v4l2_rect crop{0, 0, 720, 576};
    // The overlay's place on the screen. S_FMT keeps it within screen_width by screen_height.
    v4l2_rect window{0, 0, 272, 480};
    uint32_t screen_width = 272, screen_height = 480;
    // The bytes per line and image size in here must fit the width, height and pixel format, so
    // whoever changes those calls complete_format. REQBUFS, QBUF, read and the frame filler all
    // size their work by sizeimage.
    v4l2_pix_format pix{};
    // Limits what S_FMT accepts. The starting format from the configuration is not checked against
    // it.
    uint32_t max_width = 720, max_height = 576;
    // REQBUFS grants at most this many and reports the number granted.
    uint32_t max_buffers = 32;
    // The order in each entry is id, name, minimum, maximum, step, default, flags, current value.
    // Rotate, for example, runs from 0 to 270 in steps of 90, so it can hold 0, 90, 180 and 270.
    std::vector<Control> controls = {
        {V4L2_CID_BRIGHTNESS, "Brightness", 0, 255, 1, 128, V4L2_CTRL_FLAG_SLIDER, 128},
        {V4L2_CID_CONTRAST, "Contrast", 0, 255, 1, 128, V4L2_CTRL_FLAG_SLIDER, 128},
        {V4L2_CID_SATURATION, "Saturation", 0, 255, 1, 128, V4L2_CTRL_FLAG_SLIDER, 128},
        {V4L2_CID_HUE, "Hue", -128, 127, 1, 0, V4L2_CTRL_FLAG_SLIDER, 0},
        {V4L2_CID_HFLIP, "Horizontal Flip", 0, 1, 1, 0, 0, 0},
        {V4L2_CID_VFLIP, "Vertical Flip", 0, 1, 1, 0, 0, 0},
        {V4L2_CID_ROTATE, "Rotate", 0, 270, 90, 0, 0, 0},
        {kPrivate + 4, "Interface Count", 2, 2, 1, 2, V4L2_CTRL_FLAG_READ_ONLY, 2},
        {kPrivate + 5, "Video Interface", 0, 1, 1, 0, 0, 0},
        {kPrivate + 7, "Camera Control Output", 0, 1, 1, 0, 0, 0},
    };
    // What a set request leaves alone: "input", "crop", "window", "format", or a control id
    // written in decimal.
    std::set<std::string> keep;
    std::vector<Failure> failures;

    // Running state.
    bool overlay = false;
    // While set, REQBUFS and read fail with EBUSY; while clear, DQBUF fails with EINVAL.
    bool streaming = false;
    // The memory kind of the last REQBUFS. It decides which member of a buffer counts, the offset
    // or the user pointer.
    uint32_t memory = 0;
    std::vector<Buffer> buffers;
    // Indexes into buffers, oldest first. It must be emptied whenever the buffers are replaced, or
    // DQBUF would index buffers that are gone.
    std::deque<uint32_t> queue;
    // The number of the next frame. DQBUF and read both advance it, and neither STREAMON nor
    // STREAMOFF sets it back.
    uint32_t sequence = 0;
    // Made by the first REQBUFS that asks for mmap buffers, then kept and resized by later ones.
    int store = -1;  // the buffers' memory

    // The pointer leads into the vector, so it holds only while no control is added or removed.
    // That happens in configure alone; requests may use it for as long as they hold the mutex.
    Control *control(uint32_t id)
    {
        for (auto &c : controls) {
            if (c.id == id)
                return &c;
        }
        return nullptr;
    }

    // A configured failure of this request (and control): sets errno.
    bool fails(const std::string &request, uint32_t id = 0)
    {
        // An entry without an id matches the request for any control. An entry with an id matches
        // only requests that pass one, which are QUERYCTRL, G_CTRL and S_CTRL.
        for (auto &f : failures) {
            if (f.request != request || (f.id != 0 && f.id != id))
                continue;
            // With after=2 the count becomes 1, then 2, and the third call is the first above the
            // limit; with after=0 the first call already fails. An entry not yet due lets the loop
            // go on, so a later entry for the same request may still fail the call.
            if (++f.calls > f.after) {
                errno = f.error;
                simboard::log("v4l2", "%s fails with error %d", request.c_str(), f.error);
                return true;
            }
        }
        return false;
    }
};

// Returns a reference so that the static constructor at the end can set the pointer. It is null
// when the board has no camera; the handlers may use it unchecked because their paths are
// registered only after it is set.
Camera *&camera()
{
    static Camera *c = nullptr;  // used until the process ends
    return c;
}

// ---------------------------------------------------------------- formats

struct PixelFormat {
    uint32_t code;
    uint32_t bits;   // per pixel
    bool planar;     // bytes per line count the first plane only
};

// S_FMT takes only these codes and otherwise keeps the format it has. The bits are an average over
// all planes, so 4:2:0 counts 12: 8 for luma and 4 for the two smaller chroma planes.
const PixelFormat kFormats[] = {
    {V4L2_PIX_FMT_UYVY, 16, false},   {V4L2_PIX_FMT_YUYV, 16, false},   {V4L2_PIX_FMT_RGB565, 16, false},
    {V4L2_PIX_FMT_BGR24, 24, false},  {V4L2_PIX_FMT_RGB24, 24, false},  {V4L2_PIX_FMT_RGB32, 32, false},
    {V4L2_PIX_FMT_YUV420, 12, true},  {V4L2_PIX_FMT_YUV422P, 16, true},
};

const PixelFormat *pixel_format(uint32_t code)
{
    for (const auto &f : kFormats) {
        if (f.code == code)
            return &f;
    }
    return nullptr;
}

// Derives the members that follow from width, height and pixel format. UYVY at 720x576 gives 1440
// bytes per line and 829440 in all; planar YUV420 gives 720 per line, the luma plane's, and 622080
// in all.
void complete_format(v4l2_pix_format *pix)
{
    const PixelFormat *f = pixel_format(pix->pixelformat);
    // A configured format may use a code that is not in the table; it is then counted as packed
    // with 16 bits per pixel.
    uint32_t bits = f ? f->bits : 16;
    pix->bytesperline = f && f->planar ? pix->width : pix->width * bits / 8;
    pix->sizeimage = pix->width * pix->height * bits / 8;
    pix->colorspace = V4L2_COLORSPACE_SMPTE170M;
}

// A name shorter than four letters is filled up with zero bytes, not spaces; letters after the
// fourth are dropped.
uint32_t fourcc(const std::string &s)
{
    char c[4] = {0, 0, 0, 0};
    std::memcpy(c, s.data(), std::min<size_t>(4, s.size()));
    return v4l2_fourcc(c[0], c[1], c[2], c[3]);
}

// Rounds up to whole pages, because each mmap buffer starts at its own offset in the store and
// mmap takes only page-aligned offsets. With pages of 4096 bytes, 829440 bytes are 202.5 pages and
// become 203, or 831488 bytes.
size_t page_align(size_t n)
{
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}

// Fits a rectangle into an area: first the size, then the position, as the room left for moving
// depends on the final size. In an area of 720x576 at 0,0, a request for 700,0,100x100 keeps its
// size and moves to left 620, which is 720 - 100.
v4l2_rect clamp_rect(v4l2_rect r, int32_t left, int32_t top, uint32_t width, uint32_t height)
{
    r.width = std::min(std::max<uint32_t>(r.width, 1), width);
    r.height = std::min(std::max<uint32_t>(r.height, 1), height);
    r.left = std::min(std::max(r.left, left), left + static_cast<int32_t>(width - r.width));
    r.top = std::min(std::max(r.top, top), top + static_cast<int32_t>(height - r.height));
    return r;
}

std::string rect_text(const v4l2_rect &r)
{
    char b[80];
    std::snprintf(b, sizeof b, "%d,%d,%ux%u", r.left, r.top, r.width, r.height);
    return b;
}

// Cuts the text to leave room for the closing zero and clears the rest of the field. The 16 bytes
// of a capability's driver name thus hold 15 characters. The size must be at least 1.
void copy_text(__u8 *dst, size_t size, const std::string &s)
{
    std::memset(dst, 0, size);
    std::memcpy(dst, s.data(), std::min(size - 1, s.size()));
}

// ---------------------------------------------------------------- configuration

bool rect_words(const simboard::conf::Line &l, size_t at, v4l2_rect *r)
{
    // A line with too few numbers changes nothing, so the rectangle keeps the value it had.
    if (l.size() < at + 4)
        return false;
    r->left = static_cast<int32_t>(simboard::conf::number_or(l[at], 0));
    r->top = static_cast<int32_t>(simboard::conf::number_or(l[at + 1], 0));
    r->width = static_cast<uint32_t>(simboard::conf::number_or(l[at + 2], 0));
    r->height = static_cast<uint32_t>(simboard::conf::number_or(l[at + 3], 0));
    return true;
}

// Applies the lines in their order on top of the built-in values, so a later line wins over an
// earlier one and "no_control" affects only controls present at that point. Each line must have at
// least one word. Unknown keywords are skipped, as are "input", "screen", "format", "max_size",
// "control" and "fail" lines with too few words.
void configure(Camera &c, const std::vector<simboard::conf::Line> &lines)
{
    using simboard::conf::number_or;
    c.pix.width = 720;
    c.pix.height = 576;
    c.pix.pixelformat = V4L2_PIX_FMT_UYVY;
    c.pix.field = V4L2_FIELD_INTERLACED;
    bool own_inputs = false;
    for (const auto &l : lines) {
        const std::string &k = l[0];
        // Words missing at the end of a line read as empty text, which saves the optional settings
        // a length check of their own.
        auto arg = [&](size_t i) { return i < l.size() ? l[i] : std::string(); };
        if (k == "device") {
            // One line may name several paths, and several "device" lines add up. All of them lead
            // to the same camera.
            c.paths.insert(c.paths.end(), l.begin() + 1, l.end());
        } else if (k == "driver") {
            c.driver = arg(1);
        } else if (k == "card") {
            c.card = arg(1);
        } else if (k == "bus") {
            c.bus = arg(1);
        } else if (k == "version") {
            c.version = static_cast<uint32_t>(number_or(arg(1), c.version));
        } else if (k == "caps") {
            c.caps = static_cast<uint32_t>(number_or(arg(1), c.caps));
        } else if (k == "input" && l.size() >= 4) {
            // The first "input" line drops the built-in input and later ones add to the list, so
            // the configured inputs are numbered from 0 in the order of their lines.
            if (!own_inputs)
                c.inputs.clear();
            own_inputs = true;
            c.inputs.push_back({l[1], static_cast<uint32_t>(number_or(l[2], 2)), static_cast<uint32_t>(number_or(l[3], 0))});
        } else if (k == "std") {
            c.std = static_cast<uint64_t>(number_or(arg(1), 0));
        } else if (k == "bounds") {
            rect_words(l, 1, &c.bounds);
        } else if (k == "defrect") {
            rect_words(l, 1, &c.defrect);
        } else if (k == "crop") {
            rect_words(l, 1, &c.crop);
        } else if (k == "window") {
            rect_words(l, 1, &c.window);
        } else if (k == "screen" && l.size() >= 3) {
            c.screen_width = static_cast<uint32_t>(number_or(l[1], 272));
            c.screen_height = static_cast<uint32_t>(number_or(l[2], 480));
        } else if (k == "format" && l.size() >= 5) {
            c.pix.width = static_cast<uint32_t>(number_or(l[1], 720));
            c.pix.height = static_cast<uint32_t>(number_or(l[2], 576));
            c.pix.pixelformat = fourcc(l[3]);
            c.pix.field = static_cast<uint32_t>(number_or(l[4], V4L2_FIELD_INTERLACED));
        } else if (k == "max_size" && l.size() >= 3) {
            c.max_width = static_cast<uint32_t>(number_or(l[1], 720));
            c.max_height = static_cast<uint32_t>(number_or(l[2], 576));
        } else if (k == "max_buffers") {
            c.max_buffers = static_cast<uint32_t>(number_or(arg(1), 32));
        } else if (k == "control" && l.size() >= 7) {
            // The words are id, name, minimum, maximum, step and default, then optionally the
            // current value and the flags. To give flags, a line must therefore also give a value.
            Control n{static_cast<uint32_t>(number_or(l[1], 0)), l[2],
                      static_cast<int32_t>(number_or(l[3], 0)), static_cast<int32_t>(number_or(l[4], 0)),
                      static_cast<int32_t>(number_or(l[5], 1)), static_cast<int32_t>(number_or(l[6], 0)),
                      static_cast<uint32_t>(number_or(arg(8), 0)), 0};
            n.value = static_cast<int32_t>(number_or(arg(7), n.def));
            // A known id is replaced in place, so that lookups, which stop at the first match,
            // cannot find the old entry.
            if (Control *old = c.control(n.id))
                *old = n;
            else
                c.controls.push_back(n);
        } else if (k == "no_control") {
            auto &v = c.controls;
            const std::string what = arg(1);
            // Ids are compared in 64 bits, so the -1 used for a word that is no number matches no
            // control.
            long long id = number_or(what, -1);
            v.erase(std::remove_if(v.begin(), v.end(),
                                   [&](const Control &x) {
                                       return what == "all" || (what == "private" && x.id >= kPrivate) ||
                                              static_cast<long long>(x.id) == id;
                                   }),
                    v.end());
        } else if (k == "keep") {
            long long id;
            // A control id is stored in decimal however the line writes it, because S_CTRL looks
            // it up that way: "keep 0x980914" is stored as "9963796". Other words, such as "crop",
            // are stored as they are.
            c.keep.insert(simboard::conf::number(arg(1), &id) ? std::to_string(id) : arg(1));
        } else if (k == "fail" && l.size() >= 2) {
            // Without further words the request fails with EIO from its first call on. The words
            // after the request may come in any order; whatever is neither after= nor id= is taken
            // as the error's name.
            Failure f{l[1], EIO, 0, 0};
            for (size_t i = 2; i < l.size(); ++i) {
                if (l[i].rfind("after=", 0) == 0)
                    f.after = static_cast<int>(number_or(l[i].substr(6), 0));
                else if (l[i].rfind("id=", 0) == 0)
                    f.id = static_cast<uint32_t>(number_or(l[i].substr(3), 0));
                else
                    f.error = simboard::conf::error_number(l[i], EIO);
            }
            c.failures.push_back(f);
        }
    }
    // Comes after all lines, as a "format" line may have changed the width, height or pixel format
    // that the sizes are derived from.
    complete_format(&c.pix);
}

// Tells whether a set request is to succeed without effect. With "keep crop", S_CROP returns 0 but
// G_CROP still gives the old rectangle, so a program learns of it only by reading the value back.
bool kept(const Camera &c, const std::string &what) { return c.keep.count(what) != 0; }

// ---------------------------------------------------------------- requests

const struct {
    unsigned long code;
    const char *name;
} kRequests[] = {
    {VIDIOC_QUERYCAP, "VIDIOC_QUERYCAP"},   {VIDIOC_QUERYSTD, "VIDIOC_QUERYSTD"},
    {VIDIOC_ENUMINPUT, "VIDIOC_ENUMINPUT"}, {VIDIOC_G_INPUT, "VIDIOC_G_INPUT"},
    {VIDIOC_S_INPUT, "VIDIOC_S_INPUT"},     {VIDIOC_CROPCAP, "VIDIOC_CROPCAP"},
    {VIDIOC_G_CROP, "VIDIOC_G_CROP"},       {VIDIOC_S_CROP, "VIDIOC_S_CROP"},
    {VIDIOC_QUERYCTRL, "VIDIOC_QUERYCTRL"}, {VIDIOC_G_CTRL, "VIDIOC_G_CTRL"},
    {VIDIOC_S_CTRL, "VIDIOC_S_CTRL"},       {VIDIOC_G_FMT, "VIDIOC_G_FMT"},
    {VIDIOC_S_FMT, "VIDIOC_S_FMT"},         {VIDIOC_OVERLAY, "VIDIOC_OVERLAY"},
    {VIDIOC_REQBUFS, "VIDIOC_REQBUFS"},     {VIDIOC_QUERYBUF, "VIDIOC_QUERYBUF"},
    {VIDIOC_QBUF, "VIDIOC_QBUF"},           {VIDIOC_DQBUF, "VIDIOC_DQBUF"},
    {VIDIOC_STREAMON, "VIDIOC_STREAMON"},   {VIDIOC_STREAMOFF, "VIDIOC_STREAMOFF"},
};

const char *request_name(unsigned long code)
{
    for (const auto &r : kRequests) {
        if (r.code == code)
            return r.name;
    }
    return nullptr;
}

// The device behind each descriptor of the camera. It holds only the path it was opened by, for
// the log; everything else is in the shared Camera, so two descriptors see each other's changes.
class VideoDevice : public simboard::Device {
public:
    explicit VideoDevice(std::string path) : path_(std::move(path)) {}

    int ioctl(int, unsigned long request, void *arg) override
    {
        Camera &c = *camera();
        std::lock_guard<std::mutex> lock(c.mutex);
        const char *name = request_name(request);
        if (name == nullptr) {
            note("unknown request 0x%lX", request);
            errno = ENOTTY;
            return -1;
        }
        return handle(c, request, name, arg);
    }

    // Maps one buffer, or its beginning, from the store rather than from the descriptor, which is
    // an eventfd and has no memory to map. The offset must be the exact start of a buffer, and the
    // length may not go past its end.
    void *mmap(void *addr, size_t len, int prot, int flags, int, off64_t off) override
    {
        Camera &c = *camera();
        std::lock_guard<std::mutex> lock(c.mutex);
        note("mmap %zu bytes at %lld", len, static_cast<long long>(off));
        if (c.fails("mmap"))
            return MAP_FAILED;
        for (const auto &b : c.buffers) {
            if (c.memory == V4L2_MEMORY_MMAP && off == static_cast<off64_t>(b.offset) && len > 0 && len <= b.length)
                return simboard::real::mmap(addr, len, prot, flags, c.store, off);
        }
        errno = EINVAL;
        return MAP_FAILED;
    }

    // A still image: one frame read without streaming.
    ssize_t read(int, void *buf, size_t n) override
    {
        Camera &c = *camera();
        std::lock_guard<std::mutex> lock(c.mutex);
        note("read %zu bytes", n);
        if (c.fails("read"))
            return -1;
        if (!(c.caps & V4L2_CAP_READWRITE)) {
            errno = EINVAL;
            return -1;
        }
        if (c.streaming) {
            errno = EBUSY;
            return -1;
        }
        // Gives at most one image; a smaller request gets just the first n bytes. The next read
        // starts a new frame with the next number, so an image cannot be fetched in pieces.
        size_t k = std::min<size_t>(n, c.pix.sizeimage);
        std::memset(buf, static_cast<int>(c.sequence++ & 0xFF), k);
        return static_cast<ssize_t>(k);
    }

    // Overridden because the default would pass the bytes on to the eventfd behind the descriptor.
    ssize_t write(int, const void *, size_t) override
    {
        errno = EINVAL;
        return -1;
    }

    // Ends the descriptor only. Buffers, streaming and settings belong to the Camera and are still
    // there at the next open.
    int close(int fd) override
    {
        note("close");
        return simboard::real::close(fd);
    }

private:
    // Logs one line with the device path in front; text beyond 511 characters is cut. The format
    // attribute counts the hidden object argument, so the format is its argument 2.
    void note(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[512];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        simboard::log("v4l2", "%s %s", path_.c_str(), text);
    }

    static int invalid()
    {
        errno = EINVAL;
        return -1;
    }

    // Answers one known request with 0, or -1 and errno; the caller holds the camera's mutex. A
    // configured failure is tested before the arguments are checked, so a call with bad arguments
    // counts towards "after=" too. State is changed only after the checks, so a refused request
    // leaves the settings as they were.
    int handle(Camera &c, unsigned long request, const char *name, void *arg)
    {
        switch (request) {
        case VIDIOC_QUERYCAP: {
            note("%s", name);
            if (c.fails(name))
                return -1;
            auto *cap = static_cast<v4l2_capability *>(arg);
            std::memset(cap, 0, sizeof *cap);
            copy_text(cap->driver, sizeof cap->driver, c.driver);
            copy_text(cap->card, sizeof cap->card, c.card);
            copy_text(cap->bus_info, sizeof cap->bus_info, c.bus);
            cap->version = c.version;
            cap->capabilities = c.caps;
            return 0;
        }
        case VIDIOC_QUERYSTD: {
            note("%s", name);
            if (c.fails(name))
                return -1;
            *static_cast<v4l2_std_id *>(arg) = c.std;
            return 0;
        }
        case VIDIOC_ENUMINPUT: {
            auto *in = static_cast<v4l2_input *>(arg);
            note("%s %u", name, in->index);
            if (c.fails(name))
                return -1;
            if (in->index >= c.inputs.size())
                return invalid();
            // Saved first, because clearing the structure wipes the index the program passed in.
            uint32_t index = in->index;
            const Input &i = c.inputs[index];
            std::memset(in, 0, sizeof *in);
            in->index = index;
            copy_text(in->name, sizeof in->name, i.name);
            in->type = i.type;
            in->capabilities = i.caps;
            in->std = c.std;
            return 0;
        }
        case VIDIOC_G_INPUT:
            note("%s", name);
            if (c.fails(name))
                return -1;
            *static_cast<int *>(arg) = static_cast<int>(c.input);
            return 0;
        case VIDIOC_S_INPUT: {
            int want = *static_cast<int *>(arg);
            note("%s %d", name, want);
            if (c.fails(name))
                return -1;
            // The sign is tested before the conversion to an unsigned type, which would turn -1
            // into a huge index.
            if (want < 0 || static_cast<size_t>(want) >= c.inputs.size())
                return invalid();
            if (!kept(c, "input"))
                c.input = static_cast<uint32_t>(want);
            return 0;
        }
        case VIDIOC_CROPCAP: {
            auto *cc = static_cast<v4l2_cropcap *>(arg);
            note("%s type %u", name, cc->type);
            if (c.fails(name))
                return -1;
            if (cc->type != V4L2_BUF_TYPE_VIDEO_CAPTURE && cc->type != V4L2_BUF_TYPE_VIDEO_OVERLAY)
                return invalid();
            cc->bounds = c.bounds;
            cc->defrect = c.defrect;
            cc->pixelaspect = {1, 1};
            return 0;
        }
        case VIDIOC_G_CROP: {
            auto *cr = static_cast<v4l2_crop *>(arg);
            note("%s type %u", name, cr->type);
            if (c.fails(name))
                return -1;
            if (cr->type != V4L2_BUF_TYPE_VIDEO_CAPTURE && cr->type != V4L2_BUF_TYPE_VIDEO_OVERLAY)
                return invalid();
            cr->c = c.crop;
            return 0;
        }
        case VIDIOC_S_CROP: {
            auto *cr = static_cast<v4l2_crop *>(arg);
            note("%s type %u %s", name, cr->type, rect_text(cr->c).c_str());
            if (c.fails(name))
                return -1;
            if (cr->type != V4L2_BUF_TYPE_VIDEO_CAPTURE && cr->type != V4L2_BUF_TYPE_VIDEO_OVERLAY)
                return invalid();
            if (!kept(c, "crop"))
                c.crop = clamp_rect(cr->c, c.bounds.left, c.bounds.top, c.bounds.width, c.bounds.height);
            return 0;
        }
        case VIDIOC_QUERYCTRL: {
            auto *q = static_cast<v4l2_queryctrl *>(arg);
            uint32_t id = q->id;
            // Nothing is noted until the control is found, so a program that probes a range of ids
            // leaves such lines only for controls that exist. Ids are compared whole: one with
            // V4L2_CTRL_FLAG_NEXT_CTRL added is looked up as it stands.
            if (c.fails(name, id))
                return -1;
            const Control *ctl = c.control(id);
            if (ctl == nullptr)
                return invalid();
            note("%s 0x%X", name, id);
            std::memset(q, 0, sizeof *q);
            q->id = id;
            // The type is not stored but follows from the range: 0 to 1 is a switch, anything else
            // a number. Horizontal Flip is thus boolean, while Interface Count, from 2 to 2, is an
            // integer.
            q->type = ctl->minimum == 0 && ctl->maximum == 1 ? V4L2_CTRL_TYPE_BOOLEAN : V4L2_CTRL_TYPE_INTEGER;
            copy_text(q->name, sizeof q->name, ctl->name);
            q->minimum = ctl->minimum;
            q->maximum = ctl->maximum;
            q->step = ctl->step;
            q->default_value = ctl->def;
            q->flags = ctl->flags;
            return 0;
        }
        case VIDIOC_G_CTRL: {
            auto *v = static_cast<v4l2_control *>(arg);
            note("%s 0x%X", name, v->id);
            if (c.fails(name, v->id))
                return -1;
            Control *ctl = c.control(v->id);
            if (ctl == nullptr)
                return invalid();
            v->value = ctl->value;
            return 0;
        }
        case VIDIOC_S_CTRL: {
            auto *v = static_cast<v4l2_control *>(arg);
            if (c.fails(name, v->id)) {
                note("%s 0x%X=%d", name, v->id, v->value);
                return -1;
            }
            Control *ctl = c.control(v->id);
            if (ctl == nullptr) {
                note("%s 0x%X=%d", name, v->id, v->value);
                return invalid();
            }
            if (ctl->flags & V4L2_CTRL_FLAG_READ_ONLY) {
                note("%s 0x%X=%d", name, v->id, v->value);
                errno = EACCES;
                return -1;
            }
            if (!kept(c, std::to_string(v->id))) {
                // Out-of-range values are moved into the range and onto a step.
                int64_t x = std::min<int64_t>(std::max<int64_t>(v->value, ctl->minimum), ctl->maximum);
                // Rounds down to a step counted from the minimum. For Rotate, 100 becomes 90 and
                // 269 becomes 180, while 300 has already been cut to 270 and stays there. The
                // 64-bit type keeps the subtraction from overflowing with a wide range.
                if (ctl->step > 1)
                    x = ctl->minimum + (x - ctl->minimum) / ctl->step * ctl->step;
                ctl->value = static_cast<int32_t>(x);
            }
            note("%s 0x%X=%d -> %d", name, v->id, v->value, ctl->value);
            return 0;
        }
        case VIDIOC_G_FMT: {
            auto *f = static_cast<v4l2_format *>(arg);
            note("%s type %u", name, f->type);
            if (c.fails(name))
                return -1;
            if (f->type == V4L2_BUF_TYPE_VIDEO_CAPTURE) {
                f->fmt.pix = c.pix;
                return 0;
            }
            if (f->type == V4L2_BUF_TYPE_VIDEO_OVERLAY) {
                std::memset(&f->fmt.win, 0, sizeof f->fmt.win);
                f->fmt.win.w = c.window;
                f->fmt.win.field = V4L2_FIELD_NONE;
                return 0;
            }
            return invalid();
        }
        case VIDIOC_S_FMT: {
            auto *f = static_cast<v4l2_format *>(arg);
            if (f->type == V4L2_BUF_TYPE_VIDEO_OVERLAY) {
                note("%s overlay window %s", name, rect_text(f->fmt.win.w).c_str());
                if (c.fails(name))
                    return -1;
                // The window may not leave the screen. On the built-in 272x480 screen, a window of
                // full width asked for at left 200 ends up at left 0.
                if (!kept(c, "window"))
                    c.window = clamp_rect(f->fmt.win.w, 0, 0, c.screen_width, c.screen_height);
                // The program gets back the window now in force, which may differ from the one it
                // asked for.
                f->fmt.win.w = c.window;
                f->fmt.win.field = V4L2_FIELD_NONE;
                return 0;
            }
            if (f->type == V4L2_BUF_TYPE_VIDEO_CAPTURE) {
                v4l2_pix_format &p = f->fmt.pix;
                note("%s capture %ux%u %.4s field %u", name, p.width, p.height,
                     reinterpret_cast<const char *>(&p.pixelformat), p.field);
                if (c.fails(name))
                    return -1;
                // The buffers were sized for the current image, so the format is fixed while there
                // are any. REQBUFS with a count of 0 releases them.
                if (!c.buffers.empty()) {
                    errno = EBUSY;
                    return -1;
                }
                if (!kept(c, "format")) {
                    // Starts from the current format, so that an unknown pixel format or field
                    // order keeps the old value instead of failing the request.
                    v4l2_pix_format n = c.pix;
                    n.width = std::min(std::max<uint32_t>(p.width, 1), c.max_width);
                    n.height = std::min(std::max<uint32_t>(p.height, 1), c.max_height);
                    if (pixel_format(p.pixelformat) != nullptr)
                        n.pixelformat = p.pixelformat;
                    if (p.field == V4L2_FIELD_ANY)
                        n.field = V4L2_FIELD_INTERLACED;
                    else if (p.field <= V4L2_FIELD_INTERLACED_BT)
                        n.field = p.field;
                    // Must follow the changes to size and pixel format, from which it computes the
                    // line and image sizes.
                    complete_format(&n);
                    c.pix = n;
                }
                p = c.pix;
                return 0;
            }
            note("%s type %u", name, f->type);
            return invalid();
        }
        case VIDIOC_OVERLAY: {
            int on = *static_cast<int *>(arg);
            note("%s %d", name, on);
            if (c.fails(name))
                return -1;
            if (!(c.caps & V4L2_CAP_VIDEO_OVERLAY))
                return invalid();
            c.overlay = on != 0;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto *r = static_cast<v4l2_requestbuffers *>(arg);
            note("%s %u memory %u", name, r->count, r->memory);
            if (c.fails(name))
                return -1;
            if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE ||
                (r->memory != V4L2_MEMORY_MMAP && r->memory != V4L2_MEMORY_USERPTR))
                return invalid();
            // The buffers cannot be replaced in mid-stream; STREAMOFF has to come first.
            if (c.streaming) {
                errno = EBUSY;
                return -1;
            }
            return request_buffers(c, r);
        }
        case VIDIOC_QUERYBUF: {
            auto *b = static_cast<v4l2_buffer *>(arg);
            note("%s %u", name, b->index);
            if (c.fails(name))
                return -1;
            if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->index >= c.buffers.size())
                return invalid();
            describe(c, b->index, b);
            return 0;
        }
        case VIDIOC_QBUF: {
            auto *b = static_cast<v4l2_buffer *>(arg);
            note("%s %u", name, b->index);
            if (c.fails(name))
                return -1;
            // The index is checked against the present buffers, so QBUF fails before any REQBUFS
            // and after one with a count of 0. The memory kind must be that of the last REQBUFS.
            if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->index >= c.buffers.size() || b->memory != c.memory)
                return invalid();
            Buffer &buf = c.buffers[b->index];
            if (buf.queued)
                return invalid();
            if (c.memory == V4L2_MEMORY_USERPTR) {
                // The program's memory must hold a whole image, since DQBUF later writes sizeimage
                // bytes into it.
                if (b->m.userptr == 0 || b->length < c.pix.sizeimage)
                    return invalid();
                buf.userptr = b->m.userptr;
                buf.length = b->length;
            }
            buf.queued = true;
            c.queue.push_back(b->index);
            // Called after the buffer is queued, so that the flags returned to the program say so.
            describe(c, b->index, b);
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto *b = static_cast<v4l2_buffer *>(arg);
            if (c.fails(name)) {
                note("%s", name);
                return -1;
            }
            if (!c.streaming || b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) {
                note("%s", name);
                return invalid();
            }
            if (c.queue.empty()) {
                // Frames never wait here: nothing queued is nothing to take.
                note("%s: no buffer queued", name);
                errno = EAGAIN;
                return -1;
            }
            // Buffers come back in the order they were queued. The frame is made only now, so its
            // content depends on when it is dequeued, not on when the buffer was queued.
            uint32_t index = c.queue.front();
            c.queue.pop_front();
            Buffer &buf = c.buffers[index];
            buf.queued = false;
            // Must come before the sequence number is advanced below: the fill value is taken from
            // the same number the program gets in b->sequence.
            fill_frame(c, buf);
            // Clears the whole structure, so the frame's own details have to be filled in after
            // it.
            describe(c, index, b);
            b->bytesused = c.pix.sizeimage;
            b->field = c.pix.field;
            b->sequence = c.sequence++;
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            b->timestamp.tv_sec = now.tv_sec;
            b->timestamp.tv_usec = now.tv_nsec / 1000;
            note("%s %u sequence %u", name, index, b->sequence);
            return 0;
        }
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF: {
            int type = *static_cast<int *>(arg);
            note("%s", name);
            if (c.fails(name))
                return -1;
            if (type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
                return invalid();
            if (request == VIDIOC_STREAMON) {
                // Streaming needs buffers but not queued ones; the program may queue them before
                // or after this.
                if (c.buffers.empty())
                    return invalid();
                c.streaming = true;
            } else {
                c.streaming = false;
                // Stopping takes all buffers out of the queue without filling them. The program
                // has to queue them again before the next DQBUF can succeed.
                for (auto &b : c.buffers)
                    b.queued = false;
                c.queue.clear();
            }
            return 0;
        }
        }
        return invalid();
    }

    // Replaces all buffers by r->count new ones, or fewer if the limit is lower, and returns the
    // number made. A count of 0 just releases the old ones. The caller has made sure that the
    // camera is not streaming.
    int request_buffers(Camera &c, v4l2_requestbuffers *r)
    {
        uint32_t count = std::min(r->count, c.max_buffers);
        uint32_t length = static_cast<uint32_t>(page_align(c.pix.sizeimage));
        // The old buffers go before the store is resized, so a failure there leaves the camera
        // with none.
        c.buffers.clear();
        c.queue.clear();
        c.memory = r->memory;
        if (count > 0 && r->memory == V4L2_MEMORY_MMAP) {
            if (c.store < 0)
                c.store = memfd_create("v4l2-buffers", MFD_CLOEXEC);
            if (c.store < 0 || ftruncate(c.store, static_cast<off_t>(count) * length) < 0)
                return -1;
        }
        for (uint32_t i = 0; i < count; ++i) {
            Buffer b;
            // The buffers lie one after another in the store. With a length of 831488 bytes,
            // buffer 2 starts at 1662976.
            b.offset = i * length;
            b.length = length;
            c.buffers.push_back(b);
        }
        r->count = count;
        return 0;
    }

    // Writes the buffer's state over the program's structure, clearing it first. The index is
    // passed by value, so a caller may hand in b->index of the same structure.
    static void describe(const Camera &c, uint32_t index, v4l2_buffer *b)
    {
        const Buffer &buf = c.buffers[index];
        std::memset(b, 0, sizeof *b);
        b->index = index;
        b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b->memory = c.memory;
        b->length = buf.length;
        b->field = c.pix.field;
        b->flags = buf.queued ? V4L2_BUF_FLAG_QUEUED : 0;
        if (c.memory == V4L2_MEMORY_MMAP)
            b->m.offset = buf.offset;
        else
            b->m.userptr = buf.userptr;
    }

    // Fills the buffer with one repeated byte, so a program can tell frames apart: frame 257
    // consists of bytes of value 1.
    static void fill_frame(const Camera &c, const Buffer &b)
    {
        const int value = static_cast<int>(c.sequence & 0xFF);
        size_t n = std::min<size_t>(c.pix.sizeimage, b.length);
        if (c.memory == V4L2_MEMORY_USERPTR) {
            // The pointer belongs to the program's own address space, where this library runs too,
            // so the frame is written straight through it.
            std::memset(reinterpret_cast<void *>(b.userptr), value, n);
            return;
        }
        std::vector<unsigned char> frame(n, static_cast<unsigned char>(value));
        (void)!simboard::real::pwrite(c.store, frame.data(), frame.size(), b.offset);
    }

    std::string path_;
};

// Opens any of the configured paths. It does not answer kPass, so an open of these paths never
// falls through to a file of the board.
int open_video(const char *path, int flags, mode_t)
{
    Camera &c = *camera();
    {
        // The lock covers only the failure test, which changes the counters. Making the descriptor
        // and attaching the device touch nothing of the camera.
        std::lock_guard<std::mutex> lock(c.mutex);
        simboard::log("v4l2", "open %s", path);
        if (c.fails("open"))
            return -1;
    }
    // The descriptor is always ready: frames never keep a caller waiting.
    int fd = eventfd(1, EFD_CLOEXEC | ((flags & O_NONBLOCK) ? EFD_NONBLOCK : 0));
    if (fd < 0)
        return -1;
    // The eventfd was made with close-on-exec set; it is cleared here unless the program asked for
    // it, as a plain open would leave it off.
    if (!(flags & O_CLOEXEC))
        fcntl(fd, F_SETFD, 0);
    simboard::attach(fd, std::make_shared<VideoDevice>(path));
    return fd;
}

// Runs when the library is loaded. Without any configuration lines no path is registered, so
// opening a video device goes to the C library.
struct Register {
    Register()
    {
        auto lines = simboard::conf::read("v4l2.conf");
        if (lines.empty())
            return;
        // Set and configured before the first path is registered, as open_video uses the camera
        // without testing for null.
        camera() = new Camera;
        configure(*camera(), lines);
        for (const auto &p : camera()->paths)
            simboard::register_path(p.c_str(), open_video);
    }
} register_v4l2;

}  // namespace
