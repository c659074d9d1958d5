// Drawing into screen memory: pixel packing per layout, the three test
// patterns (also on tiny screens) and captured frames copied or converted.
// The screen memory here is an array with a guard area after it.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "capture.h"
#include "fb.h"

namespace {

// Bytes added past the screen's end. An overrun of up to 64 bytes lands here, inside the vector,
// where guard_intact() can see it.
constexpr size_t kGuard = 64;
constexpr unsigned char kGuardByte = 0xA5;

struct Layout {
    const char *name;
    uint32_t bpp;
    // The three numbers of a field are the offset of its lowest bit, its length in bits and
    // msb_right. Length 0 means the layout lacks the field.
    fb_bitfield red, green, blue, transp;
};

const Layout kRgb565 = {"RGB565", 16, {11, 5, 0}, {5, 6, 0}, {0, 5, 0}, {0, 0, 0}};
const Layout kRgb888 = {"RGB888", 24, {16, 8, 0}, {8, 8, 0}, {0, 8, 0}, {0, 0, 0}};
const Layout kArgb = {"ARGB8888", 32, {16, 8, 0}, {8, 8, 0}, {0, 8, 0}, {24, 8, 0}};
const Layout kAbgr = {"ABGR8888", 32, {0, 8, 0}, {8, 8, 0}, {16, 8, 0}, {24, 8, 0}};
const Layout kArgb2101010 = {"ARGB2101010", 32, {20, 10, 0}, {10, 10, 0}, {0, 10, 0}, {30, 2, 0}};
const Layout kWide = {"16-bit fields", 32, {16, 16, 0}, {0, 16, 0}, {0, 0, 0}, {40, 8, 0}};

// A screen in memory with a guard area after the mapping's end.
struct Screen {
    Screen(const Layout &l, uint32_t xres, uint32_t yres)
    {
        std::memset(&var, 0, sizeof var);
        var.xres = var.xres_virtual = xres;
        var.yres = var.yres_virtual = yres;
        var.bits_per_pixel = l.bpp;
        var.red = l.red;
        var.green = l.green;
        var.blue = l.blue;
        var.transp = l.transp;
        // Rows follow each other without padding: a 4 x 6 screen at 16 bits takes 6 * 8 = 48
        // bytes. pixel() and word() rely on the same row length.
        size = static_cast<size_t>(yres) * (static_cast<size_t>(xres) * l.bpp / 8);
        // Zeroes mark pixels nobody has drawn. The guard keeps the vector from being empty even
        // for a 0 x 0 screen, so data() can be used.
        memory.assign(size + kGuard, 0);
        std::memset(memory.data() + size, kGuardByte, kGuard);
    }
    char *fbp() { return reinterpret_cast<char *>(memory.data()); }
    std::vector<unsigned char> pixel(uint32_t x, uint32_t y) const
    {
        size_t bytes = var.bits_per_pixel / 8;
        size_t at = (x + static_cast<size_t>(y) * var.xres) * bytes;
        return std::vector<unsigned char>(memory.begin() + static_cast<long>(at),
                                          memory.begin() + static_cast<long>(at + bytes));
    }
    // For 32-bit layouts only, as it steps four bytes per pixel whatever the depth. The result is
    // in the host's byte order.
    uint32_t word(uint32_t x, uint32_t y) const
    {
        uint32_t w;
        std::memcpy(&w, memory.data() + (x + static_cast<size_t>(y) * var.xres) * 4, sizeof w);
        return w;
    }
    bool guard_intact() const
    {
        for (size_t i = size; i < memory.size(); ++i) {
            if (memory[i] != kGuardByte)
                return false;
        }
        return true;
    }
    fb_var_screeninfo var;
    size_t size;
    std::vector<unsigned char> memory;
};

using Bytes = std::vector<unsigned char>;

TEST(FbDraw, PixelsArePackedByTheScreensLayout)
{
    // The stripes start with the colour key (alpha 255); the cross hair's
    // frame is green and its centre magenta (alpha 127).
    struct Case {
        const Layout &layout;
        // In 2-10-10-10 the value 0x7F is shifted up by 2 to 0x1FC and alpha 255 becomes 3: 3 <<
        // 30 | 0x1FC << 20 | 0x1FC << 10 | 0x1FC = 0xDFC7F1FC, stored as FC F1 C7 DF.
        Bytes key;      // pixel (0, 0) after the stripes
        Bytes green;    // pixel (0, 0) after the cross hair
        Bytes magenta;  // the centre column's pixel on row 2
        Bytes black;    // row 4 of the stripes: black, opaque
    } cases[] = {
        // Colour key in 5-6-5: red 15, green 31, blue 15.
        {kRgb565, {0xEF, 0x7B}, {0xE0, 0x07}, {0x1F, 0xF8}, {0, 0}},
        {kRgb888, {0x7F, 0x7F, 0x7F}, {0x00, 0xFF, 0x00}, {0xFF, 0x00, 0xFF}, {0, 0, 0}},
        {kArgb, {0x7F, 0x7F, 0x7F, 0xFF}, {0x00, 0xFF, 0x00, 0x7F}, {0xFF, 0x00, 0xFF, 0x7F}, {0, 0, 0, 0xFF}},
        {kAbgr, {0x7F, 0x7F, 0x7F, 0xFF}, {0x00, 0xFF, 0x00, 0x7F}, {0xFF, 0x00, 0xFF, 0x7F}, {0, 0, 0, 0xFF}},
        // Fields wider than 8 bits get the value scaled up; 2-bit alpha
        // takes its top bits.
        {kArgb2101010, {0xFC, 0xF1, 0xC7, 0xDF}, {0x00, 0xF0, 0x0F, 0x40}, {0xFC, 0x03, 0xC0, 0x7F}, {0, 0, 0, 0xC0}},
        // Shifts past the pixel's 32 bits leave the field out.
        {kWide, {0x00, 0x7F, 0x00, 0x7F}, {0x00, 0xFF, 0x00, 0x00}, {0x00, 0x00, 0x00, 0xFF}, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        // On 4 x 6 pixels rows 0 to 3 form the key stripe and rows 4 and 5 are black; the centre
        // lines are column 1 and row 2.
        Screen s(c.layout, 4, 6);
        draw_color_key_jalousie(s.fbp(), &s.var);
        EXPECT_EQ(s.pixel(0, 0), c.key) << c.layout.name;
        EXPECT_EQ(s.pixel(3, 3), c.key) << c.layout.name;
        EXPECT_EQ(s.pixel(0, 4), c.black) << c.layout.name;
        // Drawn over the stripes, so the stripe checks have to come first. Pixel (1, 2) lies on
        // both centre lines, but column 1 is odd, so it gets its colour from the centre column.
        draw_cross_hair(s.fbp(), &s.var);
        EXPECT_EQ(s.pixel(0, 0), c.green) << c.layout.name;
        EXPECT_EQ(s.pixel(1, 2), c.magenta) << c.layout.name;  // column xres/2 - 1, even row
        EXPECT_TRUE(s.guard_intact()) << c.layout.name;
    }
}

TEST(FbDraw, GreyRampRunsFromBlackToWhite)
{
    // The level is y * 256 / (yres - 1), so row 240 gives 61440 / 479 = 128. Row 479 gives 256,
    // which has to end as 255 and not wrap to 0 in a byte.
    Screen s(kArgb, 2, 480);
    draw_gray_color_gauge(s.fbp(), &s.var);
    EXPECT_EQ(s.word(0, 0), 0xFF000000U);
    EXPECT_EQ(s.word(1, 240), 0xFF808080U);  // level 128
    EXPECT_EQ(s.word(0, 478), 0xFFFFFFFFU);  // 478 * 256 / 479 = 255
    EXPECT_EQ(s.word(1, 479), 0xFFFFFFFFU);
    EXPECT_TRUE(s.guard_intact());
}

TEST(FbDraw, StripesOfFourRows)
{
    Screen s(kArgb, 3, 20);
    draw_color_key_jalousie(s.fbp(), &s.var);
    for (uint32_t y = 0; y < 20; ++y) {
        // y / 4 is the stripe's number, and even stripes have the key colour: row 5 is in stripe
        // 1, black, and row 8 in stripe 2, key.
        uint32_t expected = (y / 4) % 2 == 0 ? 0xFF7F7F7FU : 0xFF000000U;
        EXPECT_EQ(s.word(2, y), expected) << "row " << y;
    }
}

TEST(FbDraw, CrossHairFrameAndDottedCentre)
{
    Screen s(kArgb, 8, 6);
    draw_cross_hair(s.fbp(), &s.var);
    // Frame green and centre magenta, both with alpha 127, and memory left untouched. The centre
    // column replaces the frame on row 0, but on row 2 the frame's column 0 stays green although 0
    // is even.
    const uint32_t g = 0x7F00FF00, m = 0x7FFF00FF, o = 0;
    const uint32_t expected[6][8] = {
        {g, g, g, m, g, g, g, g},  // column xres/2 - 1 on even rows, over the frame
        {g, o, o, o, o, o, o, g},
        {g, o, m, m, m, o, m, g},  // row yres/2 - 1 on even columns
        {g, o, o, o, o, o, o, g},
        {g, o, o, m, o, o, o, g},
        {g, g, g, g, g, g, g, g},
    };
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(s.word(x, y), expected[y][x]) << x << "," << y;
}

TEST(FbDraw, TinyScreensAreNeverWrittenOutside)
{
    struct Case {
        uint32_t xres, yres;
    } cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 1}, {3, 1}, {1, 3}, {2, 2}};
    for (const Layout *l : {&kRgb565, &kRgb888, &kArgb}) {
        for (const auto &c : cases) {
            // When a dimension is 0 the whole vector is guard, so any drawing shows. When it is 1,
            // the centre position size / 2 - 1 is -1 and there is no place for that line.
            Screen s(*l, c.xres, c.yres);
            draw_gray_color_gauge(s.fbp(), &s.var);
            draw_color_key_jalousie(s.fbp(), &s.var);
            draw_cross_hair(s.fbp(), &s.var);
            fb_clear_screen(s.fbp(), s.size);
            EXPECT_TRUE(s.guard_intact()) << l->name << " " << c.xres << "x" << c.yres;
        }
    }
    // A single row stays black in the ramp.
    Screen one(kArgb, 2, 1);
    // With one row the ramp's divisor yres - 1 is 0; the expected outcome is level 0 with full
    // alpha.
    draw_gray_color_gauge(one.fbp(), &one.var);
    EXPECT_EQ(one.word(1, 0), 0xFF000000U);
}

TEST(FbDraw, UnknownDepthDrawsNothing)
{
    // A copy, so the shared kRgb565 keeps its 16 bits. The fields stay 5-6-5; the depth alone has
    // to stop the drawing.
    Layout eight = kRgb565;
    eight.bpp = 8;
    Screen s(eight, 4, 4);
    draw_color_key_jalousie(s.fbp(), &s.var);
    draw_cross_hair(s.fbp(), &s.var);
    // A fresh screen holds zeroes and the guard, so one comparison covers both the pixels and the
    // area after them.
    EXPECT_EQ(s.memory, Screen(eight, 4, 4).memory);
}

// ------------------------------------------------------------ captured frames

struct Frame {
    // Fills bytesperline * height bytes by repeating the pattern, without restarting it at a new
    // row. The pattern must not be empty, since its size is the divisor.
    Frame(uint32_t fourcc, uint32_t width, uint32_t height, uint32_t bytesperline, Bytes pattern)
    {
        std::memset(&format, 0, sizeof format);
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = width;
        format.fmt.pix.height = height;
        format.fmt.pix.bytesperline = bytesperline;
        format.fmt.pix.pixelformat = fourcc;
        for (size_t i = 0; i < static_cast<size_t>(bytesperline) * height; ++i)
            image.push_back(static_cast<char>(pattern[i % pattern.size()]));
    }
    v4l2_format format;
    std::vector<char> image;
};

TEST(FbDraw, FramesAreConvertedPerPixelFormat)
{
    struct Case {
        uint32_t fourcc;
        Bytes pixel;
        // Sources without alpha come out opaque, while RGB32 keeps its first byte as alpha. Values
        // from 5-6-5 are shifted up with zero low bits, so full green 63 becomes FC, not FF.
        uint32_t word;  // on an ARGB screen
    } cases[] = {
        {V4L2_PIX_FMT_RGB24, {0x10, 0x20, 0x30}, 0xFF102030},
        {V4L2_PIX_FMT_BGR24, {0x10, 0x20, 0x30}, 0xFF302010},
        {V4L2_PIX_FMT_RGB32, {0x40, 0x10, 0x20, 0x30}, 0x40102030},
        // 5-6-5 little-endian 0xF81F (magenta): red F8, green 00|(1F>>3 & 1C), blue F8.
        {V4L2_PIX_FMT_RGB565, {0x1F, 0xF8}, 0xFFF800F8},
        {V4L2_PIX_FMT_RGB565, {0xE0, 0x07}, 0xFF00FC00},
    };
    for (const auto &c : cases) {
        // The 5 x 4 frame is larger than the 3 x 2 screen, so the conversion has to cut both rows
        // and columns. The last argument, 1, asks for conversion; 0 copies the bytes as they are.
        Screen s(kArgb, 3, 2);
        Frame f(c.fourcc, 5, 4, static_cast<uint32_t>(5 * c.pixel.size()), c.pixel);
        int rc = -1;
        Printed p = capture([&] { rc = fb_show_video_frame(s.fbp(), &s.var, f.image.data(), &f.format, 1); });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(p.err, "");
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 3; ++x)
                EXPECT_EQ(s.word(x, y), c.word) << std::hex << c.fourcc << " " << x << "," << y;
        EXPECT_TRUE(s.guard_intact());
    }
}

TEST(FbDraw, FramesThatCannotBeConvertedWriteNothing)
{
    struct Case {
        const Layout &layout;
        uint32_t fourcc;
        const char *line;
    } cases[] = {
        {kArgb, V4L2_PIX_FMT_UYVY, "Unsupported input pixel format for color correction\n"},
        {kRgb565, V4L2_PIX_FMT_RGB24, "Unsupported output pixel format for color correction\n"},
        {kRgb888, V4L2_PIX_FMT_RGB24, "Unsupported output pixel format for color correction\n"},
    };
    for (const auto &c : cases) {
        Screen s(c.layout, 4, 4);
        // Filled with a non-zero byte, so that copied data would stand out against the zeroed
        // screen.
        Frame f(c.fourcc, 4, 4, 16, {0x55});
        int rc = 0;
        Printed p = capture([&] { rc = fb_show_video_frame(s.fbp(), &s.var, f.image.data(), &f.format, 1); });
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(p.err, c.line);
        EXPECT_EQ(s.memory, Screen(c.layout, 4, 4).memory);
    }
}

TEST(FbDraw, FramesAreCopiedRowByRowWithinTheScreen)
{
    struct Case {
        uint32_t width, height, bytesperline;
    } cases[] = {
        {8, 8, 32},  // wider and taller than the screen
        {2, 1, 8},   // smaller: only its rows and bytes
        {4, 3, 16},  // the screen's own size
    };
    for (const auto &c : cases) {
        Screen s(kArgb, 4, 3);
        // Nine bytes do not divide the row lengths, so rows start differently: with 32-byte rows,
        // rows 0, 1 and 2 start with 1, 6 and 2. A row taken from the wrong place shows up.
        Frame f(V4L2_PIX_FMT_RGB32, c.width, c.height, c.bytesperline, {1, 2, 3, 4, 5, 6, 7, 8, 9});
        EXPECT_EQ(fb_show_video_frame(s.fbp(), &s.var, f.image.data(), &f.format, 0), 0);
        for (uint32_t y = 0; y < 3; ++y) {
            for (size_t b = 0; b < 16; ++b) {
                // A screen row has 16 bytes. From the 2 x 1 frame only the first 8 bytes of row 0
                // are copied. The condition also keeps the next line from indexing past the image.
                bool copied = y < c.height && b < c.bytesperline;
                unsigned char want = copied ? static_cast<unsigned char>(f.image[y * c.bytesperline + b]) : 0;
                EXPECT_EQ(s.memory[y * 16 + b], want) << c.width << "x" << c.height << " row " << y << " byte " << b;
            }
        }
        EXPECT_TRUE(s.guard_intact());
    }
}

}  // namespace
