// The module test programs' menus: every command, the attribute writes as
// the drivers receive them, checked and unchecked failures, over-long words
// and the end of the input.
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "board.h"
#include "probe_board.h"

namespace {

using probes::Break;
using probes::count;
using probes::in_order;
using simboard::Board;

// Ends with the prompt and starts with the blank line before the menu, so a match means that the
// program has come all the way back to the main menu.
const char kMenu[] = "\nYou're in the main menu.\nType 'h' for available commands.\n> ";
// The first line of every sub-menu, used where a case only needs to know that a sub-menu was
// opened.
const char kSelect[] = "select operation:\n";
const char kPmMenu[] =
    "select operation:\n"
    "\tdisplay actual suspend state (d)\n"
    "\tsuspend device (s)\n"
    "\tresume device (r)\n"
    "\tshow system wake-up resume (w)\n"
    "> ";

// The programs write a value together with its terminating NUL, so nul("60") is the three bytes 6,
// 0 and NUL. The NUL is added as a one-character string because appending the literal "\0" would
// stop at once and add nothing.
std::string nul(const std::string &text) { return text + std::string(1, '\0'); }

// The content is a std::string, not a C string, because the expected bytes may hold a NUL in the
// middle and the comparison must go past it.
struct FileCheck {
    const char *path;
    std::string content;  // the whole file afterwards
};

// The keys must leave the program at its main menu, since the q added to them has to be read there
// as the quit command. The output lists neither the first menu nor the closing text;
// run_menu_cases adds both.
struct MenuCase {
    const char *program;
    const char *arg;
    const char *keys;  // "q\n" follows
    std::vector<std::string> output;  // in this order, after the first menu
    std::vector<FileCheck> files;
};

// Builds a new board for each case, so a value written by one case is not seen by the next and the
// rows can be reordered freely. The checks are EXPECTs, so a failing row does not hide those after
// it.
void run_menu_cases(const std::vector<MenuCase> &cases)
{
    for (const auto &c : cases) {
        Board b = probes::terminal();
        // The whole input is handed over at once, without waiting for prompts; the program has to
        // take it apart line by line.
        auto r = b.run({c.program, c.arg}, std::string(c.keys) + "q\n");
        EXPECT_EQ(r.status, 0) << c.program << " " << c.keys;
        EXPECT_EQ(r.err, "");
        // The expected list is framed by the first menu and the closing text, so a row with no
        // output of its own would still check a clean start and end.
        std::vector<std::string> expected = {kMenu};
        expected.insert(expected.end(), c.output.begin(), c.output.end());
        expected.push_back("\nTerminating!\n\n");
        EXPECT_TRUE(in_order(probes::menu_output(r.out), expected)) << c.program << " keys: " << c.keys;
        // Looked at after the program has ended, when its writes are done. A file that a row does
        // not list is not checked.
        for (const auto &f : c.files)
            EXPECT_EQ(b.read_file(f.path), f.content) << c.program << " keys: " << c.keys << " " << f.path;
    }
}

// A write does not shorten the attribute, so the tail of a longer old text stays. The scan
// interval holds "100" and a newline, four bytes; "25" with its NUL covers three of them and the
// newline remains. The high limit goes from "9000" to "9500", where the NUL lands on the old
// newline and nothing is left.
TEST(ModuleMenu, Voltprobe)
{
    const char *v = VOLTPROBE_PROGRAM;
    run_menu_cases({
        {v, "ain0", "h\n",
         {"\nh  - print help screen\n"
          "g  - get current value\n"
          "p  - read analog properties\n"
          "e  - event operations\n"
          "v  - show driver version\n"
          "q  - quit this program\n",
          kMenu},
         {}},
        {v, "ain0", "g\n", {"\nactual value:             4711 mV\n", kMenu}, {}},
        {v, "ain0", "v\n", {"\ndriver version:           1.4.2\n", kMenu}, {}},
        {v, "ain0", "p\n",
         {"\nvalue unit:               mV\n"
          "max value:                10000 mV\n"
          "min value:                -500 mV\n"
          "number of steps:          4096\n"
          "granularity:              2 mV\n",
          kMenu},
         {}},
        {v, "ain0", "e\nd\n",
         {"\nselect operation:\n"
          "\tdisplay actual event configuration (d)\n"
          "\tchange event configuration (c)\n"
          "> event change hysteresis:  50 mV\n"
          "event high limit:         9000 mV\n"
          "event low limit:          500 mV\n"
          "event scan interval:      100 ms\n",
          kMenu},
         {}},
        // Each value written as typed with its NUL, over the attribute's old text.
        {v, "ain0", "e\nc\n60\n9500\n-400\n25\n",
         {"event change hysteresis in mV> event high limit in mV.......> event low limit in mV........> "
          "event scan interval in ms> ",
          kMenu},
         {{"/sys/class/analog/ain0/hysteresis", nul("60")},
          {"/sys/class/analog/ain0/limit_high", nul("9500")},
          {"/sys/class/analog/ain0/limit_low", nul("-400")},
          {"/sys/class/analog/ain0/scan_interval", nul("25") + "\n"}}},
        {v, "ain0", "e\nx\n", {"> invalid operation\n", kMenu}, {}},
        {v, "ain0", "z\n", {"\ninvalid operation\n", kMenu}, {}},
    });
}

// The case that suspends and then resumes shows two writes on top of each other: "suspend" with
// its NUL is eight bytes, "resume" with its NUL only seven, so the NUL of the first write stays
// behind the second. That is why the expected content has nul applied twice. An invalid key in the
// same sub-menu leaves the state as it was.
TEST(ModuleMenu, Toneprobe)
{
    const char *t = TONEPROBE_PROGRAM;
    const char *pm = "/sys/class/pm/pwm-speaker.0/state";
    run_menu_cases({
        {t, "0", "h\n",
         {"\nh  - print help screen\n"
          "s  - read or set volume\n"
          "f  - read or set frequency\n"
          "d  - read or set duty cycle\n"
          "p  - Power Management operations\n"
          "v  - show driver version\n"
          "q  - quit this program\n",
          kMenu},
         {}},
        {t, "0", "s\nd\n",
         {"\nselect operation:\n\tdisplay actual volume (d)\n\tor enter number to set new volume in %\n> "
          "actual volume:            50 %\n",
          kMenu},
         {}},
        {t, "0", "s\n75\n", {kSelect, kMenu}, {{"/sys/bus/platform/devices/pwm-speaker.0/volume", nul("75")}}},
        {t, "0", "f\nd\n",
         {"\nselect operation:\n\tdisplay actual frequency (d)\n\tor enter number to set new frequency in Hz\n> "
          "actual frequency:         2000 Hz\n"},
         {}},
        {t, "0", "f\n440\n", {kSelect, kMenu}, {{"/sys/bus/platform/devices/pwm-speaker.0/freq", nul("440") + "\n"}}},
        {t, "0", "d\nd\n",
         {"\nselect operation:\n\tdisplay actual duty cycle (d)\n\tor enter number to set new duty cycle in %\n> "
          "actual duty cycle:        50 %\n"},
         {}},
        // Any word but d is the driver's to judge.
        {t, "0", "d\nhalf\n", {kSelect, kMenu}, {{"/sys/bus/platform/devices/pwm-speaker.0/duty", nul("half")}}},
        {t, "0", "p\nd\n", {kPmMenu, "actual PM state:          resume\n", kMenu}, {}},
        {t, "0", "p\ns\n", {kPmMenu, kMenu}, {{pm, nul("suspend")}}},
        {t, "0", "p\nsuspend\np\nr\n", {kPmMenu, kPmMenu, kMenu}, {{pm, nul(nul("resume"))}}},
        {t, "0", "p\nw\n", {kPmMenu, "resume at system wake-up: yes (0)\n", kMenu}, {}},
        {t, "0", "p\nx\n", {kPmMenu, "invalid operation\n", kMenu}, {{pm, "resume\n"}}},
        {t, "0", "v\n", {"\ndriver version:           1.2.0\n"}, {}},
    });
}

// The wake-up number is inverted: 0 is shown as yes and 1, as on this device, as no. The debounce
// delay goes from "20" and a newline to "5", NUL and the newline that the shorter write did not
// reach.
TEST(ModuleMenu, Inprobe)
{
    const char *i = INPROBE_PROGRAM;
    run_menu_cases({
        {i, "0", "h\n",
         {"\nh  - print help screen\n"
          "g  - get current input state\n"
          "d  - debounce operations\n"
          "p  - Power Management operations\n"
          "v  - show driver version\n"
          "q  - quit this program\n",
          kMenu},
         {}},
        {i, "0", "g\n", {"\nactual input state:       on (1)\n", kMenu}, {}},
        {i, "0", "d\nd\n",
         {"\nselect operation:\n\tdisplay debounce delay value (d)\n\tor enter number to set new debounce delay in "
          "ms\n> debounce delay value:     20 ms\n",
          kMenu},
         {}},
        {i, "0", "d\n5\n", {kSelect, kMenu}, {{"/sys/bus/platform/devices/kv_di.0/debounce_ms", nul("5") + "\n"}}},
        {i, "0", "p\nw\n", {kPmMenu, "resume at system wake-up: no (1)\n", kMenu}, {}},
        {i, "0", "p\ns\n", {kPmMenu, kMenu}, {{"/sys/class/pm/kv_di.0/state", nul("suspend")}}},
        {i, "0", "v\n", {"\ndriver version:           2.0.1\n"}, {}},
    });
}

// This device covers what the other two leave open: its power-management state starts as suspend,
// and its wake-up number is 2, which is neither yes nor no and is shown as unknown. Writing
// "resume" with its NUL over "suspend" and a newline leaves the newline.
TEST(ModuleMenu, Outprobe)
{
    const char *o = OUTPROBE_PROGRAM;
    // Holds one digit and a newline at the start, so the two bytes of a key 1 or key 0 write
    // replace the whole text.
    const char *state = "/sys/bus/platform/devices/kv_do.0/state";
    run_menu_cases({
        {o, "0", "h\n",
         {"\nh  - print help screen\n"
          "g  - get current output state\n"
          "1  - switch output on\n"
          "0  - switch output off\n"
          "p  - Power Management operations\n"
          "v  - show driver version\n"
          "q  - quit this program\n",
          kMenu},
         {}},
        {o, "0", "g\n", {"\nactual output state:      off (0)\n", kMenu}, {}},
        // Key 1 writes the two bytes "1" and NUL; the driver's new state reads back.
        {o, "0", "1\ng\n", {kMenu, "\nactual output state:      on (1)\n"}, {{state, nul("1")}}},
        {o, "0", "1\n0\n", {kMenu, kMenu}, {{state, nul("0")}}},
        // The sub-menu answer is one character.
        {o, "0", "p\nr\n", {kPmMenu, kMenu}, {{"/sys/class/pm/kv_do.0/state", nul("resume") + "\n"}}},
        {o, "0", "p\nd\n", {kPmMenu, "actual PM state:          suspend\n", kMenu}, {}},
        {o, "0", "p\nw\n", {kPmMenu, "resume at system wake-up: unknown (2)\n", kMenu}, {}},
        {o, "0", "2\n", {"\ninvalid operation\n", kMenu}, {}},
    });
}

// Every prompt takes its whole line: at a single-key prompt the key is the
// first character of the line, at a word prompt the first word; the rest of
// the line is never taken for more keys or for the next prompt's answer.
TEST(ModuleMenu, EveryPromptTakesItsWholeLine)
{
    // One valid key followed by forty h characters: if the rest of the line were read as keys, the
    // help screen would appear, and the row lists its text as absent.
    const std::string long_line = "v" + std::string(40, 'h');
    // Each row pairs what must appear with what must not. The absent texts are those that the rest
    // of a line would bring up if it were taken for further keys or for the next answer.
    struct Case {
        const char *program;
        const char *arg;
        std::string input;               // "q\n" follows
        std::vector<std::string> output;  // in this order
        std::vector<std::string> absent;  // after the first menu
        // Counts the first menu too, so a single command gives 2. The row with "s", "50 d" and
        // "30" gives 3: the first menu, the one after the volume is set and the one after the
        // invalid key.
        size_t menus;                     // turns of the main menu
        std::vector<FileCheck> files;
    } cases[] = {
        // "10" switches the output on only.
        {OUTPROBE_PROGRAM, "0", "10\n", {kMenu, kMenu, "\nTerminating!\n\n"}, {"invalid operation"}, 2,
         {{"/sys/bus/platform/devices/kv_do.0/state", nul("1")}}},
        // "suspend" at the power-management prompt suspends, and that is all.
        {OUTPROBE_PROGRAM, "0", "p\nsuspend\n", {kPmMenu, kMenu, "\nTerminating!\n\n"}, {"invalid operation"}, 2,
         {{"/sys/class/pm/kv_do.0/state", nul("suspend")}}},
        {OUTPROBE_PROGRAM, "0", "p\nrd\n", {kPmMenu, kMenu}, {"invalid operation", "actual PM state:"}, 2,
         {{"/sys/class/pm/kv_do.0/state", nul("resume") + "\n"}}},
        // "suspend" at the main menu of toneprobe is its volume sub-menu; the
        // next line answers it.
        {TONEPROBE_PROGRAM, "0", "suspend\nd\n", {kMenu, kSelect, "actual volume:            50 %\n", kMenu},
         {"invalid operation"}, 2, {{"/sys/bus/platform/devices/pwm-speaker.0/volume", "50\n"}}},
        {INPROBE_PROGRAM, "0", "g  x\n", {kMenu, "\nactual input state:       on (1)\n", kMenu}, {"invalid operation"}, 2,
         {}},
        {VOLTPROBE_PROGRAM, "ain0", "gh\n", {kMenu, "\nactual value:             4711 mV\n", kMenu},
         {"print help screen"}, 2, {}},
        // White space and empty lines before the key are skipped.
        {VOLTPROBE_PROGRAM, "ain0", "\n \t\n  v v\n", {kMenu, "\ndriver version:           1.4.2\n", kMenu},
         {"invalid operation"}, 2, {}},
        // A long line is one turn of the menu.
        {VOLTPROBE_PROGRAM, "ain0", long_line + "\n", {kMenu, "\ndriver version:           1.4.2\n", kMenu},
         {"print help screen"}, 2, {}},
        // "50 d" sets the volume to 50 and opens no duty-cycle menu; "30" is
        // then a key of the main menu, not a new duty cycle.
        {TONEPROBE_PROGRAM, "0", "s\n50 d\n30\n", {kSelect, kMenu, "\ninvalid operation\n", kMenu},
         {"duty cycle (d)"}, 3,
         {{"/sys/bus/platform/devices/pwm-speaker.0/volume", nul("50")},
          {"/sys/bus/platform/devices/pwm-speaker.0/duty", "50\n"}}},
        // "s q" at the power-management prompt suspends and does not quit.
        {TONEPROBE_PROGRAM, "0", "p\ns q\nv\n", {kPmMenu, kMenu, "\ndriver version:           1.2.0\n", kMenu},
         {"invalid operation"}, 3, {{"/sys/class/pm/pwm-speaker.0/state", nul("suspend")}}},
        {TONEPROBE_PROGRAM, "0", "f\n440 v\n", {kSelect, kMenu}, {"driver version:"}, 2,
         {{"/sys/bus/platform/devices/pwm-speaker.0/freq", nul("440") + "\n"}}},
        // White space and empty lines before a word are skipped.
        {TONEPROBE_PROGRAM, "0", "d\n\n  75  \n", {kSelect, kMenu}, {"invalid operation"}, 2,
         {{"/sys/bus/platform/devices/pwm-speaker.0/duty", nul("75")}}},
        {INPROBE_PROGRAM, "0", "d\n5 p\n", {kSelect, kMenu}, {"suspend state (d)"}, 2,
         {{"/sys/bus/platform/devices/kv_di.0/debounce_ms", nul("5") + "\n"}}},
        {INPROBE_PROGRAM, "0", "p\nw d\n", {kPmMenu, "resume at system wake-up: no (1)\n", kMenu},
         {"actual PM state:", "invalid operation"}, 2, {{"/sys/class/pm/kv_di.0/state", "resume\n"}}},
        {VOLTPROBE_PROGRAM, "ain0", "e\nd c\n", {kSelect, "event scan interval:      100 ms\n", kMenu},
         {"event change hysteresis in"}, 2, {}},
        // Each event prompt takes its own line.
        {VOLTPROBE_PROGRAM, "ain0", "e\nc\n60 70\n9500 g\n-400\n25 h\n",
         {"event change hysteresis in mV> event high limit in mV.......> event low limit in mV........> "
          "event scan interval in ms> ",
          kMenu},
         {"actual value:", "print help screen"}, 2,
         {{"/sys/class/analog/ain0/hysteresis", nul("60")},
          {"/sys/class/analog/ain0/limit_high", nul("9500")},
          {"/sys/class/analog/ain0/limit_low", nul("-400")},
          {"/sys/class/analog/ain0/scan_interval", nul("25") + "\n"}}},
    };
    for (const auto &c : cases) {
        // Names the row in a failure message; the input is cut to 20 characters to keep the long
        // line short.
        SCOPED_TRACE(std::string(c.program) + " input: " + c.input.substr(0, 20));
        Board b = probes::terminal();
        auto r = b.run({c.program, c.arg}, c.input + "q\n");
        r.out = probes::menu_output(r.out);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(in_order(r.out, c.output));
        // If the menu is missing, find returns npos, and substr would throw on it; std::min turns
        // that into an empty string. The absent texts then pass trivially, but the menu count
        // below still fails the row.
        const std::string menu_part = r.out.substr(std::min(r.out.find(kMenu), r.out.size()));
        for (const auto &text : c.absent)
            EXPECT_EQ(menu_part.find(text), std::string::npos) << text << "\n" << r.out;
        // Ties the line to the number of turns: a leftover character run as a key would bring up
        // one more menu, even if its own output were not among the absent texts.
        EXPECT_EQ(count(r.out, "You're in the main menu."), c.menus) << r.out;
        // Some rows leave the closing text out of their output list, so it is checked here for all
        // of them.
        EXPECT_TRUE(in_order(r.out, {"\nTerminating!\n\n"}));
        for (const auto &f : c.files)
            EXPECT_EQ(b.read_file(f.path), f.content) << f.path;
    }
}

// The version command is followed directly by quit, so the two menus are the first one and the one
// after the version. The expected text stops before the number, because the programs report
// different driver versions.
TEST(ModuleMenu, QuitRightAfterShowingTheVersion)
{
    for (const char *program : {TONEPROBE_PROGRAM, INPROBE_PROGRAM, OUTPROBE_PROGRAM}) {
        Board b = probes::terminal();
        auto r = b.run({program, "0"}, "v\nq\n");
        r.out = probes::menu_output(r.out);
        EXPECT_EQ(r.status, 0) << program;
        EXPECT_TRUE(in_order(r.out, {kMenu, "\ndriver version:           ", kMenu, "\nTerminating!\n\n"}));
        EXPECT_EQ(count(r.out, "You're in the main menu."), 2U) << r.out;
    }
}

// A failed read, a value that is no number or a failed power-management
// write in the menu ends the program with status 1, without "Terminating!".
TEST(ModuleMenu, CheckedFailuresEndTheProgram)
{
    // A row says how one attribute is spoiled, which keys then use it, and the message that must
    // be the very last output.
    struct Case {
        const char *program;
        const char *arg;
        const char *attribute;
        // A directory can be opened for reading but fails on the read itself, a removed file
        // already fails on opening, and a full device fails on the write. The rows thus reach the
        // separate messages for opening, reading and writing.
        Break how;
        // Combined with Break::remove, this puts a readable file with unusable text in the old
        // one's place, which leads to the "not returned a number" message instead of a system
        // error.
        const char *content;  // new text instead, or null
        const char *keys;
        std::string last_line;
    } cases[] = {
        {TONEPROBE_PROGRAM, "0", "/sys/bus/platform/devices/pwm-speaker.0/volume", Break::directory, nullptr, "s\nd\n",
         "Reading SYSFS attribute /sys/bus/platform/devices/pwm-speaker.0/volume failed with error 21 (Is a "
         "directory)\n"},
        {TONEPROBE_PROGRAM, "0", "/sys/bus/platform/devices/pwm-speaker.0/volume", Break::remove, nullptr, "s\nd\n",
         "Opening SYSFS attribute (read only) /sys/bus/platform/devices/pwm-speaker.0/volume failed with error 2 (No "
         "such file or directory)\n"},
        {TONEPROBE_PROGRAM, "0", "/sys/class/pm/pwm-speaker.0/no_system_wakeup", Break::remove, "maybe\n", "p\nw\n",
         "Reading system wake-up resume not returned a number: maybe\n"},
        {TONEPROBE_PROGRAM, "0", "/sys/class/pm/pwm-speaker.0/state", Break::full_device, nullptr, "p\ns\n",
         "Writing SYSFS attribute /sys/class/pm/pwm-speaker.0/state failed with error 28 (No space left on device)\n"},
        {TONEPROBE_PROGRAM, "0", "/sys/bus/platform/devices/pwm-speaker.0/freq", Break::remove, "-\n", "f\nd\n",
         "Reading actual frequency not returned a number: -\n"},
        {INPROBE_PROGRAM, "0", "/sys/bus/platform/devices/kv_di.0/state", Break::remove, "high\n", "g\n",
         "Reading actual input state not returned a number: high\n"},
        {INPROBE_PROGRAM, "0", "/sys/class/pm/kv_di.0/state", Break::remove, nullptr, "p\nr\n",
         "Opening SYSFS attribute (write only) /sys/class/pm/kv_di.0/state failed with error 2 (No such file or "
         "directory)\n"},
        {INPROBE_PROGRAM, "0", "/sys/class/pm/kv_di.0/state", Break::directory, nullptr, "p\nd\n",
         "Reading SYSFS attribute /sys/class/pm/kv_di.0/state failed with error 21 (Is a directory)\n"},
        {OUTPROBE_PROGRAM, "0", "/sys/module/gpio_kv_do/version", Break::remove, nullptr, "v\n",
         "Opening SYSFS attribute (read only) /sys/module/gpio_kv_do/version failed with error 2 (No such file or "
         "directory)\n"},
        {OUTPROBE_PROGRAM, "0", "/sys/class/pm/kv_do.0/state", Break::full_device, nullptr, "p\nr\n",
         "Writing SYSFS attribute /sys/class/pm/kv_do.0/state failed with error 28 (No space left on device)\n"},
        {VOLTPROBE_PROGRAM, "ain0", "/sys/class/analog/ain0/value", Break::remove, "abc\n", "g\n",
         "Reading actual value not returned a number: abc\n"},
        {VOLTPROBE_PROGRAM, "ain0", "/sys/class/analog/ain0/unit", Break::remove, nullptr, "p\n",
         "Opening SYSFS attribute (read only) /sys/class/analog/ain0/unit failed with error 2 (No such file or "
         "directory)\n"},
        {VOLTPROBE_PROGRAM, "ain0", "/sys/class/analog/ain0/scan_interval", Break::remove, "soon\n", "e\nd\n",
         "Reading event scan interval not returned a number: soon\n"},
    };
    for (const auto &c : cases) {
        Board b = probes::terminal();
        auto p = b.spawn({c.program, c.arg});
        // The attribute is spoiled only after the prompt is out, so that the failure belongs to
        // the menu command and not to anything the program reads while starting. This is why the
        // case uses spawn here rather than run.
        ASSERT_TRUE(p->expect("> ")) << p->out();  // the menu's prompt
        // Must come before the new text is written, as the removal would otherwise take that text
        // away again.
        probes::break_attribute(b, c.attribute, c.how);
        if (c.content)
            b.write_file(c.attribute, c.content);
        // What follows the failing command is never read.
        p->send(std::string(c.keys) + "v\nq\n");
        EXPECT_EQ(p->wait(), 1) << c.last_line;
        EXPECT_EQ(p->err(), "");
        std::string out = probes::menu_output(p->out());
        // Has to be an ASSERT: the sizes are unsigned, so with an output shorter than the expected
        // line the subtraction below would wrap round to a huge offset and substr would throw.
        ASSERT_GE(out.size(), c.last_line.size()) << out;
        // Compares the end of the output rather than searching it, so anything printed after the
        // message fails the row.
        EXPECT_EQ(out.substr(out.size() - c.last_line.size()), c.last_line) << out;
        EXPECT_EQ(out.find("Terminating!"), std::string::npos) << out;
        // Just the first menu may be there. The v and q sent after the failing keys would
        // otherwise have produced another menu and the closing text.
        EXPECT_EQ(count(out, "You're in the main menu."), 1U) << out;
    }
}

// Values typed by the user are the driver's to refuse: the sysfs line is
// printed and the menu comes back.
TEST(ModuleMenu, RefusedWritesOfTypedValuesKeepTheMenu)
{
    // The counterpart of the checked failures: here the failed write concerns a value or switch
    // key from the user, and the program must go on to run the v that follows.
    struct Case {
        const char *program;
        const char *arg;
        const char *attribute;
        const char *keys;
        // Includes what stands directly before the message. At the main menu a blank line comes
        // first; in a sub-menu the message follows the prompt on the same line. The voltprobe row
        // also includes the next prompt, showing that a refused low limit does not cut the
        // remaining questions short.
        std::string line;
    } cases[] = {
        {OUTPROBE_PROGRAM, "0", "/sys/bus/platform/devices/kv_do.0/state", "1\n",
         "\nWriting SYSFS attribute /sys/bus/platform/devices/kv_do.0/state failed with error 28 (No space left on "
         "device)\n"},
        {OUTPROBE_PROGRAM, "0", "/sys/bus/platform/devices/kv_do.0/state", "0\n",
         "\nWriting SYSFS attribute /sys/bus/platform/devices/kv_do.0/state failed with error 28 (No space left on "
         "device)\n"},
        {TONEPROBE_PROGRAM, "0", "/sys/bus/platform/devices/pwm-speaker.0/volume", "s\n80\n",
         "> Writing SYSFS attribute /sys/bus/platform/devices/pwm-speaker.0/volume failed with error 28 (No space "
         "left on device)\n"},
        {INPROBE_PROGRAM, "0", "/sys/bus/platform/devices/kv_di.0/debounce_ms", "d\n10\n",
         "> Writing SYSFS attribute /sys/bus/platform/devices/kv_di.0/debounce_ms failed with error 28 (No space left "
         "on device)\n"},
        {VOLTPROBE_PROGRAM, "ain0", "/sys/class/analog/ain0/limit_low", "e\nc\n1\n2\n3\n4\n",
         "........> Writing SYSFS attribute /sys/class/analog/ain0/limit_low failed with error 28 (No space left on "
         "device)\nevent scan interval in ms> "},
    };
    for (const auto &c : cases) {
        Board b = probes::terminal();
        auto p = b.spawn({c.program, c.arg});
        ASSERT_TRUE(p->expect("> ")) << p->out();  // the menu's prompt
        // A full device lets the file be opened and refuses the write, which is how the test plays
        // a driver rejecting a value. It is set up after the start, as in the test above.
        probes::break_attribute(b, c.attribute, Break::full_device);
        p->send(std::string(c.keys) + "v\nq\n");
        EXPECT_EQ(p->wait(), 0) << c.line;
        EXPECT_EQ(p->err(), "");
        // Three menus are needed: the first, the one after the refused write and the one after the
        // version. The version proves that the next command was still obeyed.
        EXPECT_TRUE(in_order(probes::menu_output(p->out()), {kMenu, c.line, kMenu, "driver version:", kMenu, "\nTerminating!\n\n"}));
    }
}

TEST(ModuleMenu, AnOverLongWordIsCutAndItsRestDiscarded)
{
    // 127 characters reach the driver; the rest, "qqq", is never run as keys.
    const std::string word = std::string(127, '7') + "qqq";
    // The keys open a sub-menu that asks for a word, and the attribute is the one that receives
    // that word.
    struct Case {
        const char *program;
        const char *keys;
        const char *attribute;
    } cases[] = {
        {TONEPROBE_PROGRAM, "s\n", "/sys/bus/platform/devices/pwm-speaker.0/volume"},
        {INPROBE_PROGRAM, "d\n", "/sys/bus/platform/devices/kv_di.0/debounce_ms"},
    };
    for (const auto &c : cases) {
        Board b = probes::terminal();
        // The v behind the long word is the probe: were the rest of the word run as keys, its q
        // would quit the program before the version could be shown.
        auto r = b.run({c.program, "0"}, c.keys + word + "\nv\nq\n");
        r.out = probes::menu_output(r.out);
        EXPECT_EQ(r.status, 0) << r.out;
        // 128 bytes in all, the 127 kept characters and their NUL, which is far more than the old
        // text, so nothing of that remains.
        EXPECT_EQ(b.read_file(c.attribute), nul(std::string(127, '7')));
        EXPECT_TRUE(in_order(r.out, {kSelect, kMenu, "\ndriver version:           ", kMenu, "\nTerminating!\n\n"}));
        EXPECT_EQ(r.out.find("invalid operation"), std::string::npos) << r.out;
    }
    // At a prompt of the event configuration too; the next prompt takes the
    // next line.
    Board b = probes::terminal();
    // The first answer carries both an over-long word and a second word. If either left something
    // behind, the high limit would get that instead of 2, and the later answers would be shifted
    // by one.
    auto r = b.run({VOLTPROBE_PROGRAM, "ain0"}, "e\nc\n" + word + " 1\n2\n3\n4\nv\nq\n");
    r.out = probes::menu_output(r.out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(b.read_file("/sys/class/analog/ain0/hysteresis"), nul(std::string(127, '7')));
    // One digit and its NUL replace the first two bytes of the old text: "9000" and a newline
    // become "2", NUL, "00" and the newline. The two checks below follow the same pattern with
    // three-digit old values, which leave a single 0 and the newline.
    EXPECT_EQ(b.read_file("/sys/class/analog/ain0/limit_high"), nul("2") + "00\n");
    EXPECT_EQ(b.read_file("/sys/class/analog/ain0/limit_low"), nul("3") + "0\n");
    EXPECT_EQ(b.read_file("/sys/class/analog/ain0/scan_interval"), nul("4") + "0\n");
    EXPECT_TRUE(in_order(r.out, {"event scan interval in ms> ", kMenu, "driver version:"}));
}

// No q is added to these inputs. The input runs out at the main menu, after a finished command, at
// a word prompt, at a key prompt, in a line without its newline and halfway through the event
// prompts.
TEST(ModuleMenu, EndOfInputEndsTheProgramAsQuitDoes)
{
    struct Case {
        const char *program;
        const char *arg;
        const char *input;
    } cases[] = {
        {INPROBE_PROGRAM, "0", ""},
        {INPROBE_PROGRAM, "0", "g\n"},
        {INPROBE_PROGRAM, "0", "d\n"},
        {TONEPROBE_PROGRAM, "0", "p\n"},
        {OUTPROBE_PROGRAM, "0", "p"},
        {VOLTPROBE_PROGRAM, "ain0", "e\nc\n10\n"},
    };
    for (const auto &c : cases) {
        Board b = probes::terminal();
        auto r = b.run({c.program, c.arg}, c.input);
        r.out = probes::menu_output(r.out);
        // Status 0 sets this apart from the failures that end a program with status 1: running out
        // of input counts as a normal way to finish.
        EXPECT_EQ(r.status, 0) << c.program << " input: " << c.input;
        EXPECT_EQ(r.err, "");
        // 15 is the length of the closing text: a newline, the 12 characters of "Terminating!" and
        // two more newlines. Nothing may follow it.
        EXPECT_EQ(r.out.substr(r.out.size() - 15), "\nTerminating!\n\n") << r.out;
        // The end of the input must not be handled as an unknown key, neither at the main menu nor
        // at a sub-menu prompt.
        EXPECT_EQ(r.out.find("invalid operation"), std::string::npos) << r.out;
    }
}

}  // namespace
