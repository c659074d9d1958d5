// Board detection from the board's /proc/cpuinfo.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "board.h"

namespace {

// The path of the probe program comes from the environment and has to be set before the tests run.
std::string probe() { return std::getenv("HWLIB_PROBE"); }

// A board's cpuinfo with the given "Hardware" line(s) among the others;
// a line without newline ends the file.
std::string cpuinfo(const std::string &hardware_lines)
{
    std::string head = "Processor\t: ARMv6-compatible processor rev 5 (v6l)\n"
                       "BogoMIPS\t: 531.66\n"
                       "\n";
    std::string tail = "Revision\t: 0000\n"
                       "Serial\t\t: 0000000000000000\n";
    // A line without newline can only stand last, otherwise "Revision" would be joined to it. The
    // check for empty comes first because back() must not be called on an empty string.
    if (!hardware_lines.empty() && hardware_lines.back() != '\n')
        return head + tail + hardware_lines;
    return head + hardware_lines + tail;
}

// The text after the tab, colon and space must match a known name exactly: one trailing space or a
// lowercase first letter already gives variant 13 with an empty name.
TEST(HwDetect, VariantFromTheHardwareLine)
{
    struct Case {
        std::string hardware;
        int variant;
        std::string name;
    } cases[] = {
        {"Hardware\t: Kestrahl VORIX T5 functional sample, rev. A ( ! obsolete ! )\n", 0,
         "Kestrahl VORIX T5 functional sample, rev. A ( ! obsolete ! )"},
        {"Hardware\t: Kestrahl VORIX T5 prototype sample, rev. B\n", 3, "Kestrahl VORIX T5 prototype sample, rev. B"},
        {"Hardware\t: Kestrahl VORIX T5 Kalmo Pellan\n", 12, "Kestrahl VORIX T5 Kalmo Pellan"},
        {"Hardware\t: Kestrahl VORIX T5 Tessu mini\n", 7, "Kestrahl VORIX T5 Tessu mini"},
        // The last line of the file, without newline.
        {"Hardware\t: Kestrahl VORIX T5 Kalmo mini", 5, "Kestrahl VORIX T5 Kalmo mini"},
        // Near misses.
        {"Hardware\t: Kestrahl VORIX T5 Kalmo Pellan \n", 13, ""},
        {"Hardware\t: kestrahl VORIX T5 Kalmo Pellan\n", 13, ""},
        {"Hardware\t: Kestrahl VORIX T5 prototype sample, rev. A\n", 13, ""},
        {"Hardware : Kestrahl VORIX T5 Kalmo Pellan\n", 13, ""},
        {"Hardware\t:\n", 13, ""},
        {"Hardware\t\n", 13, ""},
        {"Hardwares\t: Kestrahl VORIX T5 Kalmo Pellan\n", 13, ""},
        {"", 13, ""},
        // The first matching line counts.
        {"Hardware\t: Other board\nHardware\t: Kestrahl VORIX T5 Tessu Mivo\n", 11, "Kestrahl VORIX T5 Tessu Mivo"},
    };
    simboard::Board b;
    for (const auto &c : cases) {
        // The same board serves all cases; its cpuinfo is replaced before each run, so no case
        // depends on the one before.
        b.write_file("/proc/cpuinfo", cpuinfo(c.hardware));
        auto r = b.run({probe(), "detect"});
        // An unknown board is a regular result and no error, so the status is 0 for the near
        // misses too.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "variant " + std::to_string(c.variant) + "\nname '" + c.name + "'\n") << c.hardware;
    }
}

TEST(HwDetect, TheHostsOwnCpuinfoIsNoTerminal)
{
    // No cpuinfo is written to this board, so the probe has to report the unknown variant and an
    // empty name.
    simboard::Board b;
    auto r = b.run({probe(), "detect"});
    EXPECT_EQ(r.out, "variant 13\nname ''\n");
}

}  // namespace
