// Framebuffer access and test patterns.
#include "fb.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The format must take an int and then a string. errno is saved before printing, which may change
// it, and put back so that the caller can still examine it.
void report_error(const char *format)
{
    int err = errno;
    std::fprintf(stderr, format, err, std::strerror(err));
    errno = err;
}

const char *enabled_text(int enable) { return enable ? "enabled" : "disabled"; }

// An 8-bit channel value placed in a pixel field: its top `length` bits
// (a field wider than 8 bits gets the value scaled up) at the field's offset.
uint32_t place_channel(const struct fb_bitfield &field, uint32_t value8)
{
    // The cap keeps the left shift below at 24 or less, so the widened value still fits 64 bits
    // after the offset shift.
    uint32_t length = std::min<uint32_t>(field.length, 32);
    // A zero length means the layout lacks this channel, as with transparency on many 16-bit
    // screens; it then adds no bits to the pixel.
    if (length == 0 || field.offset >= 32)
        return 0;
    // For a 5-bit field at offset 11, 0xFF becomes 0x1F and lands as 0xF800; a 10-bit field would
    // get 0x3FC before the offset.
    uint64_t bits = length <= 8 ? (value8 >> (8 - length)) : (static_cast<uint64_t>(value8) << (length - 8));
    return static_cast<uint32_t>((bits << field.offset) & 0xFFFFFFFFU);
}

// A channel value cut to the field's length (low bits) at the field's offset.
uint32_t mask_channel(const struct fb_bitfield &field, uint32_t value)
{
    if (field.length == 0 || field.offset >= 32)
        return 0;
    // Lengths of 32 and more take the full mask directly, since shifting a 64-bit one by 64 or
    // more is undefined.
    uint64_t mask = field.length >= 32 ? 0xFFFFFFFFULL : ((1ULL << field.length) - 1);
    return static_cast<uint32_t>(((value & mask) << field.offset) & 0xFFFFFFFFU);
}

// One pixel by the screen's layout, stored least significant byte first;
// nothing at a depth other than 16, 24 or 32 bits, nor outside the screen.
void draw_pixel(char *fbp, const struct fb_var_screeninfo *var, uint32_t x, uint32_t y, uint32_t color,
                uint8_t alpha)
{
    // Coordinates are unsigned, so a caller's 0 - 1 wraps to a huge number and is rejected here
    // too.
    if (x >= var->xres || y >= var->yres)
        return;
    size_t bytes;
    switch (var->bits_per_pixel) {
    case 16: bytes = 2; break;
    case 24: bytes = 3; break;
    case 32: bytes = 4; break;
    default: return;
    }
    // The colour comes in as 0xRRGGBB; placing each channel by its own field serves both RGB and
    // BGR screens.
    uint32_t pixel = place_channel(var->blue, color & 0xFF) | place_channel(var->green, (color >> 8) & 0xFF) |
                     place_channel(var->red, (color >> 16) & 0xFF) | place_channel(var->transp, alpha);
    // Rows are taken to follow one another without padding, in line with the size computed in
    // fb_mmap. At 800 pixels a row and 2 bytes each, pixel (2, 1) starts at byte 1604.
    char *p = fbp + (static_cast<size_t>(x) + static_cast<size_t>(y) * var->xres) * bytes;
    for (size_t i = 0; i < bytes; ++i)
        p[i] = static_cast<char>((pixel >> (8 * i)) & 0xFF);
}

}  // namespace

// The caller owns the returned descriptor and gives it back through fb_close. On failure errno
// still holds the reason after the message.
int fb_open(const char *device)
{
    std::printf(" - %-36s %s\n", "using frame buffer output device:", device);
    int fd = ::open(device, O_RDWR);
    if (fd < 0) {
        int err = errno;
        std::fprintf(stderr, "Failed to open frame buffer %s, error %d (%s)\n", device, err, std::strerror(err));
        errno = err;
        return -1;
    }
    return fd;
}

int fb_close(int fd) { return ::close(fd); }

// Fills the description that the mapping and drawing functions rely on for size, depth and channel
// layout, so it has to succeed before they are called.
int fb_get_var_screeninfo(int fd, struct fb_var_screeninfo *var)
{
    if (::ioctl(fd, FBIOGET_VSCREENINFO, var) < 0) {
        report_error("Failed to read frame buffer configuration, error %d (%s)\n");
        return -1;
    }
    auto i = [](uint32_t v) { return static_cast<int>(v); };
    std::printf(" - %-36s %dx%d px\n", "physical screen resolution:", i(var->xres), i(var->yres));
    std::printf(" - %-36s %dx%d px\n", "virtual screen resolution:", i(var->xres_virtual), i(var->yres_virtual));
    std::printf(" - %-36s %dx%d px\n", "virtual offset/panning:", i(var->xoffset), i(var->yoffset));
    std::printf(" - %-36s %d bpp\n", "using color depth:", i(var->bits_per_pixel));
    std::printf(" - %-36s %d\n", "gray scale levels:", i(var->grayscale));
    std::printf(" - %-36s %d\n", "pixel format:", i(var->nonstd));
    std::printf(" - %-36s %dx%d mm\n", "display dimensions:", i(var->width), i(var->height));
    return 0;
}

int fb_get_global_alpha(int fd)
{
    struct mx3fb_gbl_alpha a;
    std::memset(&a, 0, sizeof a);
    if (::ioctl(fd, MX3FB_GET_GBL_ALPHA, &a) < 0) {
        report_error("Failed to read actual global alpha setting, error %d (%s)\n");
        return -1;
    }
    std::printf(" - %-36s %s: 0x%02X\n", "actual global alpha setting:", enabled_text(a.enable), a.alpha);
    return 0;
}

// Sets the value, then reads it back into the same structure, so the last line printed shows what
// the driver reports and not the request. A failed read-back also gives -1, although the set
// request had succeeded by then.
int fb_set_global_alpha(int fd, int enable, uint8_t value)
{
    struct mx3fb_gbl_alpha a;
    std::memset(&a, 0, sizeof a);
    a.enable = enable;
    a.alpha = value;
    std::printf(" - %-36s %s: 0x%02X\n", "requested global alpha setting:", enabled_text(a.enable), a.alpha);
    if (::ioctl(fd, MX3FB_SET_GBL_ALPHA, &a) < 0) {
        report_error("Failed to set global alpha setting, error %d (%s)\n");
        return -1;
    }
    if (::ioctl(fd, MX3FB_GET_GBL_ALPHA, &a) < 0) {
        report_error("Failed to read back new global alpha setting, error %d (%s)\n");
        return -1;
    }
    std::printf(" - %-36s %s: 0x%02X\n", "using global alpha setting:", enabled_text(a.enable), a.alpha);
    return 0;
}

int fb_get_color_key(int fd)
{
    struct mx3fb_color_key k;
    std::memset(&k, 0, sizeof k);
    if (::ioctl(fd, MX3FB_GET_CLR_KEY, &k) < 0) {
        report_error("Failed to read actual color key setting, error %d (%s)\n");
        return -1;
    }
    std::printf(" - %-36s %s: 0x%06X\n", "actual color key setting:", enabled_text(k.enable), k.color_key);
    return 0;
}

int fb_set_color_key(int fd, int enable)
{
    struct mx3fb_color_key k;
    std::memset(&k, 0, sizeof k);
    k.enable = enable;
    // The key colour is fixed and the caller only switches it on or off. The stripes of
    // draw_color_key_jalousie use the same constant, so the two must stay in step.
    k.color_key = FB_COLOR_KEY;
    std::printf(" - %-36s %s: 0x%06X\n", "requested color key setting:", enabled_text(k.enable), k.color_key);
    if (::ioctl(fd, MX3FB_SET_CLR_KEY, &k) < 0) {
        report_error("Failed to set color key setting, error %d (%s)\n");
        return -1;
    }
    if (::ioctl(fd, MX3FB_GET_CLR_KEY, &k) < 0) {
        report_error("Failed to read back new color key setting, error %d (%s)\n");
        return -1;
    }
    std::printf(" - %-36s %s: 0x%06X\n", "using color key setting:", enabled_text(k.enable), k.color_key);
    return 0;
}

// Maps one visible screen: 800x480 at 16 bits gives 480 * 1600 = 768000 bytes. The size is stored
// even when mapping fails, and failure is reported as MAP_FAILED, not as a null pointer.
char *fb_mmap(int fd, struct fb_var_screeninfo *var, size_t *size)
{
    *size = static_cast<size_t>(var->yres) * (static_cast<size_t>(var->xres) * var->bits_per_pixel / 8);
    void *p = ::mmap(nullptr, *size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        report_error("Failed to map frame buffer memory, error %d (%s)\n");
        return static_cast<char *>(MAP_FAILED);
    }
    // The mapping is shared, so this clears the frame buffer itself and not a private copy.
    std::memset(p, 0, *size);
    return static_cast<char *>(p);
}

// The size must be the one fb_mmap stored, or part of the mapping would remain.
void fb_munmap(char *fbp, size_t size) { ::munmap(fbp, size); }

void fb_clear_screen(char *fbp, size_t size) { std::memset(fbp, 0, size); }

// Draws a vertical ramp from black in the top row to white in the bottom row. With 480 rows, row
// 240 gets 240 * 256 / 479 = 128.
void draw_gray_color_gauge(char *fbp, const struct fb_var_screeninfo *var)
{
    for (uint32_t y = 0; y < var->yres; ++y) {
        // A screen of a single row has nothing to ramp over: it stays black.
        uint64_t level = var->yres > 1 ? static_cast<uint64_t>(y) * 256 / (var->yres - 1) : 0;
        // The last row computes to 256, which would spill into the next channel without this
        // limit.
        uint32_t grey = static_cast<uint32_t>(std::min<uint64_t>(level, 255));
        uint32_t color = (grey << 16) | (grey << 8) | grey;
        for (uint32_t x = 0; x < var->xres; ++x)
            draw_pixel(fbp, var, x, y, color, 255);
    }
}

void draw_color_key_jalousie(char *fbp, const struct fb_var_screeninfo *var)
{
    for (uint32_t y = 0; y < var->yres; ++y) {
        // Bit 2 of the row number flips every four rows: rows 0 to 3 get the key colour, 4 to 7
        // black, and so on.
        uint32_t color = (y & 4) ? 0 : FB_COLOR_KEY;
        for (uint32_t x = 0; x < var->xres; ++x)
            draw_pixel(fbp, var, x, y, color, 255);
    }
}

// Frames the screen in green and marks its centre lines with magenta dots, over whatever is
// already there. On 800x480 the centre lines are row 239 and column 399.
void draw_cross_hair(char *fbp, const struct fb_var_screeninfo *var)
{
    const uint32_t green = 0x00FF00, magenta = 0xFF00FF;
    const uint8_t alpha = 127;
    // Pixels that would fall outside a tiny screen (the centre row of a
    // one-row screen, say) are left out by draw_pixel.
    for (uint32_t x = 0; x < var->xres; ++x) {
        draw_pixel(fbp, var, x, 0, green, alpha);
        draw_pixel(fbp, var, x, var->yres - 1, green, alpha);
        // Only even positions are drawn, so the pixels between the dots keep the earlier picture.
        if (x % 2 == 0)
            draw_pixel(fbp, var, x, var->yres / 2 - 1, magenta, alpha);
    }
    // This pass runs second and overwrites shared pixels: the side edges cover the ends of the
    // magenta row, and the magenta column puts a dot in the top edge.
    for (uint32_t y = 0; y < var->yres; ++y) {
        draw_pixel(fbp, var, 0, y, green, alpha);
        draw_pixel(fbp, var, var->xres - 1, y, green, alpha);
        if (y % 2 == 0)
            draw_pixel(fbp, var, var->xres / 2 - 1, y, magenta, alpha);
    }
}

// Without conversion the rows are copied byte for byte, so the image must already have the
// screen's pixel layout. With it, each pixel is split into channels and rebuilt from the screen's
// fields. Both formats are checked before the first write, so a -1 leaves the screen unchanged.
int fb_show_video_frame(char *fbp, const struct fb_var_screeninfo *var, char *img,
                        const struct v4l2_format *format, int convert)
{
    const struct v4l2_pix_format &pix = format->fmt.pix;
    size_t src_bpp = 0;
    if (convert) {
        switch (pix.pixelformat) {
        case V4L2_PIX_FMT_RGB24:
        case V4L2_PIX_FMT_BGR24: src_bpp = 3; break;
        case V4L2_PIX_FMT_RGB32: src_bpp = 4; break;
        case V4L2_PIX_FMT_RGB565: src_bpp = 2; break;
        default:
            std::fprintf(stderr, "Unsupported input pixel format for color correction\n");
            return -1;
        }
        // The conversion loop stores whole 4-byte words, so no other depth can be accepted.
        if (var->bits_per_pixel != 32) {
            std::fprintf(stderr, "Unsupported output pixel format for color correction\n");
            return -1;
        }
    }
    const size_t screen_row = static_cast<size_t>(var->xres) * var->bits_per_pixel / 8;
    // A larger image is cropped at the bottom, and a smaller one leaves the lower screen rows as
    // they were.
    const uint32_t rows = std::min(var->yres, pix.height);
    for (uint32_t y = 0; y < rows; ++y) {
        // Source rows advance by bytesperline, which may include padding, while screen rows
        // advance by their own length.
        const unsigned char *src =
            reinterpret_cast<const unsigned char *>(img) + static_cast<size_t>(y) * pix.bytesperline;
        char *dst = fbp + static_cast<size_t>(y) * screen_row;
        if (!convert) {
            // Taking the shorter row keeps the copy from running into the next screen row or
            // reading past the source row.
            std::memcpy(dst, src, std::min<size_t>(pix.bytesperline, screen_row));
            continue;
        }
        const uint32_t cols = std::min(var->xres, pix.width);
        for (uint32_t x = 0; x < cols; ++x) {
            const unsigned char *s = src + x * src_bpp;
            // Formats without an alpha byte are shown as opaque; only the RGB32 case replaces this
            // value.
            uint32_t r, g, b, a = 255;
            switch (pix.pixelformat) {
            case V4L2_PIX_FMT_RGB24: r = s[0]; g = s[1]; b = s[2]; break;
            case V4L2_PIX_FMT_BGR24: r = s[2]; g = s[1]; b = s[0]; break;
            case V4L2_PIX_FMT_RGB32: a = s[0]; r = s[1]; g = s[2]; b = s[3]; break;
            default:  // RGB 5-6-5, little-endian
                r = s[1] & 0xF8U;
                // Green is split over both bytes: its upper three bits are the low bits of s[1],
                // the lower three the high bits of s[0]. Pure green, 0x07E0, gives 0xE0 | 0x1C =
                // 0xFC, with red and blue 0.
                g = ((s[1] << 5) & 0xFFU) | ((s[0] >> 3) & 0x1CU);
                b = (s[0] << 3) & 0xFFU;
                break;
            }
            uint32_t word = mask_channel(var->red, r) | mask_channel(var->green, g) | mask_channel(var->blue, b) |
                            mask_channel(var->transp, a);
            // Copying the bytes avoids any alignment demand on the destination; the word lands in
            // the processor's own byte order.
            std::memcpy(dst + static_cast<size_t>(x) * 4, &word, sizeof word);
        }
    }
    return 0;
}
