// The flash utility stand-ins that logoburn's tests rely on: they refuse
// what the real tools refuse and write the partition as NAND would.
#include "board.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using simboard::Board;
using simboard::Result;

namespace fs = std::filesystem;

namespace {

const size_t kSize = 0x100000;   // mtd3 of the fixture
const size_t kBlock = 0x20000;

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spill(const std::string &path, const std::string &content)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

Board flash_board()
{
    Board b(simboard::fixture("tests/logoburn/fixtures/terminal"));
    // The partition holds zeros, so every byte erased or written shows.
    spill(b.dir() + "/mtd/mtd3", std::string(kSize, '\0'));
    return b;
}

std::string partition(const Board &b) { return slurp(b.dir() + "/mtd/mtd3"); }

std::string join(const std::vector<std::string> &args)
{
    std::string s;
    for (const auto &a : args)
        s += a + " ";
    return s;
}

}  // namespace

TEST(FlashStandIns, RefuseWhatTheToolsRefuse)
{
    struct Case {
        std::vector<std::string> argv;
        const char *error;  // part of the line on standard error
    } cases[] = {
        {{"flash_erase", "/dev/mtd3", "0"}, "Usage: flash_erase"},
        {{"flash_erase", "-x", "/dev/mtd3", "0", "0"}, "Usage: flash_erase"},
        {{"flash_erase", "/dev/mtd9", "0", "0"}, "/dev/mtd9: No such file or directory"},
        {{"flash_erase", "/dev/sda", "0", "0"}, "/dev/sda: not an MTD device"},
        {{"flash_erase", "mtd3", "0", "0"}, "mtd3: not an MTD device"},
        {{"flash_erase", "/dev/mtd3", "0x100", "0"}, "not a multiple of the erase block size"},
        {{"flash_erase", "/dev/mtd3", "0x100000", "0"}, "beyond the end of the device"},
        {{"flash_erase", "/dev/mtd3", "0", "9"}, "beyond the end of the device"},
        {{"flash_erase", "/dev/mtd3", "zero", "0"}, "bad start offset"},
        {{"nandwrite", "-p", "/dev/mtd3"}, "Usage: nandwrite"},
        {{"nandwrite", "-p", "-s", "/dev/mtd3", "/opt/page"}, "Usage: nandwrite"},
        {{"nandwrite", "-p", "/dev/mtd3", "-"}, "Usage: nandwrite"},
        {{"nandwrite", "-p", "/dev/mtd3", "/opt/missing"}, "/opt/missing: No such file or directory"},
        {{"nandwrite", "/dev/mtd3", "/opt/odd"}, "Input file is not page-aligned. Use the padding option."},
        {{"nandwrite", "-p", "/dev/mtd3", "/opt/big"}, "Input file does not fit into device"},
        {{"nandwrite", "-p", "/dev/mtd1", "/opt/page"}, "/dev/mtd1: No such file or directory"},
    };
    Board b = flash_board();
    b.write_file("/opt/page", std::string(2048, 'p'));
    b.write_file("/opt/odd", std::string(3000, 'o'));
    b.write_file("/opt/big", std::string(kSize + 1, 'b'));
    b.write_file("/proc/mtd", "mtd3: 00100000 00020000 \"nand.bootlogo\"\n");
    for (const auto &c : cases) {
        Result r = b.run(c.argv);
        EXPECT_EQ(r.status, 1) << join(c.argv);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << join(c.argv) << ": " << r.err;
    }
    EXPECT_EQ(partition(b), std::string(kSize, '\0')) << "nothing refused changed the partition";
}

TEST(FlashStandIns, EraseFillsTheBlocksAskedFor)
{
    struct Case {
        const char *start, *count;
        size_t from, to;
    } cases[] = {
        {"0", "0", 0, kSize},
        {"0x20000", "2", kBlock, 3 * kBlock},
        {"917504", "0", 7 * kBlock, kSize},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.count);
        Board b = flash_board();
        Result r = b.run({"flash_erase", "-q", "/dev/mtd3", c.start, c.count});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        std::string want(kSize, '\0');
        want.replace(c.from, c.to - c.from, std::string(c.to - c.from, '\xFF'));
        EXPECT_TRUE(partition(b) == want);
    }
}

TEST(FlashStandIns, WriteProgramsPagesAsNandDoes)
{
    Board b = flash_board();
    // Only the first page erased: NAND programming only clears bits, so the
    // second page, never erased, keeps its zeros.
    std::string before(kSize, '\0');
    before.replace(0, 2048, std::string(2048, '\xFF'));
    spill(b.dir() + "/mtd/mtd3", before);
    b.write_file("/opt/data", std::string(3000, '\x5A'));
    Result r = b.run({"nandwrite", "-p", "/dev/mtd3", "/opt/data"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Writing data to block 0 at offset 0x0\n");
    std::string want = before;
    want.replace(0, 2048, std::string(2048, '\x5A'));
    EXPECT_TRUE(partition(b) == want);

    // A missing partition file starts erased; one of another size is refused.
    fs::remove(b.dir() + "/mtd/mtd3");
    r = b.run({"nandwrite", "-q", "-p", "/dev/mtd3", "/opt/data"});
    EXPECT_EQ(r.status, 0) << r.err;
    want = std::string(kSize, '\xFF');
    want.replace(0, 3000, std::string(3000, '\x5A'));
    EXPECT_TRUE(partition(b) == want);
    spill(b.dir() + "/mtd/mtd3", std::string(100, '\0'));
    r = b.run({"flash_erase", "/dev/mtd3", "0", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("holds 100 bytes"), std::string::npos) << r.err;
}

// The real tools take the partition's geometry from the device and refuse no
// size: a partition that is no whole number of erase blocks ends in a short
// block, erased as far as it goes, and one of less than a page takes an empty
// file.
TEST(FlashStandIns, APartitionOfAnySizeIsTakenAsItIs)
{
    struct Case {
        size_t size;
        const char *start, *count;
        int status;
        size_t from, to;  // the bytes erased
    } cases[] = {
        {1, "0", "0", 0, 0, 1},
        {2, "0", "1", 0, 0, 2},
        {kSize + kBlock / 2, "0", "0", 0, 0, kSize + kBlock / 2},
        {kSize + kBlock / 2, "0x100000", "0", 0, kSize, kSize + kBlock / 2},
        {kSize + kBlock / 2, "0xe0000", "2", 0, kSize - kBlock, kSize + kBlock / 2},
        {kSize + kBlock / 2, "0", "10", 1, 0, 0},
        {1, "0x20000", "0", 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + ": " + c.start + " " + c.count);
        Board b(simboard::fixture("tests/logoburn/fixtures/terminal"));
        char line[80];
        std::snprintf(line, sizeof line, "mtd3: %08zx 00020000 \"nand.bootlogo\"\n", c.size);
        b.write_file("/proc/mtd", line);
        spill(b.dir() + "/mtd/mtd3", std::string(c.size, '\0'));
        Result r = b.run({"flash_erase", "-q", "/dev/mtd3", c.start, c.count});
        EXPECT_EQ(r.status, c.status) << r.err;
        std::string want(c.size, '\0');
        want.replace(c.from, c.to - c.from, std::string(c.to - c.from, '\xFF'));
        EXPECT_TRUE(partition(b) == want);
    }

    // An empty file fits any partition: nothing is written.
    Board b(simboard::fixture("tests/logoburn/fixtures/terminal"));
    b.write_file("/proc/mtd", "mtd3: 00000002 00020000 \"nand.bootlogo\"\n");
    spill(b.dir() + "/mtd/mtd3", "\xFF\xFF");
    b.write_file("/opt/empty", "");
    Result r = b.run({"nandwrite", "-p", "-q", "/dev/mtd3", "/opt/empty"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(partition(b), "\xFF\xFF");
    EXPECT_NE(b.log().find("mtd: mtd3 written 0 pages (0 bytes) from 0x0"), std::string::npos) << b.log();
}
