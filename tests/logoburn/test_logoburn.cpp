// logoburn on the simulated board: the raw logo it makes from images of
// every size, what ends up in the file-backed logo partition, and how it
// stops (status 1, its error line, nothing flashed) on each failure.
#include "board.h"
#include "nodes.h"

#include <QImage>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using simboard::Board;
using simboard::Result;

namespace fs = std::filesystem;

namespace {

const char kSyntax[] =
    "logoburn syntax:\n"
    "  logoburn [-f] [-k] <image>\n"
    "        -f      force image to be used as bootlogo, even if image\n"
    "                dimension does not fit Framebuffer dimension.\n"
    "        -k      keep the converted raw image instead of deleting it\n"
    "                after flashing. The raw image will be stored as\n"
    "                /tmp/bl.raw.\n"
    "\n";
const char kSuccess[] = "bootlogo changed successfully\n";
const char kSizeWarning[] =
    "warning: image dimension and display dimension does not fit, but still continue due to -f option\n";
const char kTruncated[] = "warning: image is bigger than bootlogo partition ... truncating\n";
// What the flash_erase stand-in prints for the fixture's 1 MiB partition.
const char kEraseProgress[] = "Erasing 128 Kibyte @ e0000 -- 100 % complete\n";

const size_t kPartitionSize = 0x100000;  // mtd3 of the fixture

std::string read_host(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_host(const std::string &path, const std::string &content)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The test pattern: every pixel differs from its neighbours in each colour,
// and the alpha channel varies (it must not reach the raw logo).
QRgb pattern(int x, int y)
{
    static const int alphas[] = {255, 128, 0, 40};
    return qRgba((x * 7 + y) & 0xFF, (y * 5 + 3 + x / 3) & 0xFF, (x ^ (y * 3)) & 0xFF, alphas[(x + 2 * y) % 4]);
}

// The raw logo for a display of fb_w x fb_h, an image of img_w x img_h with
// the pattern, and a partition of `limit` bytes: rows from the top, pixels
// from the left, red, green, blue; black outside the image; whole pixels
// up to the limit.
std::string expected_raw(int fb_w, int fb_h, int img_w, int img_h, size_t limit = kPartitionSize)
{
    std::string raw;
    for (int y = 0; y < fb_h; ++y) {
        for (int x = 0; x < fb_w; ++x) {
            if (raw.size() + 3 > limit)
                return raw;
            QRgb p = x < img_w && y < img_h ? pattern(x, y) : qRgb(0, 0, 0);
            raw += static_cast<char>(qRed(p));
            raw += static_cast<char>(qGreen(p));
            raw += static_cast<char>(qBlue(p));
        }
    }
    return raw;
}

// Where two byte strings first differ, for a readable failure.
std::string difference(const std::string &got, const std::string &want)
{
    if (got == want)
        return "";
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    std::ostringstream s;
    s << "sizes " << got.size() << " and " << want.size() << ", first difference at byte " << i;
    return s.str();
}

class LogoBoard {
public:
    explicit LogoBoard(bool lay_nandwrite = true) : board_(simboard::fixture("tests/logoburn/fixtures/terminal"))
    {
        if (lay_nandwrite) {
            fs::create_directories(board_.host("/usr/bin"));
            fs::copy_file(NANDWRITE, board_.host("/usr/bin/nandwrite"));
        }
    }

    const Board &board() const { return board_; }

    // An image with the test pattern, at a board path.
    void image(const std::string &path, int w, int h, const char *format = nullptr,
               QImage::Format pixels = QImage::Format_ARGB32) const
    {
        QImage img(w, h, pixels);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, pattern(x, y));
        fs::create_directories(fs::path(board_.host(path)).parent_path());
        ASSERT_TRUE(img.save(QString::fromStdString(board_.host(path)), format)) << path;
    }

    void setting(const std::string &name, const std::string &content) const
    {
        write_host(board_.dir() + "/" + name, content);
    }
    void mtd_table(const std::string &content) const { board_.write_file("/proc/mtd", content); }

    // A partition's file as the flash stand-ins keep it.
    std::string partition_file(const std::string &name = "mtd3") const { return board_.dir() + "/mtd/" + name; }
    std::string partition(const std::string &name = "mtd3") const { return read_host(partition_file(name)); }
    bool has_partition(const std::string &name = "mtd3") const { return fs::exists(partition_file(name)); }
    // The partition as it was before: an old logo, all bytes 0x00 (so a
    // write without an erase before it shows).
    void old_logo(size_t size = kPartitionSize, const std::string &name = "mtd3") const
    {
        write_host(partition_file(name), std::string(size, '\0'));
    }

    Result run(const std::vector<std::string> &args) const
    {
        std::vector<std::string> argv = {LOGOBURN};
        argv.insert(argv.end(), args.begin(), args.end());
        return board_.run(argv);
    }

    std::string log() const { return board_.log(); }
    bool raw_left() const { return board_.exists("/tmp/bl.raw"); }
    std::string raw() const { return board_.read_file("/tmp/bl.raw"); }

private:
    Board board_;
};

// The partition holds the raw logo, padded and followed by erased bytes.
void expect_flashed(const LogoBoard &b, const std::string &raw, size_t size = kPartitionSize,
                    const std::string &name = "mtd3")
{
    std::string got = b.partition(name);
    ASSERT_EQ(got.size(), size);
    EXPECT_EQ(difference(got.substr(0, raw.size()), raw), "");
    EXPECT_EQ(got.find_first_not_of('\xFF', raw.size()), std::string::npos) << "erased bytes after the logo";
}

// Flashing happened in order, with the partition's device, and the data
// reached storage before the success line.
void expect_flash_sequence(const LogoBoard &b, const std::string &device = "/dev/mtd3")
{
    std::string log = b.log();
    size_t erase = log.find("cmd: flash_erase " + device + " 0 0\n");
    size_t write = log.find("cmd: nandwrite -p -q " + device + " /tmp/bl.raw\n");
    size_t sync = log.find("core: sync\n");
    ASSERT_NE(erase, std::string::npos) << log;
    ASSERT_NE(write, std::string::npos) << log;
    ASSERT_NE(sync, std::string::npos) << log;
    EXPECT_LT(erase, write) << log;
    EXPECT_LT(write, sync) << log;
}

// Nothing was flashed: no flash tool ran, no sync.
void expect_nothing_flashed(const LogoBoard &b)
{
    std::string log = b.log();
    EXPECT_EQ(log.find("cmd:"), std::string::npos) << log;
    EXPECT_EQ(log.find("core: sync"), std::string::npos) << log;
}

std::string join(const std::vector<std::string> &args)
{
    std::string s;
    for (const auto &a : args)
        s += "[" + a + "] ";
    return s;
}

}  // namespace

TEST(Logoburn, CommandLineWithoutImageLastPrintsTheSyntax)
{
    LogoBoard b;
    b.image("/opt/logo.png", 272, 480);
    b.image("/opt/other.png", 272, 480);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-f"},
        {"-k"},
        {"-f", "-k"},
        {"/opt/logo.png", "-f"},
        {"-k", "/opt/logo.png", "-k"},
        {"/opt/other.png", "/opt/logo.png"},
    };
    for (const auto &args : cases) {
        Result r = b.run(args);
        EXPECT_EQ(r.status, 1) << join(args);
        EXPECT_EQ(r.out, kSyntax) << join(args);
    }
    expect_nothing_flashed(b);
    EXPECT_EQ(b.log().find("fb:"), std::string::npos) << "nothing else was done";
    EXPECT_FALSE(b.has_partition());
    EXPECT_FALSE(b.raw_left());
}

TEST(Logoburn, ImageOfTheDisplaySizeIsFlashedWhole)
{
    struct Case {
        const char *path;
        const char *format;  // as saved; logoburn finds it by itself
        QImage::Format pixels;
    } cases[] = {
        {"/opt/logo.png", "PNG", QImage::Format_ARGB32},
        {"/opt/logo.bmp", "BMP", QImage::Format_RGB32},
        {"/opt/logo", "PPM", QImage::Format_RGB32},
        {"/opt/a logo with blanks.png", "PNG", QImage::Format_RGB888},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        LogoBoard b;
        b.image(c.path, 272, 480, c.format, c.pixels);
        b.old_logo();
        Result r = b.run({c.path});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, std::string(kEraseProgress) + kSuccess);
        const std::string raw = expected_raw(272, 480, 272, 480);
        ASSERT_EQ(raw.size(), 391680u);
        expect_flashed(b, raw);
        expect_flash_sequence(b);
        EXPECT_NE(b.log().find("mtd: mtd3 written 192 pages (391680 bytes)"), std::string::npos) << b.log();
        EXPECT_FALSE(b.raw_left()) << "the raw file is removed after flashing";
    }
}

TEST(Logoburn, JpegImageIsReadThroughQtsPlugin)
{
    // JPEG is lossy: a plain colour comes back within a step or two.
    LogoBoard b;
    QImage img(272, 480, QImage::Format_RGB32);
    img.fill(qRgb(200, 10, 30));
    ASSERT_TRUE(img.save(QString::fromStdString(b.board().host("/opt/logo.jpg")), "JPG", 95));
    Result r = b.run({"-k", "/opt/logo.jpg"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, std::string(kEraseProgress) + kSuccess);
    const std::string raw = b.raw();
    ASSERT_EQ(raw.size(), 391680u);
    int worst = 0;
    const int want[3] = {200, 10, 30};
    for (size_t i = 0; i < raw.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<unsigned char>(raw[i]) - want[i % 3]));
    EXPECT_LE(worst, 3);
    expect_flashed(b, raw);
}

TEST(Logoburn, ImageOfAnotherSizeWithoutForceIsRefused)
{
    const int sizes[][2] = {{271, 480}, {272, 479}, {273, 480}, {480, 272}, {100, 100}, {1, 1}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        LogoBoard b;
        b.image("/opt/logo.png", s[0], s[1]);
        b.old_logo();
        Result r = b.run({"/opt/logo.png"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "error: image dimension and display dimension does not fit\n");
        expect_nothing_flashed(b);
        EXPECT_EQ(b.partition(), std::string(kPartitionSize, '\0'));
        EXPECT_FALSE(b.raw_left());
    }
}

TEST(Logoburn, ImageOfAnotherSizeWithForceIsCutOrFilledWithBlack)
{
    const int sizes[][2] = {
        {100, 50},   // smaller: right and bottom black
        {271, 480},  // one column short
        {272, 1},    // one row
        {400, 600},  // larger: only its top-left part
        {300, 100},  // wider, but shorter
        {10, 700},   // narrower, but taller
    };
    for (const auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        LogoBoard b;
        b.image("/opt/logo.png", s[0], s[1]);
        b.old_logo();
        Result r = b.run({"-f", "/opt/logo.png"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, std::string(kSizeWarning) + kEraseProgress + kSuccess);
        expect_flashed(b, expected_raw(272, 480, s[0], s[1]));
        expect_flash_sequence(b);
    }
}

TEST(Logoburn, KeepLeavesTheRawFileInTmp)
{
    struct Case {
        std::vector<std::string> args;
        int w, h;
        bool warning;
    } cases[] = {
        {{"-k", "/opt/logo.png"}, 272, 480, false},
        {{"-f", "-k", "/opt/logo.png"}, 50, 60, true},
        {{"-k", "-f", "/opt/logo.png"}, 500, 500, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(join(c.args));
        LogoBoard b;
        b.image("/opt/logo.png", c.w, c.h);
        // A raw file left by an earlier run, longer than the new one.
        b.board().write_file("/tmp/bl.raw", std::string(500000, 'x'));
        Result r = b.run(c.args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, std::string(c.warning ? kSizeWarning : "") + kEraseProgress + kSuccess);
        const std::string raw = expected_raw(272, 480, c.w, c.h);
        ASSERT_TRUE(b.raw_left());
        EXPECT_EQ(difference(b.raw(), raw), "");
        expect_flashed(b, raw);
    }
}

TEST(Logoburn, PartitionSmallerThanTheLogoGetsTheWholePixelsThatFit)
{
    // A 4 x 2 display (24 bytes of raw logo) and 8-byte NAND pages.
    struct Case {
        const char *line;
        size_t size;
        size_t raw_size;
        bool truncated;
    } cases[] = {
        {"mtd3: 00000010 00000010 \"nand.bootlogo\"", 16, 15, true},   // 5 pixels, one byte left over
        {"mtd3: 00000008 00000008 \"nand.bootlogo\"", 8, 6, true},     // 2 pixels
        {"mtd3: 00000018 00000018 \"nand.bootlogo\"", 24, 24, false},  // exactly the logo
        {"mtd3: 00000020 00000020 \"nand.bootlogo\"", 32, 24, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        LogoBoard b;
        b.setting("fb.conf", "/dev/fb0 xres=4 yres=2\n");
        b.setting("mtd.conf", "page_size 8\n");
        b.mtd_table(std::string("dev:    size   erasesize  name\n") + c.line + "\n");
        b.image("/opt/logo.png", 4, 2);
        Result r = b.run({"-k", "/opt/logo.png"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find(kTruncated) != std::string::npos, c.truncated) << r.out;
        EXPECT_NE(r.out.find(kSuccess), std::string::npos) << r.out;
        const std::string raw = expected_raw(4, 2, 4, 2, c.size);
        EXPECT_EQ(raw.size(), c.raw_size);
        EXPECT_EQ(difference(b.raw(), raw), "");
        expect_flashed(b, raw, c.size);
    }

    // The terminal's display and a partition of 128 KiB: 43690 pixels.
    LogoBoard b;
    b.mtd_table("mtd3: 00020000 00020000 \"nand.bootlogo\"\n");
    b.image("/opt/logo.png", 272, 480);
    Result r = b.run({"/opt/logo.png"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, std::string(kTruncated) + "Erasing 128 Kibyte @ 0 -- 100 % complete\n" + kSuccess);
    const std::string raw = expected_raw(272, 480, 272, 480, 0x20000);
    EXPECT_EQ(raw.size(), 131070u);
    expect_flashed(b, raw, 0x20000);
}

// nandwrite programs whole pages from the start of the partition, padding
// the last one: a logo is cut to the partition's whole pages, and a
// partition that takes no whole page, or whose page is not known, is
// refused before it is erased (the old logo stays).
TEST(Logoburn, LogoIsCutToWholeFlashPagesAndARefusalComesBeforeTheErase)
{
    const std::string raw_logo = expected_raw(272, 480, 272, 480);
    auto erased = [](const char *last_block) {
        return std::string("Erasing 128 Kibyte @ ") + last_block + " -- 100 % complete\n";
    };
    auto small = [](size_t size) {
        return "error: bootloader partition (" + std::to_string(size) +
               " bytes) is smaller than one flash page (2048 bytes)\n";
    };
    auto cut = [](size_t size, size_t page, size_t writable) {
        return "warning: bootloader partition (" + std::to_string(size) + " bytes) is no whole number of flash pages (" +
               std::to_string(page) + " bytes): only " + std::to_string(writable) + " bytes can be written\n";
    };
    struct Case {
        const char *what;
        size_t size;        // the partition, with 128 KiB erase blocks
        const char *page;   // the kernel's page (sysfs writesize), or nullptr
        int status;
        size_t written;     // bytes of the logo flashed; 0: nothing flashed
        size_t pages;
        std::string out;
    } cases[] = {
        {"3 bytes", 3, "2048", 1, 0, 0, small(3)},
        {"2047 bytes", 2047, "2048", 1, 0, 0, small(2047)},
        {"one page", 2048, "2048", 0, 2046, 1, kTruncated + erased("0") + kSuccess},
        {"one page and a byte", 2049, "2048", 0, 2046, 1, cut(2049, 2048, 2048) + kTruncated + erased("0") + kSuccess},
        {"the logo's size", 391680, "2048", 0, 391167, 191,
         cut(391680, 2048, 391168) + kTruncated + erased("40000") + kSuccess},
        {"the logo's size, 4 KiB pages", 391680, "4096", 0, 389118, 95,
         cut(391680, 4096, 389120) + kTruncated + erased("40000") + kSuccess},
        {"whole pages, more than the logo", 393216, "2048", 0, 391680, 192, erased("40000") + kSuccess},
        {"whole pages, less than the logo", 389120, "2048", 0, 389118, 190, kTruncated + erased("40000") + kSuccess},
        {"no whole pages, the logo's pages fit", 400000, "2048", 0, 391680, 192, erased("60000") + kSuccess},
        // A kernel without the page attribute: whole erase blocks are
        // whole pages; anything else cannot be known to fit.
        {"whole erase blocks, no page", 393216, nullptr, 0, 391680, 192, erased("40000") + kSuccess},
        {"the logo's size, no page", 391680, nullptr, 1, 0, 0,
         "error: couldn't get the flash page size of bootloader partition\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + std::to_string(c.size) + " bytes");
        LogoBoard b;
        char line[80];
        std::snprintf(line, sizeof line, "mtd3: %08zx 00020000 \"nand.bootlogo\"\n", c.size);
        b.mtd_table(std::string("dev:    size   erasesize  name\n") + line);
        if (c.page) {
            b.board().write_file("/sys/class/mtd/mtd3/writesize", std::string(c.page) + "\n");
            b.setting("mtd.conf", std::string("page_size ") + c.page + "\n");
        }
        b.image("/opt/logo.png", 272, 480);
        b.old_logo(c.size);
        Result r = b.run({"/opt/logo.png"});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(b.raw_left());
        if (c.written == 0) {
            expect_nothing_flashed(b);
            EXPECT_EQ(difference(b.partition(), std::string(c.size, '\0')), "") << "the old logo stays";
            continue;
        }
        expect_flash_sequence(b);
        const std::string raw = raw_logo.substr(0, c.written);
        expect_flashed(b, raw, c.size);
        EXPECT_NE(b.log().find("mtd: mtd3 written " + std::to_string(c.pages) + " pages (" + std::to_string(c.written) +
                               " bytes) from 0x0\n"),
                  std::string::npos)
            << b.log();
    }
}

TEST(Logoburn, LogoPartitionIsTakenOnlyByItsNameAndAnMtdDevice)
{
    const std::string header = "dev:    size   erasesize  name\n";
    const std::string others = "mtd0: 00080000 00020000 \"nand.bootloader\"\nmtd2: 00400000 00020000 \"nand.kernel\"\n";
    struct Case {
        std::string table;
        const char *device;  // nullptr: no logo partition
    } cases[] = {
        {header + others, nullptr},
        {header, nullptr},
        {"", nullptr},
        {header + others + "mtd3: 00100000 00020000 nand.bootlogo\n", nullptr},
        {header + others + "mtd3: 00100000 00020000 \"nand.bootlogo2\"\n", nullptr},
        {header + others + "mtd3: 00100000 00020000 \"NAND.BOOTLOGO\"\n", nullptr},
        // The device word must be mtdN with its colon.
        {header + "mtd3 00100000 00020000 \"nand.bootlogo\"\n", nullptr},
        {header + "mtdx: 00100000 00020000 \"nand.bootlogo\"\n", nullptr},
        {header + "mtd: 00100000 00020000 \"nand.bootlogo\"\n", nullptr},
        {header + "../sda: 00100000 00020000 \"nand.bootlogo\"\n", nullptr},
        {header + "mtd3;: 00100000 00020000 \"nand.bootlogo\"\n", nullptr},
        {header + "mtd3$(: 00100000 00020000 \"nand.bootlogo\"\n", nullptr},
        {header + "ubi3: 00100000 00020000 \"nand.bootlogo\"\n", nullptr},
        {header + others + "mtd12: 00100000 00020000 \"nand.bootlogo\"\n", "mtd12"},
        {header + "mtd3;: 00100000 00020000 \"nand.bootlogo\"\nmtd5: 00100000 00020000 \"nand.bootlogo\"\n",
         "mtd5"},
        {header + "mtd6: 00100000 00020000 \"nand.bootlogo\"\nmtd7: 00100000 00020000 \"nand.bootlogo\"\n",
         "mtd6"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        LogoBoard b;
        b.mtd_table(c.table);
        b.image("/opt/logo.png", 272, 480);
        Result r = b.run({"/opt/logo.png"});
        if (c.device == nullptr) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "error: no bootloader partition was found\n");
            expect_nothing_flashed(b);
            EXPECT_FALSE(fs::exists(b.board().dir() + "/mtd"));
            EXPECT_FALSE(b.raw_left());
        } else {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(r.out, std::string(kEraseProgress) + kSuccess);
            expect_flash_sequence(b, std::string("/dev/") + c.device);
            expect_flashed(b, expected_raw(272, 480, 272, 480), kPartitionSize, c.device);
        }
    }
}

// A partition of no usable size, one too small for a single pixel, or a
// display without pixels would give a raw logo of nothing: refused before the
// partition is erased. The flash stand-ins, as the real tools, would erase a
// partition of 1 or 2 bytes and write nothing into it.
TEST(Logoburn, PartitionWithoutRoomForAPixelOrDisplayWithoutPixelsLeavesThePartitionAsItWas)
{
    const char *size_error = "error: bootloader partition has no valid size\n";
    const char *pixel_error = "error: bootloader partition is too small for one pixel of the image\n";
    const char *display_error = "error: couldn't get display dimensions from framebuffer.\n";
    struct Case {
        const char *what;
        const char *mtd_size;  // the size word of the logo partition's line
        size_t partition;      // the partition's file on the board
        const char *fb_conf;   // the display, or nullptr for the fixture's
        const char *out;
    } cases[] = {
        {"size 0", "00000000", kPartitionSize, nullptr, size_error},
        {"size with a letter beyond f", "0010000g", kPartitionSize, nullptr, size_error},
        {"size with a sign", "-0100000", kPartitionSize, nullptr, size_error},
        {"size that is a word", "size", kPartitionSize, nullptr, size_error},
        {"size 1", "00000001", 1, nullptr, pixel_error},
        {"size 2", "00000002", 2, nullptr, pixel_error},
        {"display of 0 x 0", "00100000", kPartitionSize, "/dev/fb0 xres=0 yres=0\n", display_error},
        {"display without columns", "00100000", kPartitionSize, "/dev/fb0 xres=0 yres=480\n", display_error},
        {"display without rows", "00100000", kPartitionSize, "/dev/fb0 xres=272 yres=0\n", display_error},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LogoBoard b;
        b.mtd_table(std::string("dev:    size   erasesize  name\nmtd3: ") + c.mtd_size + " 00020000 \"nand.bootlogo\"\n");
        if (c.fb_conf)
            b.setting("fb.conf", c.fb_conf);
        b.image("/opt/logo.png", 272, 480);
        b.old_logo(c.partition);
        for (bool keep : {false, true}) {
            std::vector<std::string> args = {"-f", "/opt/logo.png"};
            if (keep)
                args.insert(args.begin(), "-k");
            Result r = b.run(args);
            EXPECT_EQ(r.status, 1) << join(args);
            EXPECT_EQ(r.out, c.out) << join(args);
            expect_nothing_flashed(b);
            EXPECT_EQ(b.partition(), std::string(c.partition, '\0'));
            EXPECT_FALSE(b.raw_left());
        }
    }
}

TEST(Logoburn, MissingPartitionTableFramebufferOrImageStopsBeforeFlashing)
{
    struct Case {
        const char *what;
        void (*prepare)(const LogoBoard &);
        const char *image;
        const char *out;
    } cases[] = {
        {"no /proc/mtd", [](const LogoBoard &b) { fs::remove(b.board().host("/proc/mtd")); }, "/opt/logo.png",
         "error: couldn't open MTD partition table\n"},
        {"no framebuffer", [](const LogoBoard &b) { fs::remove(b.board().dir() + "/fb.conf"); }, "/opt/logo.png",
         "error: couldn't open framebuffer.\n"},
        {"framebuffer refuses to open",
         [](const LogoBoard &b) { b.setting("fb.conf", "/dev/fb0 fail=open:ENODEV\n"); }, "/opt/logo.png",
         "error: couldn't open framebuffer.\n"},
        {"no screen information",
         [](const LogoBoard &b) { b.setting("fb.conf", "/dev/fb0 fail=FBIOGET_VSCREENINFO\n"); }, "/opt/logo.png",
         "error: couldn't get display dimensions from framebuffer.\n"},
        {"no image file", [](const LogoBoard &) {}, "/opt/missing.png",
         "error: couldn't load image file /opt/missing.png\n"},
        {"not an image", [](const LogoBoard &b) { b.board().write_file("/opt/text.png", "not an image\n"); },
         "/opt/text.png", "error: couldn't load image file /opt/text.png\n"},
        {"empty file", [](const LogoBoard &b) { b.board().write_file("/opt/empty.png", ""); }, "/opt/empty.png",
         "error: couldn't load image file /opt/empty.png\n"},
        {"cut image", [](const LogoBoard &b) {
             std::string png = b.board().read_file("/opt/logo.png");
             b.board().write_file("/opt/cut.png", png.substr(0, 60));
         },
         "/opt/cut.png", "error: couldn't load image file /opt/cut.png\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LogoBoard b;
        b.image("/opt/logo.png", 272, 480);
        b.old_logo();
        c.prepare(b);
        Result r = b.run({"-f", c.image});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        expect_nothing_flashed(b);
        EXPECT_EQ(b.partition(), std::string(kPartitionSize, '\0'));
        EXPECT_FALSE(b.raw_left());
    }
}

TEST(Logoburn, FailingFlashToolEndsWithStatusOneAndNoSuccessLine)
{
    const char *erase_error = "error: couldn't erase bootloader partition /dev/mtd3\n";
    const char *write_error = "error: couldn't write bootloader partition /dev/mtd3\n";
    struct Case {
        const char *what;
        const char *mtd_conf;        // failure asked of the stand-ins
        const char *erase_command;   // a board's own flash_erase, or nullptr
        bool lay_nandwrite;
        bool keep;
        const char *error;
        bool wrote;                  // nandwrite ran
        size_t erased_blocks;        // of the old logo's 8
        size_t written;              // bytes written before the failure
    } cases[] = {
        {"erase fails", "fail flash_erase\n", nullptr, true, false, erase_error, false, 0, 0},
        {"erase fails half-way", "fail flash_erase after=3 EROFS\n", nullptr, true, false, erase_error, false, 3, 0},
        {"flash_erase killed", nullptr, "#!/bin/sh\nkill -KILL $$\n", true, false, erase_error, false, 0, 0},
        {"write fails", "fail nandwrite\n", nullptr, true, false, write_error, true, 8, 0},
        {"write fails half-way", "fail nandwrite after=10\n", nullptr, true, false, write_error, true, 8, 20480},
        {"write fails, raw file kept", "fail nandwrite after=1\n", nullptr, true, true, write_error, true, 8, 2048},
        {"no nandwrite", nullptr, nullptr, false, false, write_error, false, 8, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LogoBoard b(c.lay_nandwrite);
        b.image("/opt/logo.png", 272, 480);
        b.old_logo();
        if (c.mtd_conf)
            b.setting("mtd.conf", c.mtd_conf);
        if (c.erase_command)
            b.board().add_command("flash_erase", c.erase_command);
        std::vector<std::string> args = {"/opt/logo.png"};
        if (c.keep)
            args.insert(args.begin(), "-k");
        Result r = b.run(args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(kSuccess), std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - std::string(c.error).size()), c.error) << "the error is the last line";
        std::string log = b.log();
        EXPECT_EQ(log.find("core: sync"), std::string::npos) << log;
        EXPECT_EQ(log.find("cmd: nandwrite") != std::string::npos, c.wrote) << log;
        EXPECT_EQ(b.raw_left(), c.keep);

        // What the failure left in the partition.
        const std::string raw = expected_raw(272, 480, 272, 480);
        std::string want = std::string(c.erased_blocks * 0x20000, '\xFF') +
                           std::string(kPartitionSize - c.erased_blocks * 0x20000, '\0');
        want.replace(0, c.written, raw.substr(0, c.written));
        EXPECT_EQ(difference(b.partition(), want), "");
    }
}

// The raw file's path is in /tmp, where any local user can put something
// before a run: a link is never followed, and a FIFO, a folder, anything
// but a regular file is refused at once. A FIFO is never waited on, for a
// reader nor for room, whether or not someone holds it open to read.
TEST(Logoburn, RawFilePathHoldingAnythingButARegularFileIsRefused)
{
    enum Kind { kLinkToFile, kLinkToMissingFile, kFifo, kFifoWithReader, kFolder };
    struct Case {
        const char *what;
        Kind kind;
    } cases[] = {
        {"link to a file", kLinkToFile},
        {"link to a missing file", kLinkToMissingFile},
        {"FIFO", kFifo},
        {"FIFO with a reader waiting", kFifoWithReader},
        {"folder", kFolder},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LogoBoard b;
        b.image("/opt/logo.png", 272, 480);
        b.old_logo();
        const std::string raw = b.board().host("/tmp/bl.raw");
        int reader = -1;
        switch (c.kind) {
        case kLinkToFile:
            b.board().write_file("/opt/victim", "precious\n");
            fs::create_symlink("/opt/victim", raw);
            break;
        case kLinkToMissingFile:
            fs::create_symlink("/opt/created", raw);
            break;
        case kFifo:
        case kFifoWithReader:
            ASSERT_EQ(mkfifo(raw.c_str(), 0666), 0) << std::strerror(errno);
            if (c.kind == kFifoWithReader) {
                reader = open(raw.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(reader, 0) << std::strerror(errno);
            }
            break;
        case kFolder:
            b.board().write_file("/tmp/bl.raw/inside", "kept\n");
            break;
        }
        Result r = b.run({"-k", "/opt/logo.png"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.out, "error: couldn't open raw image file\n");
        expect_nothing_flashed(b);
        EXPECT_EQ(b.partition(), std::string(kPartitionSize, '\0'));

        // What was there stays as it was.
        const fs::file_status st = fs::symlink_status(raw);
        switch (c.kind) {
        case kLinkToFile:
            EXPECT_TRUE(fs::is_symlink(st));
            EXPECT_EQ(b.board().read_file("/opt/victim"), "precious\n");
            break;
        case kLinkToMissingFile:
            EXPECT_TRUE(fs::is_symlink(st));
            EXPECT_FALSE(b.board().exists("/opt/created"));
            break;
        case kFifo:
        case kFifoWithReader:
            EXPECT_TRUE(fs::is_fifo(st));
            if (reader >= 0) {
                // Empty and without a writer: the end of the file at once.
                char byte;
                EXPECT_EQ(read(reader, &byte, 1), 0) << "nothing is written into the FIFO";
                close(reader);
            }
            break;
        case kFolder:
            EXPECT_TRUE(fs::is_directory(st));
            EXPECT_EQ(b.board().read_file("/tmp/bl.raw/inside"), "kept\n");
            break;
        }
    }
}

namespace {

// A regular file laid at the raw file's path before logoburn runs.
struct LaidFile {
    const char *what;
    bool others;  // another user's (uid 1001), else the test user's own
    mode_t mode;
    bool keep;  // logoburn -k
};

// A regular file at the raw file's path, whoever made it, is never written
// into: its owner could change or grow it until nandwrite has read it. Its
// name is removed and the raw file made anew, the board's own (the user
// the board runs as: the test's user), writable by no one else. A second
// name kept for the file shows it untouched.
void expect_replaced_never_written_into(const LaidFile &c)
{
    SCOPED_TRACE(c.what);
    const uid_t owner = c.others ? 1001 : geteuid();
    const std::string planted = "EVILEVIL: another user's bytes\n";
    LogoBoard b;
    b.image("/opt/logo.png", 272, 480);
    b.old_logo();
    const std::string raw_path = b.board().host("/tmp/bl.raw");
    const std::string second_name = b.board().dir() + "/second-name";
    b.board().write_file("/tmp/bl.raw", planted);
    ASSERT_EQ(chown(raw_path.c_str(), owner, owner), 0) << std::strerror(errno);
    ASSERT_EQ(chmod(raw_path.c_str(), c.mode), 0) << std::strerror(errno);
    ASSERT_EQ(link(raw_path.c_str(), second_name.c_str()), 0) << std::strerror(errno);
    struct stat before;
    ASSERT_EQ(lstat(second_name.c_str(), &before), 0);

    std::vector<std::string> args = {"/opt/logo.png"};
    if (c.keep)
        args.insert(args.begin(), "-k");
    // No mask to hide a raw file made writable by others.
    const mode_t mask = umask(0);
    Result r = b.run(args);
    umask(mask);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, std::string(kEraseProgress) + kSuccess);
    const std::string raw = expected_raw(272, 480, 272, 480);
    expect_flashed(b, raw);
    expect_flash_sequence(b);

    // The file is as it was, only its name in /tmp is gone.
    EXPECT_EQ(difference(read_host(second_name), planted), "");
    struct stat after;
    ASSERT_EQ(lstat(second_name.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, owner);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_nlink, 1u);

    struct stat made;
    if (!c.keep) {
        EXPECT_NE(lstat(raw_path.c_str(), &made), 0) << "the raw file is removed after flashing";
        return;
    }
    ASSERT_EQ(lstat(raw_path.c_str(), &made), 0) << std::strerror(errno);
    EXPECT_TRUE(S_ISREG(made.st_mode));
    EXPECT_NE(made.st_ino, before.st_ino) << "a file of its own";
    EXPECT_EQ(made.st_uid, geteuid());
    EXPECT_EQ(made.st_mode & 022, 0u) << "writable by its owner only";
    EXPECT_EQ(difference(b.raw(), raw), "");
}

}  // namespace

// The raw file an earlier run kept, the test user's own as the board's.
TEST(Logoburn, RegularFileAtRawFilePathIsReplacedNeverWrittenInto)
{
    const LaidFile cases[] = {
        {"raw file of an earlier run, with a second name", false, 0644, true},
        {"raw file of an earlier run, with a second name, raw file not kept", false, 0644, false},
    };
    for (const LaidFile &c : cases)
        expect_replaced_never_written_into(c);
}

// A file another user left there, writable by all.
TEST(Logoburn, AnotherUsersFileAtRawFilePathIsReplacedNeverWrittenInto)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root gives a file to another user";
    const LaidFile cases[] = {
        {"file of another user, writable by all", true, 0666, true},
        {"file of another user, writable by all, raw file not kept", true, 0666, false},
    };
    for (const LaidFile &c : cases)
        expect_replaced_never_written_into(c);
}

// Another local user can race logoburn in the sticky /tmp: once the raw
// file's path is clear (the raw file of an earlier run removed, or nothing
// found there) and before logoburn makes its file, something appears there.
// It is refused as it would be had it been there from the start: nothing is
// flashed, and it stays as it was. The racer runs logoburn traced and, at
// that moment, puts in place what the test laid beside the path.
TEST(Logoburn, WhatAppearsAtRawFilePathOnceItIsClearedIsRefused)
{
    enum Kind { kOthersFile, kLinkToFile, kFifoWithReader };
    const struct {
        const char *what;
        Kind kind;
    } kinds[] = {
        {"file of another user, writable by all", kOthersFile},
        {"link to a file", kLinkToFile},
        {"FIFO with a reader waiting", kFifoWithReader},
    };
    const std::string planted = "EVILEVIL: another user's bytes\n";
    for (const auto &k : kinds) {
        for (const std::string after : {"removed", "missing"}) {
            SCOPED_TRACE(std::string(k.what) + ", once the path was " + after);
            LogoBoard b;
            b.image("/opt/logo.png", 272, 480);
            b.old_logo();
            if (after == "removed")
                b.board().write_file("/tmp/bl.raw", "the raw logo of an earlier run\n");
            const std::string laid = b.board().host("/tmp/laid");
            const std::string raw_path = b.board().host("/tmp/bl.raw");
            const std::string victim = b.board().host("/opt/victim");
            int reader = -1;
            switch (k.kind) {
            case kOthersFile:
                b.board().write_file("/tmp/laid", planted);
                ASSERT_EQ(chmod(laid.c_str(), 0666), 0) << std::strerror(errno);
                if (chown(laid.c_str(), 1001, 1001) != 0)
                    std::cout << "the file is the test user's own: only root gives a file to another user ("
                              << std::strerror(errno) << ")\n";
                break;
            case kLinkToFile:
                b.board().write_file("/opt/victim", "precious\n");
                ASSERT_EQ(symlink("/opt/victim", laid.c_str()), 0) << std::strerror(errno);
                break;
            case kFifoWithReader:
                ASSERT_EQ(mkfifo(laid.c_str(), 0666), 0) << std::strerror(errno);
                reader = open(laid.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(reader, 0) << std::strerror(errno);
                // Room for the whole raw logo, and a flash that would fail:
                // a FIFO written into shows as a wrong result, not as a
                // logoburn or nandwrite that waits for ever.
                ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 1 << 19), 391680) << std::strerror(errno);
                b.setting("mtd.conf", "fail flash_erase\n");
                break;
            }
            const std::string laid_before = nodes::identity(laid);
            const std::string victim_before = nodes::identity(victim);

            Result r = b.board().run(
                {RACER, "--after", after, "/tmp/bl.raw", "--put", "/tmp/laid", "--", LOGOBURN, "/opt/logo.png"});
            if (r.status == 77 && r.err.find("racer: system calls cannot be traced here") != std::string::npos) {
                if (reader >= 0)
                    close(reader);
                GTEST_SKIP() << r.err;
            }
            EXPECT_NE(r.err.find("racer: /tmp/laid put at /tmp/bl.raw\n"), std::string::npos) << r.err;
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_EQ(r.out, "error: couldn't open raw image file\n");
            expect_nothing_flashed(b);
            EXPECT_EQ(difference(b.partition(), std::string(kPartitionSize, '\0')), "") << "the old logo stays";

            // What was put there stays as it was.
            EXPECT_EQ(nodes::identity(raw_path), laid_before);
            switch (k.kind) {
            case kOthersFile:
                EXPECT_EQ(difference(read_host(raw_path), planted), "");
                break;
            case kLinkToFile: {
                std::error_code ec;
                EXPECT_EQ(fs::read_symlink(raw_path, ec), "/opt/victim") << ec.message();
                EXPECT_EQ(nodes::identity(victim), victim_before);
                EXPECT_EQ(difference(b.board().read_file("/opt/victim"), "precious\n"), "");
                break;
            }
            case kFifoWithReader: {
                // Empty and without a writer: the end of the file at once.
                char byte;
                EXPECT_EQ(read(reader, &byte, 1), 0) << "nothing is written into the FIFO";
                close(reader);
                break;
            }
            }
        }
    }
}

namespace {

// Files the processes started in its scope write cannot grow beyond
// `bytes`; past it a write fails (EFBIG) as on a full file system.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit l = old_;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit old_{};
    void (*old_handler_)(int) = SIG_DFL;
};

}  // namespace

TEST(Logoburn, RawFileThatCannotBeWrittenWholeIsNeverFlashed)
{
    // A display whose raw logo (1440000 bytes) does not fit below the
    // limit, while its screen memory (960000 bytes at 16 bits) does.
    const size_t partition = 0x200000;
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "-k" : "without -k");
        LogoBoard b;
        b.setting("fb.conf", "/dev/fb0 xres=800 yres=600 bpp=16\n");
        b.mtd_table("mtd3: 00200000 00020000 \"nand.bootlogo\"\n");
        b.image("/opt/logo.png", 800, 600);
        b.old_logo(partition);
        std::vector<std::string> argv = {LOGOBURN, "/opt/logo.png"};
        if (keep)
            argv.insert(argv.begin() + 1, "-k");
        std::unique_ptr<simboard::Process> p;
        {
            FileSizeLimit full(1000000);
            p = b.board().spawn(argv);
        }
        p->close_input();
        EXPECT_EQ(p->wait(), 1) << p->out() << p->err();
        EXPECT_EQ(p->out(), "error: couldn't write raw image file\n");
        expect_nothing_flashed(b);
        EXPECT_EQ(b.partition(), std::string(partition, '\0'));
        EXPECT_FALSE(b.raw_left()) << "no cut logo stays behind";
    }
}
