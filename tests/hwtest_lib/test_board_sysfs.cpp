// The sysfs functions and board detection on a board laid out like a
// terminal with a PWM speaker (fixtures/speaker).
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "board.h"

namespace {

using simboard::Board;

// HWLIB_PROBE must hold the path of the probe program, since a std::string can't be built from the
// null pointer of an unset variable.
std::string probe() { return std::getenv("HWLIB_PROBE"); }

Board speaker_board() { return Board(simboard::fixture("tests/hwtest_lib/fixtures/speaker")); }

TEST(BoardSysfs, AttributesOfTheDriversAreReadAndWrittenAtTheirPaths)
{
    Board b = speaker_board();
    struct Case {
        const char *path, *entry, *attr, *line;
    } cases[] = {
        {"/sys/class/pm", "pwm-speaker.0", "state", "read rc=8 text='suspend'\n"},
        {"/sys/class/pm", "pwm-speaker.0", "no_system_wakeup", "read rc=2 text='0'\n"},
        {"/sys/bus/platform/devices", "pwm-speaker.0", "volume", "read rc=3 text='50'\n"},
        {"/sys/module", "pwm_speaker", "version", "read rc=6 text='1.2.0'\n"},
    };
    // Each rc is one more than the length of the printed text: "suspend" has 7 characters and the
    // read returns 8.
    for (const auto &c : cases) {
        auto r = b.run({probe(), "sysfs", "read", c.path, c.entry, c.attr});
        EXPECT_EQ(r.out, c.line) << c.attr;
    }
    auto r = b.run({probe(), "sysfs", "write", "/sys/class/pm", "pwm-speaker.0", "state", "resume"});
    EXPECT_EQ(r.out, "write rc=7\n");
    // The explicit length is needed because the content has a NUL in the middle. The 7 bytes
    // written are "resume" and its NUL, and the file ends with a newline after them.
    EXPECT_EQ(b.read_file("/sys/class/pm/pwm-speaker.0/state"), std::string("resume\0\n", 8));
    // No such device exists on this board, so the library's own message comes first and the
    // probe's line with -1 and empty text follows.
    r = b.run({probe(), "sysfs", "read", "/sys/class/pm", "pwm-speaker.1", "state"});
    EXPECT_EQ(r.out, "Opening SYSFS attribute (read only) /sys/class/pm/pwm-speaker.1/state failed with error 2 "
                     "(No such file or directory)\nread rc=-1 text=''\n");
}

TEST(BoardSysfs, RunnerOnTheBoard)
{
    Board b = speaker_board();
    auto r = b.run({probe(), "sysfs", "test", "/sys/module/pwm_speaker/version", "1.2.0"});
    EXPECT_EQ(r.status, 0);
    // Searches for the end of the report only, as the verbose runner may print other lines before
    // it.
    EXPECT_NE(r.out.find("   returned value 1.2.0, expected 1.2.0\nOK\nExecuted 1 tests: SUCCESSFUL: 1, FAILED: 0\n"),
              std::string::npos)
        << r.out;
    r = b.run({probe(), "sysfs", "test", "/sys/module/pwm_speaker/version", "1.3.0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("FAILED (wrong returned value, expected: '1.3.0', retrieved: '1.2.0')\n"
                         "Executed 1 tests: SUCCESSFUL: 0, FAILED: 1\n"),
              std::string::npos)
        << r.out;
}

TEST(BoardSysfs, TheBoardsCpuinfoNamesItsVariant)
{
    Board b = speaker_board();
    auto r = b.run({probe(), "detect"});
    EXPECT_EQ(r.out, "variant 6\nname 'Kestrahl VORIX T5 Tessu plus'\n");
}

}  // namespace
