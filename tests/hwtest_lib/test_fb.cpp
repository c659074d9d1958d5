// The framebuffer functions against the simulated display controller: the
// screen report, global alpha and colour key, and patterns read back from
// the screen memory.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "board.h"
#include "board_files.h"

namespace {

using simboard::Board;

// Path of the probe program, taken from the environment. HWLIB_PROBE has to be set, because a
// std::string must not be built from the null pointer getenv returns for a missing variable.
std::string probe() { return std::getenv("HWLIB_PROBE"); }

// Runs the probe once on the board. The steps arrive by value, so putting three words in front
// leaves the caller's list alone: {"info"} becomes probe, "fb", device, "info". An empty list is
// valid and still opens the device.
simboard::Result run_fb(const Board &b, const std::string &device, std::vector<std::string> steps)
{
    steps.insert(steps.begin(), {probe(), "fb", device});
    return b.run(steps);
}

// The screen memory as the program left it, and the guard area after it.
struct Memory {
    Memory(const Board &b, size_t size) : bytes(read_board_file(b, "fb/fb0")), size(size) {}
    // The index counts pixels from the top left, row * xres + column, and must lie within the
    // file. Here bpp is in bytes, while bpp= in fb.conf is in bits.
    std::vector<unsigned char> pixel(size_t index, size_t bpp) const
    {
        return std::vector<unsigned char>(bytes.begin() + static_cast<long>(index * bpp),
                                          bytes.begin() + static_cast<long>((index + 1) * bpp));
    }
    bool guard_intact() const
    {
        // A file that ends at the mapping or off a page boundary has no complete guard area;
        // without this test the loop below could pass with nothing to look at. With 4096-byte
        // pages a 90-byte screen leaves bytes 90 to 4095 to check.
        if (bytes.size() <= size || bytes.size() % static_cast<size_t>(sysconf(_SC_PAGESIZE)) != 0)
            return false;
        for (size_t i = size; i < bytes.size(); ++i) {
            // The bytes are plain char, which may be signed: without the cast 0xA5 would read as
            // -91 and differ from the constant even in an intact guard.
            if (static_cast<unsigned char>(bytes[i]) != 0xA5)
                return false;
        }
        return true;
    }
    std::string bytes;
    size_t size;
};

TEST(Framebuffer, ScreenReport)
{
    struct Case {
        // One line of fb.conf. The first case gives neither virtual size nor dimensions, so it
        // also pins the defaults: a virtual size equal to the physical one, and 54x95 mm.
        const char *conf;
        const char *report;
    } cases[] = {
        {"/dev/fb0 xres=272 yres=480 bpp=32\n",
         " - physical screen resolution:          272x480 px\n"
         " - virtual screen resolution:           272x480 px\n"
         " - virtual offset/panning:              0x0 px\n"
         " - using color depth:                   32 bpp\n"
         " - gray scale levels:                   0\n"
         " - pixel format:                        0\n"
         " - display dimensions:                  54x95 mm\n"},
        {"/dev/fb0 xres=320 yres=240 bpp=16 yres_virtual=480 yoffset=240 nonstd=1 width=70 height=52\n",
         " - physical screen resolution:          320x240 px\n"
         " - virtual screen resolution:           320x480 px\n"
         " - virtual offset/panning:              0x240 px\n"
         " - using color depth:                   16 bpp\n"
         " - gray scale levels:                   0\n"
         " - pixel format:                        1\n"
         " - display dimensions:                  70x52 mm\n"},
    };
    for (const auto &c : cases) {
        Board b;
        write_board_file(b, "fb.conf", c.conf);
        auto r = run_fb(b, "/dev/fb0", {"info"});
        EXPECT_EQ(r.status, 0) << r.err;
        // Compared as a whole, so an extra or missing line fails too. The open and close lines
        // appear without being asked for as steps.
        EXPECT_EQ(r.out, std::string(" - using frame buffer output device:    /dev/fb0\nopen rc=0\n") + c.report +
                             "info rc=0\nclose rc=0\n");
        EXPECT_NE(b.log().find("fb: /dev/fb0 FBIOGET_VSCREENINFO"), std::string::npos);
    }
}

TEST(Framebuffer, PatternsAreReadBackPerPixelLayout)
{
    struct Case {
        const char *conf;
        size_t bpp;
        // Bytes in memory order, lowest first. In 5-6-5 the key 0x7F7F7F becomes 15 << 11 | 31 <<
        // 5 | 15 = 0x7BEF, stored as EF 7B. With transp=0/0 there is no alpha field and the fourth
        // byte stays 0.
        std::vector<unsigned char> key, black;
    } cases[] = {
        {"/dev/fb0 xres=5 yres=9 bpp=16\n", 2, {0xEF, 0x7B}, {0, 0}},
        {"/dev/fb0 xres=5 yres=9 bpp=24\n", 3, {0x7F, 0x7F, 0x7F}, {0, 0, 0}},
        {"/dev/fb0 xres=5 yres=9 bpp=32\n", 4, {0x7F, 0x7F, 0x7F, 0xFF}, {0, 0, 0, 0xFF}},
        {"/dev/fb0 xres=5 yres=9 bpp=32 red=0/8 blue=16/8 transp=0/0\n", 4, {0x7F, 0x7F, 0x7F, 0}, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        Board b;
        write_board_file(b, "fb.conf", c.conf);
        // Nine rows hold a key stripe (0 to 3), a black one (4 to 7) and one row of the next, so
        // the pattern also has to stop in the middle of a stripe.
        auto r = run_fb(b, "/dev/fb0", {"info", "mmap", "jalousie", "unmap"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("mapped " + std::to_string(45 * c.bpp) + " bytes\n"), std::string::npos) << r.out;
        Memory m(b, 45 * c.bpp);
        EXPECT_EQ(m.pixel(0, c.bpp), c.key) << c.conf;
        EXPECT_EQ(m.pixel(3 * 5 + 4, c.bpp), c.key) << c.conf;    // row 3, last pixel
        EXPECT_EQ(m.pixel(4 * 5, c.bpp), c.black) << c.conf;      // row 4
        EXPECT_EQ(m.pixel(8 * 5 + 4, c.bpp), c.key) << c.conf;    // row 8, the last
        EXPECT_TRUE(m.guard_intact()) << c.conf;
    }
}

TEST(Framebuffer, RampAndCrossHairOnTheTerminalsScreen)
{
    Board b;
    write_board_file(b, "fb.conf", "/dev/fb0 /dev/fb xres=272 yres=480 bpp=32\n");
    // The cross hair goes over the ramp without clearing, so the checks below show which pattern
    // owns a pixel. The program opens /dev/fb, while Memory reads the file of fb0.
    auto r = run_fb(b, "/dev/fb", {"info", "mmap", "gauge", "cross"});
    ASSERT_EQ(r.status, 0) << r.err;
    Memory m(b, 272 * 480 * 4);
    using P = std::vector<unsigned char>;
    EXPECT_EQ(m.pixel(0, 4), (P{0x00, 0xFF, 0x00, 0x7F}));            // frame over the black top row
    // The ramp's level is row * 256 / 479 in whole numbers: row 240 gives 61440 / 479 = 128, and
    // row 239, checked below, gives 127.
    EXPECT_EQ(m.pixel(240 * 272 + 100, 4), (P{0x80, 0x80, 0x80, 0xFF}));  // grey 128
    EXPECT_EQ(m.pixel(479 * 272 + 100, 4), (P{0x00, 0xFF, 0x00, 0x7F}));  // frame over the white row
    EXPECT_EQ(m.pixel(478 * 272 + 100, 4), (P{0xFF, 0xFF, 0xFF, 0xFF}));
    // 480 / 2 - 1 = 239 is the centre row and 272 / 2 - 1 = 135 the centre column; both are
    // dotted, with colour on even positions.
    EXPECT_EQ(m.pixel(239 * 272 + 100, 4), (P{0xFF, 0x00, 0xFF, 0x7F}));  // centre row, even column
    EXPECT_EQ(m.pixel(239 * 272 + 101, 4), (P{0x7F, 0x7F, 0x7F, 0xFF}));  // odd column: the ramp
    EXPECT_EQ(m.pixel(100 * 272 + 135, 4), (P{0xFF, 0x00, 0xFF, 0x7F}));  // centre column, even row
    EXPECT_TRUE(m.guard_intact());
    // Both paths name one screen.
    EXPECT_NE(b.log().find("fb: open /dev/fb\n"), std::string::npos);
    EXPECT_NE(b.log().find("fb: /dev/fb mmap 522240 bytes at 0"), std::string::npos) << b.log();
}

TEST(Framebuffer, TinyScreensAreDrawnWithinTheirMemory)
{
    // With a width or height of 1 the centre position, size / 2 - 1, falls to -1, and the frame's
    // first and last lines coincide.
    for (const char *size : {"xres=1 yres=1", "xres=2 yres=1", "xres=1 yres=2", "xres=3 yres=1"}) {
        for (const char *bpp : {"bpp=16", "bpp=24", "bpp=32"}) {
            Board b;
            write_board_file(b, "fb.conf", std::string("/dev/fb0 ") + size + " " + bpp + "\n");
            auto r = run_fb(b, "/dev/fb0", {"info", "mmap", "gauge", "jalousie", "cross", "unmap"});
            EXPECT_EQ(r.status, 0) << size << " " << bpp << ": " << r.err;
            EXPECT_NE(r.out.find("cross rc=0\n"), std::string::npos) << r.out;
            EXPECT_EQ(b.log().find("written outside"), std::string::npos) << size << " " << bpp;
            // Size 0 is a placeholder; the length printed after "mapped " (7 characters) replaces
            // it before guard_intact() needs it. The conversion stops at the blank before "bytes".
            Memory m(b, 0);
            m.size = std::stoul(r.out.substr(r.out.find("mapped ") + 7));
            EXPECT_TRUE(m.guard_intact()) << size << " " << bpp;
        }
    }
}

TEST(Framebuffer, GlobalAlphaAndColorKey)
{
    // A set step prints its "requested" line even when setting fails, while the "using" line needs
    // a successful read-back. The "using" line is therefore the driver's answer, not an echo of
    // the request.
    struct Case {
        // Settings appended to the /dev/fb0 line: ignore= lets a set request succeed without
        // effect, fail= makes the named request return the given error, and alpha= with
        // alpha_enable= gives the starting state.
        const char *conf;
        std::vector<std::string> steps;
        std::string out;  // the library's lines, without the probe's
        std::string err;
    } cases[] = {
        {"", {"alpha", "alpha-set:1:0x80", "key", "key-set:1"},
         " - actual global alpha setting:         disabled: 0xFF\n"
         " - requested global alpha setting:      enabled: 0x80\n"
         " - using global alpha setting:          enabled: 0x80\n"
         " - actual color key setting:            disabled: 0x000000\n"
         " - requested color key setting:         enabled: 0x7F7F7F\n"
         " - using color key setting:             enabled: 0x7F7F7F\n",
         ""},
        // The driver reports back what it really uses.
        {"ignore=MX3FB_SET_GBL_ALPHA ignore=MX3FB_SET_CLR_KEY alpha=0x40 alpha_enable=1",
         {"alpha-set:0:0", "key-set:1"},
         " - requested global alpha setting:      disabled: 0x00\n"
         " - using global alpha setting:          enabled: 0x40\n"
         " - requested color key setting:         enabled: 0x7F7F7F\n"
         " - using color key setting:             disabled: 0x000000\n",
         ""},
        {"fail=MX3FB_GET_GBL_ALPHA:EIO fail=MX3FB_GET_CLR_KEY:ENOTTY", {"alpha", "alpha-set:1:1", "key", "key-set:0"},
         " - requested global alpha setting:      enabled: 0x01\n"
         " - requested color key setting:         disabled: 0x7F7F7F\n",
         "Failed to read actual global alpha setting, error 5 (Input/output error)\n"
         "Failed to read back new global alpha setting, error 5 (Input/output error)\n"
         "Failed to read actual color key setting, error 25 (Inappropriate ioctl for device)\n"
         "Failed to read back new color key setting, error 25 (Inappropriate ioctl for device)\n"},
        {"fail=MX3FB_SET_GBL_ALPHA:EINVAL fail=MX3FB_SET_CLR_KEY:EBUSY", {"alpha-set:1:1", "key-set:1"},
         " - requested global alpha setting:      enabled: 0x01\n"
         " - requested color key setting:         enabled: 0x7F7F7F\n",
         "Failed to set global alpha setting, error 22 (Invalid argument)\n"
         "Failed to set color key setting, error 16 (Device or resource busy)\n"},
    };
    for (const auto &c : cases) {
        Board b;
        write_board_file(b, "fb.conf", std::string("/dev/fb0 ") + c.conf + "\n");
        auto r = run_fb(b, "/dev/fb0", c.steps);
        // The exit status is 0 even when steps fail; failures show in the rc lines and the error
        // output.
        EXPECT_EQ(r.status, 0);
        std::string lines;
        size_t at = 0;
        // Cuts the output into lines and keeps those starting with " - ". Comparing 11 characters
        // drops " - using fr", the line naming the device, but keeps the "using global" and "using
        // color" lines.
        while (at < r.out.size()) {
            size_t end = r.out.find('\n', at) + 1;
            if (r.out.compare(at, 3, " - ") == 0 && r.out.compare(at, 11, " - using fr") != 0)
                lines += r.out.substr(at, end - at);
            at = end;
        }
        EXPECT_EQ(lines, c.out) << c.conf;
        EXPECT_EQ(r.err, c.err) << c.conf;
        // Every failing step returns -1.
        size_t failures = 0;
        // With failing reads, four steps must give four rc=-1 lines and four messages. A step that
        // failed silently, or complained but returned 0, would make the two counts differ.
        for (size_t p = r.out.find("rc=-1"); p != std::string::npos; p = r.out.find("rc=-1", p + 1))
            ++failures;
        size_t failure_lines = 0;
        for (size_t p = r.err.find("Failed"); p != std::string::npos; p = r.err.find("Failed", p + 1))
            ++failure_lines;
        EXPECT_EQ(failures, failure_lines) << r.out;
    }
    // A separate run checks the arguments at the driver's side. The key 0x7F7F7F is passed along
    // even with enable=0.
    Board b;
    write_board_file(b, "fb.conf", "/dev/fb0\n");
    run_fb(b, "/dev/fb0", {"alpha-set:1:0x80", "key-set:0"});
    EXPECT_NE(b.log().find("fb: /dev/fb0 MX3FB_SET_GBL_ALPHA enable=1 alpha=0x80"), std::string::npos) << b.log();
    EXPECT_NE(b.log().find("fb: /dev/fb0 MX3FB_SET_CLR_KEY enable=0 key=0x7F7F7F"), std::string::npos) << b.log();
}

TEST(Framebuffer, FailuresNameTheStep)
{
    struct Case {
        const char *conf;
        // Empty for the open failures, since the device is opened before the first step.
        std::vector<std::string> steps;
        const char *err;
    } cases[] = {
        {"", {}, "Failed to open frame buffer /dev/fb0, error 2 (No such file or directory)\n"},
        {"/dev/fb0 fail=open:EACCES\n", {}, "Failed to open frame buffer /dev/fb0, error 13 (Permission denied)\n"},
        {"/dev/fb0 fail=FBIOGET_VSCREENINFO:EIO\n", {"info"},
         "Failed to read frame buffer configuration, error 5 (Input/output error)\n"},
        {"/dev/fb0 fail=mmap:ENOMEM\n", {"info", "mmap"},
         "Failed to map frame buffer memory, error 12 (Cannot allocate memory)\n"},
    };
    for (const auto &c : cases) {
        Board b;
        write_board_file(b, "fb.conf", c.conf);
        auto r = run_fb(b, "/dev/fb0", c.steps);
        EXPECT_EQ(r.err, c.err) << c.conf;
        // rfind with start 0 tests for a prefix. The device line is printed before the open is
        // tried, so it is there even when opening fails.
        EXPECT_EQ(r.out.rfind(" - using frame buffer output device:    /dev/fb0\n", 0), 0U) << r.out;
        EXPECT_NE(r.out.find("rc=-1\n"), std::string::npos) << r.out;
    }
}

}  // namespace
