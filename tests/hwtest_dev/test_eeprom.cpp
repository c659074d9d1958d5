// The EEPROM programs romsweep, romvaultprobe and romholdprobe on the
// simulated board's EEPROM: a user area of fixed size, two hidden
// partitions behind their unlock attributes.
#include <chrono>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "devtest.h"

using simboard::Board;
using namespace devtest;

namespace {

const size_t kBlock = 56;
// 512 blocks of 56 bytes make 28672 bytes, the size the first test gives its board.
const size_t kUserArea = 512 * kBlock;

// The order of the table matters to the expected texts below: entry 0 is /dev/eeprom1 and entry 1
// is /dev/eeprom2.
const HiddenPartition &sys() { return hidden_partitions()[0]; }
const HiddenPartition &app() { return hidden_partitions()[1]; }

// A board whose EEPROM has the settings given (size, faults); the hidden
// partitions are added as the build knows them unless `partitions` is set.
Board eeprom_board(const std::string &settings, const std::string *partitions = nullptr)
{
    Board b;
    // Partition lines are appended directly to the settings, so settings that are not empty must
    // end with a newline. A string passed through the pointer replaces both default lines, which
    // lets a test leave one partition out or change its flags.
    std::string conf = settings;
    if (partitions)
        conf += *partitions;
    else
        conf += partition_line(sys()) + partition_line(app());
    write_board_file(b, "eeprom.conf", conf);
    return b;
}

// The user area's contents as the board keeps them.
std::string user_area(const Board &b) { return read_board_file(b, "eeprom/eeprom0"); }

// Each byte's value is its offset within the block, 0 to 55. The byte at device offset 293 = 5 *
// 56 + 13 is therefore written as 13, and a differing byte's expected value can be worked out from
// its address.
std::string pattern_block()
{
    std::string s;
    for (size_t k = 0; k < kBlock; ++k)
        s += static_cast<char>(k);
    return s;
}

// The program prints one dot for each block it has finished, so the number of dots before a
// message is also the number of the block that failed.
std::string dots(size_t n) { return repeat(".", n); }

const char kStart[] = "romsweep started\nprocessing eeprom device /dev/eeprom0 ...\n";

// ---------------------------------------------------------------- romsweep

TEST(RomSweep, WritesVerifiesAndErasesTheWholeUserArea)
{
    Board b = eeprom_board("size 28672\n");
    // Whatever the area held before, it ends erased.
    write_board_file(b, "eeprom/eeprom0", std::string(kUserArea, '\x5a'));
    auto r = b.run({program("romsweep")});
    EXPECT_EQ(r.status, 0) << r.out;
    // Each of the three phases runs over all 512 blocks before the next begins. The text is
    // compared exactly, spelling included.
    EXPECT_EQ(r.out, std::string(kStart) + "writing data" + dots(512) + "\nreading data" + dots(512) +
                         "\nformating EEPROM" + dots(512) + "\nromsweep successful\n");
    // Erased means that each byte is 0xff, different from both the 0x5a fill and the pattern.
    EXPECT_EQ(user_area(b), std::string(kUserArea, '\xff'));
    // The area is written twice, pattern and then erasure, 2 * 28672 = 57344 bytes, but read once:
    // the erased contents are not read back.
    EXPECT_NE(b.log().find("eeprom: close /dev/eeprom0 (28672 bytes read, 57344 written)"), std::string::npos)
        << b.log();
}

TEST(RomSweep, DeviceShorterThanTheUserAreaFailsAtTheFirstBlockThatDoesNotFit)
{
    // The address is the block number times 56: 17 * 56 = 952 = 0x3b8. It is printed as a pointer,
    // so address 0 comes out as the C library's "(nil)".
    struct Case {
        size_t size;
        const char *line;
    } cases[] = {
        {1000, "romsweep failed: cannot write block 17 at address 0x3b8\n"},   // 48 of 56 bytes fit
        {1008, "romsweep failed: cannot write block 18 at address 0x3f0\n"},   // ends on a block
        {28671, "romsweep failed: cannot write block 511 at address 0x6fc8\n"},  // one byte short
        {0, "romsweep failed: cannot write block 0 at address (nil)\n"},
    };
    for (const auto &c : cases) {
        Board b = eeprom_board("size " + std::to_string(c.size) + "\n");
        auto r = b.run({program("romsweep")});
        EXPECT_EQ(r.status, 1) << c.size;
        // Integer division gives the blocks that fit whole, which is also the number of the first
        // block that does not: 1000 / 56 = 17.
        size_t blocks = c.size / kBlock;
        EXPECT_EQ(r.out, std::string(kStart) + "writing data" + dots(blocks) + c.line) << c.size;
        // What fits stays written: the whole blocks and the start of the next.
        std::string expected = repeat(pattern_block(), blocks) + pattern_block().substr(0, c.size % kBlock);
        // For 1000 bytes the remainder is 48, so 17 full blocks are followed by the first 48 bytes
        // of the pattern. For 1008 it is 0 and nothing follows.
        EXPECT_EQ(user_area(b), expected) << c.size;
    }
}

TEST(RomSweep, FailingSeekReadOrWriteNamesTheBlockAndLeavesTheAreaPartlyWritten)
{
    // The faults are placed by arithmetic. One seek per block means 600 - 512 = 88 reading seeks
    // succeed. Offset 570 lies in block 10, which starts at 560. Offset 10529 is the second byte
    // of block 188, and after=1 lets the pattern through so that the erasing write fails.
    struct Case {
        const char *fault;
        const char *phase;
        size_t block;  // of that phase
        const char *line;
    } cases[] = {
        // 512 seeks for writing, then the reading's.
        {"fail lseek EIO after=600", "reading data", 88, "romsweep failed: cannot seek block 88 at address 0x1340\n"},
        // A cell that cannot be read; one that can be written once only.
        {"fail read EIO at=570", "reading data", 10, "romsweep failed: cannot read block 10 at address 0x230\n"},
        {"fail write EIO at=10529 after=1", "formating EEPROM", 188,
         "romsweep failed: cannot write block 188 at address 0x2920\n"},
        {"fail write ENOSPC", "writing data", 0, "romsweep failed: cannot write block 0 at address (nil)\n"},
    };
    for (const auto &c : cases) {
        Board b = eeprom_board(std::string(c.fault) + "\n");
        auto r = b.run({program("romsweep")});
        EXPECT_EQ(r.status, 1) << c.fault;
        // The phases run in the order writing, reading, erasing. Each phase before the failing one
        // adds its full row of 512 dots and a newline; the failing one adds its finished blocks
        // and then the message on the same line.
        std::string expected = kStart;
        if (std::string(c.phase) != "writing data")
            expected += "writing data" + dots(512) + "\n";
        if (std::string(c.phase) == "formating EEPROM")
            expected += "reading data" + dots(512) + "\n";
        expected += c.phase + dots(c.block) + c.line;
        EXPECT_EQ(r.out, expected) << c.fault;
        EXPECT_EQ(r.out.find("successful"), std::string::npos) << c.fault;
    }
    // A failure while erasing leaves the erased blocks before the written ones.
    Board b = eeprom_board("fail write EIO at=10529 after=1\n");
    b.run({program("romsweep")});
    // The failed write changed nothing in block 188, so the pattern starts there: 188 erased
    // blocks, then 512 - 188 = 324 written ones.
    EXPECT_EQ(user_area(b), std::string(188 * kBlock, '\xff') + repeat(pattern_block(), 512 - 188));
}

TEST(RomSweep, DifferingByteNamesWrittenAndReadValueAfterTheGoodBlocks)
{
    // The values are printed in hexadecimal without padding. Offset 293 is byte 13 of block 5,
    // written as D. Offset 28671 is byte 55 of block 511, written as 37.
    struct Case {
        const char *stuck;
        size_t block;
        const char *line;
    } cases[] = {
        {"stuck 293 0", 5, "romsweep failed: data differs from written data: w:D r:0\n"},  // block 5, byte 13
        {"stuck 0 0xff", 0, "romsweep failed: data differs from written data: w:0 r:FF\n"},
        {"stuck 28671 0x12", 511, "romsweep failed: data differs from written data: w:37 r:12\n"},
    };
    for (const auto &c : cases) {
        Board b = eeprom_board(std::string(c.stuck) + "\n");
        auto r = b.run({program("romsweep")});
        EXPECT_EQ(r.status, 1) << c.stuck;
        EXPECT_EQ(r.out, std::string(kStart) + "writing data" + dots(512) + "\nreading data" + dots(c.block) + c.line)
            << c.stuck;
        // Never erased: the pattern stays.
        EXPECT_EQ(user_area(b), repeat(pattern_block(), 512)) << c.stuck;
        // The device is closed on the failure path as well.
        EXPECT_NE(b.log().find("eeprom: close /dev/eeprom0"), std::string::npos) << c.stuck;
    }
}

TEST(RomSweep, MissingOrUnopenableDeviceFails)
{
    // A missing device and one that refuses to open give the same message and status; the board's
    // log tells them apart.
    const std::string line = std::string(kStart) + "romsweep failed: cannot open eeprom device file\n";
    Board none;  // no EEPROM at all
    auto r = none.run({program("romsweep")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, line);

    Board b = eeprom_board("fail open EIO\n");
    r = b.run({program("romsweep")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, line);
    EXPECT_NE(b.log().find("eeprom: open /dev/eeprom0 fails with error 5"), std::string::npos) << b.log();
}

// ---------------------------------------------------------------- romvaultprobe

std::string row_ok(const HiddenPartition &p)
{
    // This is the complete output for one partition that passes all five steps. A run joins one
    // such text per partition, so a failure in the second partition is expected after the whole
    // text of the first.
    return "check, if " + p.device + " not exists ... ok\n" + "unlock device file over SYSFS attribute " +
           p.attribute + " ... ok\n" + "try to open " + p.device + " ... ok\n" +
           "check, if second instance is declined ... ok\n" + "closing " + p.device +
           " and check, if device file is deleted ... ok\n";
}

TEST(RomVaultProbe, CrcOfThisTestMatchesZlibsDefinition)
{
    // The check value of CRC-32, and a run continued from an earlier one.
    EXPECT_EQ(crc32_from(0, "123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32_from(crc32_from(0, "1234"), "56789"), 0xCBF43926u);
    for (const auto &p : hidden_partitions())
        EXPECT_EQ(p.id.size(), 6u) << p.device;
}

TEST(RomVaultProbe, UnlocksOpensOnceAndClosesBothHiddenPartitions)
{
    Board b = eeprom_board("");
    auto r = b.run({program("romvaultprobe")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, row_ok(sys()) + row_ok(app()));
    std::vector<std::string> expected;
    for (const auto &p : hidden_partitions()) {
        const std::string d = p.device;
        // One partition goes through its full cycle before the next is touched. The plain open
        // entry ends in a newline so that it cannot match the "busy, declined" entry, which starts
        // with the same words.
        expected.insert(expected.end(),
                        {"eeprom: open " + d + ": no such device (locked)", "eeprom: open " + p.attribute,
                         // The code the program wrote, as computed here.
                         "eeprom: unlock " + d + ": code " + hex_code(unlock_code(p)) + " accepted, device created",
                         "eeprom: open " + d + "\n", "eeprom: open " + d + ": busy, declined",
                         "eeprom: close " + d + ": the device is removed",
                         "eeprom: open " + d + ": no such device (locked)"});
    }
    EXPECT_TRUE(in_order(b.log(), expected)) << b.log();
}

TEST(RomVaultProbe, DriverMisbehaviourEndsAtTheStepThatShowsIt)
{
    const std::string attr_sys = "unlock device file over SYSFS attribute " + sys().attribute + " ... ";
    const std::string attr_app = "unlock device file over SYSFS attribute " + app().attribute + " ... ";
    // The change is made to a copy, so the program and the table keep the real start value while
    // the board computes its code from another. Flipping the lowest bit is enough to make the two
    // differ.
    HiddenPartition other_start = sys();
    other_start.start ^= 1;
    // The expected output is everything up to and including the step that fails, since the program
    // stops there. A wrong code and a failing attribute write both print "failed (writing data)".
    // The open fault applies to the device and not to the attribute, whose step still ends in ok.
    struct Case {
        const char *what;
        std::string conf;
        std::string out;
    } cases[] = {
        {"first partition already unlocked", partition_line(sys(), "unlocked") + partition_line(app()),
         "check, if /dev/eeprom1 not exists ... failed (device file exists).\n"},
        {"second partition already unlocked", partition_line(sys()) + partition_line(app(), "unlocked"),
         row_ok(sys()) + "check, if /dev/eeprom2 not exists ... failed (device file exists).\n"},
        {"second open allowed", partition_line(sys(), "shared") + partition_line(app()),
         "check, if /dev/eeprom1 not exists ... ok\n" + attr_sys + "ok\ntry to open /dev/eeprom1 ... ok\n" +
             "check, if second instance is declined ... failed (device file access was not declined).\n"},
        {"device kept after close", partition_line(sys()) + partition_line(app(), "keep"),
         row_ok(sys()) + "check, if /dev/eeprom2 not exists ... ok\n" + attr_app +
             "ok\ntry to open /dev/eeprom2 ... ok\ncheck, if second instance is declined ... ok\n" +
             "closing /dev/eeprom2 and check, if device file is deleted ... failed (device file still exists).\n"},
        {"no attribute for the second partition", partition_line(sys()),
         row_ok(sys()) + "check, if /dev/eeprom2 not exists ... ok\n" + attr_app + "failed (cannot open attribute).\n"},
        {"driver expects another code", partition_line(other_start) + partition_line(app()),
         "check, if /dev/eeprom1 not exists ... ok\n" + attr_sys + "failed (writing data)\n"},
        {"attribute write fails", "fail unlock EIO\n" + partition_line(sys()) + partition_line(app()),
         "check, if /dev/eeprom1 not exists ... ok\n" + attr_sys + "failed (writing data)\n"},
        {"device not openable after unlock", "fail open EIO\n" + partition_line(sys()) + partition_line(app()),
         "check, if /dev/eeprom1 not exists ... ok\n" + attr_sys +
             "ok\ntry to open /dev/eeprom1 ... failed (cannot open device file).\n"},
    };
    for (const auto &c : cases) {
        // The settings are empty because each case supplies its whole configuration, fault lines
        // included, through the pointer.
        Board b = eeprom_board("", &c.conf);
        auto r = b.run({program("romvaultprobe")});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        // When the second open succeeds, the program holds two descriptors, and each has to show
        // up as a close of its own.
        if (c.conf.find("shared") != std::string::npos) {
            // Both instances were closed.
            EXPECT_EQ(count(b.log(), "eeprom: close /dev/eeprom1"), 2u) << b.log();
        }
        if (std::string(c.what) == "driver expects another code") {
            // The log shows that the program sent the proper code for the real partition and that
            // the board refused it, which the output alone cannot tell from a write error.
            EXPECT_NE(b.log().find("eeprom: unlock /dev/eeprom1: wrong code " + hex_code(unlock_code(sys()))),
                      std::string::npos)
                << b.log();
        }
    }
}

// ---------------------------------------------------------------- romholdprobe

const char kHolding[] =
    "Device file opened and application is running in infinite loop.\n"
    "Send signal to terminate application without closing the device file.\n";

// The host pid of the program running on this board from that file, or -1.
pid_t find_program(const Board &b, const std::string &path)
{
    DIR *d = opendir("/proc");
    pid_t found = -1;
    // If /proc cannot be opened, the loop body is skipped and the result stays -1.
    while (dirent *e = d ? readdir(d) : nullptr) {
        // Names that are not numbers, such as "self", convert to 0 and are skipped, which leaves
        // the process directories.
        pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        char exe[4096];
        std::string link = "/proc/" + std::string(e->d_name) + "/exe";
        // readlink adds no terminating zero, so the string below is built from the returned
        // length. A link that cannot be read gives -1, and that process is passed over.
        ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
        if (n <= 0 || std::string(exe, static_cast<size_t>(n)) != path)
            continue;
        std::ifstream env("/proc/" + std::string(e->d_name) + "/environ", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
        // The same program may be running on another board, so its environment must name this
        // board's directory. Entries in environ end with a zero byte; including it keeps a
        // directory ending in "b1" from matching one ending in "b10".
        if (text.find("SIMBOARD_DIR=" + b.dir() + '\0') != std::string::npos) {
            found = pid;
            break;
        }
    }
    // The loop can be left early by the break, so the directory is closed here for both ways out.
    if (d)
        closedir(d);
    return found;
}

// The processor time a process has used so far; negative when it is gone.
std::chrono::nanoseconds cpu_time(pid_t pid)
{
    // This clock counts the processor time of the whole process and stands still while it sleeps,
    // unlike elapsed time.
    clockid_t clock;
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return std::chrono::nanoseconds(-1);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

TEST(RomHoldProbe, HoldsTheUnlockedPartitionAsleepUntilEndedThenTheDriverReleasesIt)
{
    Board b = eeprom_board("");
    auto holder = b.spawn({program("romholdprobe")}, own_pid_namespace());
    // The text appears once the partition is open, so waiting for it makes the log complete for
    // the checks that follow. Without a running holder the rest of the test means nothing, hence
    // ASSERT.
    ASSERT_TRUE(holder->expect(kHolding)) << holder->out();
    EXPECT_EQ(holder->out(), kHolding);
    EXPECT_TRUE(in_order(b.log(), {"eeprom: open " + sys().attribute,
                                   "eeprom: unlock /dev/eeprom1: code " + hex_code(unlock_code(sys())) +
                                       " accepted, device created",
                                   "eeprom: open /dev/eeprom1\n"}))
        << b.log();
    EXPECT_EQ(b.log().find("close /dev/eeprom1"), std::string::npos) << b.log();

    // It waits without using the processor: while the steps below run (the
    // second holder alone takes a second), its processor time grows by no
    // more than the end of its last print takes.
    pid_t pid = find_program(b, program("romholdprobe"));
    // A pid of 0 would select the test's own clock, and -1 means that the holder was not found, so
    // the measurement must not go on with either.
    ASSERT_GT(pid, 0);
    const std::chrono::nanoseconds used = cpu_time(pid);
    ASSERT_GE(used.count(), 0);

    // While it holds the partition, the partition exists but is busy: that
    // is not an absent partition.
    auto r = b.run({program("romvaultprobe")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "check, if /dev/eeprom1 not exists ... failed (device file exists).\n");
    EXPECT_NE(b.log().find("eeprom: open /dev/eeprom1: busy, declined"), std::string::npos) << b.log();

    // A second holder cannot have it either.
    r = b.run({program("romholdprobe")});
    // The second holder gets past the unlock step and is stopped at the open, as its message
    // shows.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot open device file.\n");
    // A program spinning in its loop would have used close to the whole elapsed time, about 1000
    // ms or more, so a limit of 20 ms separates it clearly from one that sleeps.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(cpu_time(pid) - used).count(), 20);

    holder->signal(SIGTERM);
    // SIGTERM is 15, so the status is 143: the signal ended the program, which did not return by
    // itself.
    EXPECT_EQ(holder->wait(), 128 + SIGTERM);
    EXPECT_EQ(b.log().find("close /dev/eeprom1"), std::string::npos) << "the program closed the device";

    // Its end released the partition: the whole protocol passes again.
    r = b.run({program("romvaultprobe")});
    // The probe's first check requires the partition to be locked again, so this run passes only
    // if the holder's end removed the device.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(b.log().find("eeprom: /dev/eeprom1 released: its opener ended"), std::string::npos) << b.log();
}

TEST(RomHoldProbe, FailuresBeforeTheHoldEndWithStatusOne)
{
    HiddenPartition other_start = sys();
    other_start.start += 1;
    // The steps run in the order attribute, unlock, open, and each has its own message. The
    // program uses the first partition alone, so the second one's line by itself leaves it without
    // an attribute, and the first one's line is enough for the other cases.
    struct Case {
        const char *what;
        std::string conf;
        const char *out;
    } cases[] = {
        {"no unlock attribute", partition_line(app()), "Cannot open SYSFS attribute.\n"},
        {"attribute write fails", "fail unlock EIO\n" + partition_line(sys()), "Cannot unlock hidden partition.\n"},
        {"driver expects another code", partition_line(other_start), "Cannot unlock hidden partition.\n"},
        {"device not openable", "fail open ENODEV\n" + partition_line(sys()), "Cannot open device file.\n"},
    };
    for (const auto &c : cases) {
        Board b = eeprom_board("", &c.conf);
        auto r = b.run({program("romholdprobe")});
        // The status is 1 whatever the cause; the error numbers of EIO and ENODEV are not passed
        // on.
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
    }
}

}  // namespace
