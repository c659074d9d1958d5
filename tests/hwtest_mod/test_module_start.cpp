// The module test programs from their command line to their menu: usage
// errors, the start-up report, failures before the menu, the event
// thread's connection.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "board.h"
#include "board_files.h"
#include "probe_board.h"

namespace {

using probes::Break;
using probes::in_order;
using simboard::Board;

// Eighty equals signs, drawn above and below the title of each report.
const std::string kRule(80, '=');
// Begins with a newline because it follows straight on a report that ends in one, and stops at the
// prompt, which has no newline of its own.
const char kMenu[] = "\nYou're in the main menu.\nType 'h' for available commands.\n> ";

// Runs each program to its end with a bad command line and compares the whole standard output, so
// a single extra line before or after the usage text fails the case.
TEST(ModuleStart, UsageErrors)
{
    // device_id stops in mid-sentence, after "number of ", and each case adds its own kind of
    // device; device_name is already complete because only one program takes a name.
    const std::string device_id = " <device id>\n\t<device_id>     number of ";
    const std::string device_name = " <device name>\n\t<device_name>   name of analog input/sensor device\n";
    struct Case {
        const char *program;
        std::vector<std::string> args;
        std::string usage;  // after "Usage: " and the program's path
    };
    // The ids lie just outside what counts as a number: "0x1" has a hex prefix, "1 " a trailing
    // blank, "2x" a trailing letter, "" no digit at all, and 4294967296 is 2^32, one more than 32
    // unsigned bits can hold. Two arguments are refused even where each alone would do, as with
    // "0" and "1".
    std::vector<Case> cases = {
        {TONEPROBE_PROGRAM, {"abc"}, device_id + "PWM speaker device\n"},
        {TONEPROBE_PROGRAM, {"1", "2"}, device_id + "PWM speaker device\n"},
        {TONEPROBE_PROGRAM, {}, device_id + "PWM speaker device\n"},
        {TONEPROBE_PROGRAM, {"0x1"}, device_id + "PWM speaker device\n"},
        {TONEPROBE_PROGRAM, {"1 "}, device_id + "PWM speaker device\n"},
        {TONEPROBE_PROGRAM, {""}, device_id + "PWM speaker device\n"},
        {TONEPROBE_PROGRAM, {"4294967296"}, device_id + "PWM speaker device\n"},
        {INPROBE_PROGRAM, {}, device_id + "digital input device\n"},
        {INPROBE_PROGRAM, {"one"}, device_id + "digital input device\n"},
        {OUTPROBE_PROGRAM, {"0", "1"}, device_id + "digital output device\n"},
        {OUTPROBE_PROGRAM, {"2x"}, device_id + "digital output device\n"},
        {VOLTPROBE_PROGRAM, {}, device_name},
        {VOLTPROBE_PROGRAM, {"ain0", "ain1"}, device_name},
    };
    // A device name is a plain entry name of the analog class, not a path.
    for (const char *name : {"ain0/../ain0", "../analog/ain0", "/sys/class/analog/ain0", "ain0/", ".", "..", ""})
        cases.push_back({VOLTPROBE_PROGRAM, {name}, device_name});
    // One board serves all the runs, so the single look at its log after the loop covers the whole
    // table.
    Board b = probes::terminal();
    for (const auto &c : cases) {
        std::vector<std::string> argv = {c.program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = b.run(argv);
        // The failure text shows the first argument only if there is one, since args[0] of an
        // empty vector is undefined.
        EXPECT_EQ(r.status, 1) << c.program << " " << c.args.size() << " " << (c.args.empty() ? "" : c.args[0]);
        // The usage line repeats the path the program was started with, so the expected text is
        // built from c.program and not from a fixed name.
        EXPECT_EQ(r.out, "Usage: " + std::string(c.program) + c.usage);
    }
    // Nothing was asked of the board.
    EXPECT_EQ(b.log(), "");
}

// Starts each program on a device that works, waits for both the event thread and the prompt,
// quits through the menu, and then checks the output twice: once for the order of report and event
// lines, once for the exact text without the event lines.
TEST(ModuleStart, ReportThenEventThreadThenMenu)
{
    // In each case the numbers of family_lines and log belong together: ANALOG is reported with
    // family 32 and group 9, and the board must have logged a look-up that gave 32 and a join of
    // group 9. Change one and the other has to follow.
    struct Case {
        const char *program;
        const char *arg;
        std::string report;
        const char *family_lines;
        const char *log;
    } cases[] = {
        {VOLTPROBE_PROGRAM, "ain0",
         kRule + "\nANALOG INPUT AND SENSOR MODULE TEST\n" + kRule +
             "\n"
             "using device:             ain0\n"
             "SYSFS device path:        /sys/class/analog/ain0\n"
             "driver version:           1.4.2\n"
             "value unit:               mV\n"
             "max value:                10000 mV\n"
             "min value:                -500 mV\n"
             "number of steps:          4096\n"
             "granularity:              2 mV\n"
             "event change hysteresis:  50 mV\n"
             "event high limit:         9000 mV\n"
             "event low limit:          500 mV\n"
             "event scan interval:      100 ms\n"
             "actual value:             4711 mV\n",
         "GENL family name:         ANALOG\n"
         "GENL family ID:           32\n"
         "GENL multicast group:     analog_event\n"
         "GENL multicast group ID:  9\n",
         "netlink: look-up of ANALOG: family 32\nnetlink: join ANALOG group 9\n"},
        {TONEPROBE_PROGRAM, "0",
         kRule + "\nPWM SPEAKER MODULE TEST\n" + kRule +
             "\n"
             "using device:             pwm-speaker.0\n"
             "SYSFS device path:        /sys/bus/platform/devices/pwm-speaker.0\n"
             "SYSFS PM path:            /sys/class/pm/pwm-speaker.0\n"
             "driver version:           1.2.0\n"
             "actual volume:            50 %\n"
             "actual frequency:         2000 Hz\n"
             "actual duty cycle:        50 %\n"
             "actual PM state:          resume\n"
             "resume at system wake-up: yes (0)\n",
         "GENL family name:         SPEAKER\n"
         "GENL family ID:           33\n"
         "GENL multicast group:     speaker_event\n"
         "GENL multicast group ID:  10\n",
         "netlink: look-up of SPEAKER: family 33\nnetlink: join SPEAKER group 10\n"},
        {INPROBE_PROGRAM, "0",
         kRule + "\nDIGITAL INPUT MODULE TEST\n" + kRule +
             "\n"
             "using device:             kv_di.0\n"
             "SYSFS device path:        /sys/bus/platform/devices/kv_di.0\n"
             "SYSFS PM path:            /sys/class/pm/kv_di.0\n"
             "driver version:           2.0.1\n"
             "actual input state:       on (1)\n"
             "debounce delay value:     20 ms\n"
             "actual PM state:          resume\n"
             "resume at system wake-up: no (1)\n",
         "GENL family name:         KV_DI\n"
         "GENL family ID:           34\n"
         "GENL multicast group:     kv_di_event\n"
         "GENL multicast group ID:  11\n",
         "netlink: look-up of KV_DI: family 34\nnetlink: join KV_DI group 11\n"},
        // The output's state "0" has no newline and is read right after the
        // longer version text: only the byte read counts.
        {OUTPROBE_PROGRAM, "0",
         kRule + "\nDIGITAL OUTPUT MODULE TEST\n" + kRule +
             "\n"
             "using device:             kv_do.0\n"
             "SYSFS device path:        /sys/bus/platform/devices/kv_do.0\n"
             "SYSFS PM path:            /sys/class/pm/kv_do.0\n"
             "driver version:           2.0.3\n"
             "actual output state:      off (0)\n"
             "actual PM state:          suspend\n"
             "resume at system wake-up: unknown (2)\n",
         "GENL family name:         KV_DO\n"
         "GENL family ID:           35\n"
         "GENL multicast group:     kv_do_event\n"
         "GENL multicast group ID:  12\n",
         "netlink: look-up of KV_DO: family 35\nnetlink: join KV_DO group 12\n"},
    };
    for (const auto &c : cases) {
        // A fresh board for each case keeps the netlink lines of one program out of the log
        // searched for the next.
        Board b = probes::terminal();
        // Spawned and not run to its end, because the test has to see certain output before it
        // sends the command to quit.
        auto p = b.spawn({c.program, c.arg});
        // The event thread prints its lines in one piece, after the report
        // and anywhere in the menu's lines; the prompt comes once.
        const std::string event_lines =
            std::string("Connected to generic netlink and event handling activated:\n") + c.family_lines;
        // This wait must come before the "q": a program told to quit at once could end before its
        // event thread has connected, and then both these lines and the join in the log might be
        // missing.
        ASSERT_TRUE(p->expect(event_lines)) << p->out();
        // Either the prompt or the event lines may come last, so both are waited for.
        ASSERT_TRUE(p->expect("> ")) << p->out();
        // Only the order is checked here; how the event lines lie among the menu's lines is left
        // open.
        EXPECT_TRUE(in_order(p->out(), {c.report, event_lines}));
        p->send("q\n");
        EXPECT_EQ(p->wait(), 0);
        EXPECT_EQ(p->err(), "");
        // The expected text has no event lines, since their place differs from run to run. What
        // remains must match to the last byte, including the blank lines around the farewell.
        EXPECT_EQ(probes::menu_output(p->out()), c.report + kMenu + "\nTerminating!\n\n");
        // A search and not a comparison, so other entries in the log do no harm, but the look-up
        // must stand directly before the join.
        EXPECT_NE(b.log().find(c.log), std::string::npos) << b.log();
    }
}

// Spoils one attribute of a good device, or passes arguments that lead to a missing or overlong
// path, and checks that the program gives up with status 1, with the failure as its last line and
// neither menu nor event thread started.
TEST(ModuleStart, FailuresBeforeTheMenuEndWithStatusOne)
{
    // Several contents begin like a good number and fail only at their end or their range: "20 ms"
    // and "100ms" carry a unit, "9e3" an exponent, "0x1000" a hex prefix, and -2147483649 is one
    // below the smallest 32-bit int.
    struct Case {
        const char *program;
        std::vector<std::string> args;
        // Null where the arguments alone cause the failure, as with device 3 or ain1.
        const char *attribute;  // broken on the board, or null
        // Has no effect when attribute is null; those rows fill it in only to reach the fields
        // after it.
        Break how;
        // Null leaves the attribute broken as it is, while "" gives it an empty text, so the two
        // must not be mixed up.
        const char *content;  // or its new text
        // The message shows the text read without one trailing newline and then adds its own. So
        // "" and "\n" both end in ": \n", while "1\n\n" keeps one newline and ends in "1\n\n".
        std::string last_line;
    } cases[] = {
        {INPROBE_PROGRAM, {"0"}, "/sys/module/gpio_kv_di/version", Break::remove, nullptr,
         "Opening SYSFS attribute (read only) /sys/module/gpio_kv_di/version failed with error 2 (No such file or "
         "directory)\n"},
        {INPROBE_PROGRAM, {"3"}, nullptr, Break::remove, nullptr,
         "Opening SYSFS attribute (read only) /sys/bus/platform/devices/kv_di.3/state failed with error 2 (No such "
         "file or directory)\n"},
        {INPROBE_PROGRAM, {"0"}, "/sys/bus/platform/devices/kv_di.0/debounce_ms", Break::remove, "20 ms\n",
         "Reading debounce delay value not returned a number: 20 ms\n"},
        {TONEPROBE_PROGRAM, {"0"}, "/sys/bus/platform/devices/pwm-speaker.0/volume", Break::remove, "loud\n",
         "Reading actual volume not returned a number: loud\n"},
        {TONEPROBE_PROGRAM, {"0"}, "/sys/bus/platform/devices/pwm-speaker.0/freq", Break::remove, "",
         "Reading actual frequency not returned a number: \n"},
        {TONEPROBE_PROGRAM, {"0"}, "/sys/bus/platform/devices/pwm-speaker.0/duty", Break::directory, nullptr,
         "Reading SYSFS attribute /sys/bus/platform/devices/pwm-speaker.0/duty failed with error 21 (Is a "
         "directory)\n"},
        {TONEPROBE_PROGRAM, {"0"}, "/sys/class/pm/pwm-speaker.0/state", Break::remove, nullptr,
         "Opening SYSFS attribute (read only) /sys/class/pm/pwm-speaker.0/state failed with error 2 (No such file or "
         "directory)\n"},
        {OUTPROBE_PROGRAM, {"0"}, "/sys/class/pm/kv_do.0/no_system_wakeup", Break::directory, nullptr,
         "Reading SYSFS attribute /sys/class/pm/kv_do.0/no_system_wakeup failed with error 21 (Is a directory)\n"},
        {OUTPROBE_PROGRAM, {"0"}, "/sys/class/pm/kv_do.0/no_system_wakeup", Break::remove, "no\n",
         "Reading system wake-up resume not returned a number: no\n"},
        {OUTPROBE_PROGRAM, {"0"}, "/sys/bus/platform/devices/kv_do.0/state", Break::remove, "1\n\n",
         "Reading actual output state not returned a number: 1\n\n"},
        {VOLTPROBE_PROGRAM, {"ain1"}, nullptr, Break::remove, nullptr,
         "Opening SYSFS attribute (read only) /sys/class/analog/ain1/unit failed with error 2 (No such file or "
         "directory)\n"},
        {VOLTPROBE_PROGRAM, {"ain0"}, "/sys/class/analog/ain0/max_value", Break::remove, "10 V\n",
         "Reading max value not returned a number: 10 V\n"},
        {VOLTPROBE_PROGRAM, {"ain0"}, "/sys/class/analog/ain0/min_value", Break::remove, "-2147483649\n",
         "Reading min value not returned a number: -2147483649\n"},
        {VOLTPROBE_PROGRAM, {"ain0"}, "/sys/class/analog/ain0/steps", Break::remove, "0x1000\n",
         "Reading number of steps not returned a number: 0x1000\n"},
        {VOLTPROBE_PROGRAM, {"ain0"}, "/sys/class/analog/ain0/granularity", Break::remove, "two\n",
         "Reading granularity not returned a number: two\n"},
        {VOLTPROBE_PROGRAM, {"ain0"}, "/sys/class/analog/ain0/hysteresis", Break::remove, "\n",
         "Reading event change hysteresis not returned a number: \n"},
        {VOLTPROBE_PROGRAM, {"ain0"}, "/sys/class/analog/ain0/limit_high", Break::remove, "9e3\n",
         "Reading event high limit not returned a number: 9e3\n"},
        {VOLTPROBE_PROGRAM, {"ain0"}, "/sys/class/analog/ain0/limit_low", Break::remove, "low\n",
         "Reading event low limit not returned a number: low\n"},
        {VOLTPROBE_PROGRAM, {"ain0"}, "/sys/class/analog/ain0/scan_interval", Break::remove, "100ms\n",
         "Reading event scan interval not returned a number: 100ms\n"},
        {VOLTPROBE_PROGRAM, {"ain0"}, "/sys/class/analog/ain0/value", Break::directory, nullptr,
         "Reading SYSFS attribute /sys/class/analog/ain0/value failed with error 21 (Is a directory)\n"},
        {VOLTPROBE_PROGRAM, {"ain0"}, "/sys/class/analog/ain0/value", Break::remove, "n/a\n",
         "Reading actual value not returned a number: n/a\n"},
        // A name too long for an attribute path is never cut into another path.
        {VOLTPROBE_PROGRAM, {std::string(200, 'a')}, nullptr, Break::remove, nullptr,
         "Building SYSFS attribute path /sys/class/analog/" + std::string(127, 'a') +
             "/unit failed with error 36 (File name too long)\n"},
    };
    for (const auto &c : cases) {
        // Built anew for each case, so that an attribute broken in one does not stay broken for
        // the next.
        Board b = probes::terminal();
        if (c.attribute) {
            // Every case with a content uses Break::remove, so the old attribute is gone before
            // the new text is written in its place.
            probes::break_attribute(b, c.attribute, c.how);
            if (c.content)
                b.write_file(c.attribute, c.content);
        }
        std::vector<std::string> argv = {c.program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The "q" is there for a program that wrongly reaches its menu: it would quit with status
        // 0 and fail the next check instead of waiting for input.
        auto r = b.run(argv, "q\n");
        EXPECT_EQ(r.status, 1) << c.last_line;
        EXPECT_EQ(r.err, "");
        // Must stop the test here: with a shorter output the unsigned subtraction below would wrap
        // round and substr would throw.
        ASSERT_GE(r.out.size(), c.last_line.size()) << r.out;
        // Only the tail is compared, which leaves open how much of the report was printed before
        // the failure.
        EXPECT_EQ(r.out.substr(r.out.size() - c.last_line.size()), c.last_line) << r.out;
        EXPECT_EQ(r.out.find("You're in the main menu."), std::string::npos) << r.out;
        // The event thread was never started.
        EXPECT_EQ(b.log().find("netlink:"), std::string::npos) << b.log();
    }
}

// Gives the board a netlink set-up that knows only a foreign family, and checks that the event
// thread reports its failure and gives up while the menu goes on answering and the program still
// ends with status 0.
TEST(ModuleStart, WithoutTheDriversEventFamilyTheMenuStillWorks)
{
    for (const char *program : {VOLTPROBE_PROGRAM, TONEPROBE_PROGRAM, INPROBE_PROGRAM, OUTPROBE_PROGRAM}) {
        Board b = probes::terminal();
        // The drivers' families are missing: the kernel answers the look-up.
        write_board_file(b, "netlink.conf", "family OTHER 0x30 other_event 20\n");
        // The analog program takes a device name, the others a number. One side is made a
        // std::string because == on two char pointers would compare addresses and not text.
        auto p = b.spawn({program, program == std::string(VOLTPROBE_PROGRAM) ? "ain0" : "0"});
        // The event thread's lines and the menu's may come in either order.
        ASSERT_TRUE(p->expect("Connecting to generic netlink event interface failed, disabling event handling\n"))
            << p->out();
        // Seen together with the thread's message above, this means that both writers have said
        // what the test expects of them before the next command is sent.
        ASSERT_TRUE(p->expect("> ")) << p->out();
        // Taken only after both waits. Any earlier, a late line of the event thread could fall
        // between the prompt and the reply, and the prefix match below would fail.
        const std::string before = p->out();
        p->send("v\n");
        // With the earlier output as its prefix, the reply to "v" has to follow the prompt
        // directly; the version itself is left open because it differs between the drivers.
        ASSERT_TRUE(p->expect(before + "\ndriver version:           ")) << p->out();
        p->send("q\n");
        EXPECT_EQ(p->wait(), 0) << program;
        // The first text stops before the error number, so any error will do as long as the cause
        // is printed before the consequence.
        EXPECT_TRUE(in_order(p->out(), {"Retrieving family and multicast ID from driver failed with error ",
                                        "Connecting to generic netlink event interface failed, disabling event "
                                        "handling\n"}));
        EXPECT_EQ(p->out().find("Connected to generic netlink"), std::string::npos);
        // Shows that the look-up really got as far as the kernel, and the next check that no group
        // was joined after it failed.
        EXPECT_NE(b.log().find("passed to the kernel"), std::string::npos) << b.log();
        EXPECT_EQ(b.log().find("join"), std::string::npos) << b.log();
    }
}

}  // namespace
