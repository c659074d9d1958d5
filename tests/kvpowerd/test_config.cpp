// Reading configuration files: file text to the configuration record and
// the exact lines printed.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "capture.h"
#include "config.h"
#include "event.h"

namespace {

using namespace std::string_literals;
using Fields = std::map<std::string, std::string>;

// The record as ReadConfig leaves it before the first file.
AppConfig_t defaults()
{
    AppConfig_t c;
    // Zero bytes make the numbers 0, the texts empty and the device list null. The cases rely on
    // this when they expect "" or 0 for a member that none of their lines sets, such as Regulator
    // where the only regulator line stands before the first header.
    memset(&c, 0, sizeof c);
    // The propagation time is the one default here that is not 0. Rows that leave it alone expect
    // this 10 back, in on mode as well as in sleep.
    for (auto &m : c.Modes)
        m.PropagationTime = 10;
    // The button path is a global outside the record, so the memset does not reach it. Without
    // this line a path read by one case, such as /dev/input/wake0, would still be there in the
    // next.
    g_ButtonFile[0] = '\0';
    return c;
}

// Writes the device's state in every mode as one text, by rising mode number, so that a single
// comparison covers the whole array: a new device gives "on,on,off,off,off". Any value other than
// KVPOWERD_DEV_STATE_ON is written as off.
std::string states(const DevConfig_t *d)
{
    std::string s;
    for (unsigned m = 0; m < KVPOWERD_PWR_MODE_COUNT; ++m)
        s += std::string(m ? "," : "") + (d->State[m] == KVPOWERD_DEV_STATE_ON ? "on" : "off");
    return s;
}

// The record's members by name, as text. Devices: "devices" lists the
// names, "dev0.Attr", "dev0.State" (on/off per mode in the order on,
// low-power, sleep, off, silent-on) and so on.
std::string field(const AppConfig_t &c, const std::string &name)
{
    // Indexed by mode number, so the order must follow the mode constants, and there must be a
    // name for every number below KVPOWERD_PWR_MODE_COUNT, since the loop below reads that far.
    static const char *const modes[] = {"on", "low-power", "sleep", "off", "silent-on"};
    if (name == "WakeOn") return c.Wakesource.WakeOn;
    if (name == "WakeSilent") return c.Wakesource.WakeSilent;
    // This name is answered from the global, not from the record passed in, so it shows whatever
    // was read last, into any record.
    if (name == "button") return g_ButtonFile;
    if (name == "Regulator") return c.Ignition.Regulator;
    if (name == "Suspend.Attr") return c.Suspend.Attr;
    if (name == "Suspend.Command") return c.Suspend.Command;
    if (name == "LedDevice") return c.Suspend.LedDevice;
    if (name == "reboot") return c.Reboot.rebootCommand;
    if (name == "shutdown") return c.Reboot.shutdownCommand;
    if (name == "halt") return c.Reboot.haltCommand;
    if (name == "Rtc.Device") return c.Rtc.Device;
    if (name == "MinAlarm") return std::to_string(c.Rtc.MinAlarm);
    // Tries every mode as the part before the dot: "sleep.Timeout" matches when m reaches 2, the
    // place of "sleep" in the table, and returns that mode's number as decimal text.
    for (unsigned m = 0; m < KVPOWERD_PWR_MODE_COUNT; ++m) {
        if (name == std::string(modes[m]) + ".Timeout") return std::to_string(c.Modes[m].Timeout);
        if (name == std::string(modes[m]) + ".PropagationTime") return std::to_string(c.Modes[m].PropagationTime);
    }
    // Must stand before the "dev" test further down: "devices" starts with "dev" too, and there
    // std::stoi would be given "ices" and throw.
    if (name == "devices") {
        std::string s;
        // The comma depends on this count and not on whether the text is still empty, so devices
        // without a name stay visible: the names "", "" and "c" give ",,c".
        int n = 0;
        for (const DevConfig_t *d = c.Device; d != nullptr; d = d->Next)
            s += std::string(n++ ? "," : "") + d->Name;
        return s;
    }
    // A search from the right that may begin at position 0 only, which makes it a test for the
    // prefix.
    if (name.rfind("dev", 0) == 0) {
        size_t dot = name.find('.');
        // In "dev1.Attr" the dot is at 4, so one character from position 3 is taken and the index
        // is 1. The digits must be there, as std::stoi throws without them.
        int index = std::stoi(name.substr(3, dot - 3));
        const DevConfig_t *d = c.Device;
        // Takes as many steps along Next as the index says, 0 giving the head, and stops early at
        // the end of the list.
        while (d != nullptr && index-- > 0)
            d = d->Next;
        // A list shorter than the case expects then fails as a plain mismatch instead of reading
        // through a null pointer.
        if (d == nullptr) return "(no device)";
        std::string member = name.substr(dot + 1);
        if (member == "Name") return d->Name;
        if (member == "Attr") return d->Attr;
        if (member == "Suspend") return d->Suspend;
        if (member == "Resume") return d->Resume;
        if (member == "State") return states(d);
    }
    // Reached for an unknown name and for an unknown member after "devN." alike. A misspelt name
    // in the table so fails its comparison and shows itself in the message.
    return "(unknown field " + name + ")";
}

// One row of the table. The texts become files, read in order into one record that starts from
// defaults(). Only the members named in fields are compared, so a row says nothing about the
// others, whereas the printed text is compared whole.
struct Case {
    const char *what;
    std::vector<std::string> files;  // read one after the other into one record
    Fields fields;
    // Covers all files of the row together; "" demands that nothing at all is printed.
    std::string printed;
};

// Turns texts into temporary files and keeps their paths, so that a test can hand them to
// ReadConfigFile by name. The files are removed after the test body, also when an assertion has
// ended it early.
class ConfigFiles : public ::testing::Test {
protected:
    std::string write(const std::string &text)
    {
        // A writable array and not a pointer to a literal, because mkstemp puts the name it has
        // chosen in place of the X characters. It also creates the file, so tests running side by
        // side do not share one.
        char path[] = "/tmp/kvtest-config-XXXXXX";
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        // The leading :: is needed, as the member function of the same name hides the system call.
        // The length comes from size(), so texts holding a NUL arrive in the file complete.
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        paths_.push_back(path);
        return path;
    }
    void TearDown() override
    {
        // Removal waits until here because write() returns just the path, and the tests open the
        // file by that path later.
        for (const auto &p : paths_)
            unlink(p.c_str());
    }
    std::vector<std::string> paths_;
};

// With "# " in front there are 302 characters before " command = standby". The first piece ends
// after 199, so the words that look like a setting come in the second piece.
const std::string k300(300, 'a');
// Exactly one piece long: what follows it directly starts the next piece, which is how "command =
// mem" becomes a line of its own. Both texts must be defined above the table, since variables of
// one source file are initialised in order and the table copies them.
const std::string k199(199, 'x');

// The longest time-out is 27 days of 86400 s, 2332800. Text members take 15 characters, the LED
// name 20. Rows that set a key twice show what the second line does to the first's value: "timeout
// = 5" and then "timeout = 10s" leave 0, not 5, while a text that is too long leaves the earlier
// one. Texts with a NUL need the s suffix, because a plain literal would end at the NUL when it is
// converted to std::string.
const Case kCases[] = {
    {"a suspend command with a comment after it",
     {"[suspend]\ncommand = mem # what the kernel takes\n"}, {{"Suspend.Command", "mem"}}, ""},
    {"a header with a comment on its line is still that header",
     {"[suspend] # the suspend group\ncommand=mem\n"}, {{"Suspend.Command", "mem"}}, ""},
    {"keys before the first header are ignored",
     {"command = mem\nregulator = ign\n[suspend]\nattr = /sys/power/state\n"},
     {{"Suspend.Command", ""}, {"Regulator", ""}, {"Suspend.Attr", "/sys/power/state"}}, ""},
    {"an unknown header leaves the section as it was",
     {"[suspend]\n[foo]\ncommand = mem\n"}, {{"Suspend.Command", "mem"}}, ""},
    {"every key of every group",
     {"[wakesource]\nwakeon = won\nwakesilent = wsil\nbutton = /dev/input/wake0\n"
      "[ignition]\nregulator = ign\n"
      "[suspend]\nattr = /sys/power/state\ncommand = mem\nrtc = /dev/rtc0\nmin_alarm = 1\nled = status\n"
      "reboot = reboot\nshutdown = poweroff\nhalt = halt\n"},
     {{"WakeOn", "won"}, {"WakeSilent", "wsil"}, {"button", "/dev/input/wake0"}, {"Regulator", "ign"},
      {"Suspend.Attr", "/sys/power/state"}, {"Suspend.Command", "mem"}, {"Rtc.Device", "/dev/rtc0"},
      {"MinAlarm", "1"}, {"LedDevice", "status"}, {"reboot", "reboot"}, {"shutdown", "poweroff"}, {"halt", "halt"}},
     ""},
    {"unknown keys are ignored without a word outside the mode sections",
     {"[suspend]\nfoo = bar\n[ignition]\nled = x\n"}, {{"LedDevice", ""}}, ""},
    {"keys are case-sensitive",
     {"[suspend]\nCommand = mem\n"}, {{"Suspend.Command", ""}}, ""},
    {"a value may hold '=' and blanks",
     {"[suspend]\nreboot = a = b c\n"}, {{"reboot", "a = b c"}}, ""},
    {"leading '=' of a line are skipped",
     {"[suspend]\n==halt=halt\n"}, {{"halt", "halt"}}, ""},
    {"a line without '=' or without a key is ignored",
     {"[suspend]\ncommand mem\n = mem\n"}, {{"Suspend.Command", ""}}, ""},
    {"a key with nothing after its '=' empties the member",
     {"[suspend]\ncommand = mem\n", "[suspend]\ncommand =\n"}, {{"Suspend.Command", ""}}, ""},
    {"white space and carriage returns are trimmed",
     {"  [suspend]  \r\n\tcommand\t=\t mem \r\n"}, {{"Suspend.Command", "mem"}}, ""},
    {"comment lines are skipped whole, headers and keys in them too",
     {"[suspend]\ncommand = mem\n# [ignition]\n   # command = standby\n\t#regulator=x\n[low-power]\n# lcd = off\n"},
     {{"Suspend.Command", "mem"}, {"Regulator", ""}}, ""},
    {"the pieces of a long comment line are comment too",
     {"[suspend]\ncommand = mem\n# " + k300 + " command = standby\n"}, {{"Suspend.Command", "mem"}}, ""},
    {"a long line is read in pieces of 199 characters, each a line of its own",
     {"[suspend]\n" + k199 + "command = mem\n"}, {{"Suspend.Command", "mem"}}, ""},
    {"a value longer than its member is refused, not cut",
     {"[suspend]\nreboot = reboot\nreboot = /sbin/reboot -f now\ncommand = 0123456789abcdef\n"},
     {{"reboot", "reboot"}, {"Suspend.Command", ""}},
     "kvpowerd: value for reboot exceeds 15 characters, ignoring!\n"
     "kvpowerd: value for command exceeds 15 characters, ignoring!\n"},
    {"a value of exactly the member's width less one is taken",
     {"[suspend]\ncommand = 0123456789abcde\nled = 01234567890123456789\n"},
     {{"Suspend.Command", "0123456789abcde"}, {"LedDevice", "01234567890123456789"}}, ""},
    {"an LED name of 21 characters is refused",
     {"[suspend]\nled = 012345678901234567890\n"}, {{"LedDevice", ""}},
     "kvpowerd: value for led exceeds 20 characters, ignoring!\n"},
    {"min_alarm takes the leading number",
     {"[suspend]\nmin_alarm = 12abc\n"}, {{"MinAlarm", "12"}}, ""},
    {"min_alarm without a leading number is 0",
     {"[suspend]\nmin_alarm = 1\nmin_alarm = yes\n"}, {{"MinAlarm", "0"}}, ""},
    {"min_alarm beyond the range of int is its limit",
     {"[suspend]\nmin_alarm = 99999999999999999999\n"}, {{"MinAlarm", "2147483647"}}, ""},
    {"a low-power time-out above 27 days is cut to 27 days",
     {"[low-power]\ntimeout = 2332801\n"}, {{"low-power.Timeout", "2332800"}},
     "kvpowerd: low-power timeout exceeds maximum of 2332800 s, truncating!\n"},
    {"a low-power time-out of 27 days is taken",
     {"[low-power]\ntimeout = 2332800\n"}, {{"low-power.Timeout", "2332800"}}, ""},
    {"a negative low-power time-out becomes 0",
     {"[low-power]\ntimeout = 5\ntimeout = -5\n"}, {{"low-power.Timeout", "0"}},
     "kvpowerd: low-power timeout below minimum of 0 s, truncating!\n"},
    {"a low-power time-out with a unit is wrong",
     {"[low-power]\ntimeout = 5\ntimeout = 10s\n"}, {{"low-power.Timeout", "0"}},
     "kvpowerd: wrong low-power timeout value: 10s, using default = 0!\n"},
    {"an empty time-out is wrong",
     {"[low-power]\ntimeout =\n"}, {{"low-power.Timeout", "0"}},
     "kvpowerd: wrong low-power timeout value: , using default = 0!\n"},
    {"a time-out too large for any integer counts as above the maximum",
     {"[low-power]\ntimeout = 99999999999999999999999\n[sleep]\ntimeout = -99999999999999999999999\n"},
     {{"low-power.Timeout", "2332800"}, {"sleep.Timeout", "0"}},
     "kvpowerd: low-power timeout exceeds maximum of 2332800 s, truncating!\n"
     "kvpowerd: sleep timeout below minimum of 0 s, truncating!\n"},
    {"a signed time-out is a number",
     {"[silent-on]\ntimeout = +120\n"}, {{"silent-on.Timeout", "120"}}, ""},
    {"silent-on time-outs use the low-power messages",
     {"[silent-on]\ntimeout = soon\ntimeout = 3000000\n"}, {{"silent-on.Timeout", "2332800"}},
     "kvpowerd: wrong low-power timeout value: soon, using default = 0!\n"
     "kvpowerd: low-power timeout exceeds maximum of 2332800 s, truncating!\n"},
    {"sleep time-outs have their own messages",
     {"[sleep]\ntimeout = x\ntimeout = -1\ntimeout = 2332801\n"}, {{"sleep.Timeout", "2332800"}},
     "kvpowerd: wrong sleep timeout value: x, using default = 0!\n"
     "kvpowerd: sleep timeout below minimum of 0 s, truncating!\n"
     "kvpowerd: sleep timeout exceeds maximum of 2332800 s, truncating!\n"},
    {"on and off take no time-out",
     {"[on]\ntimeout = 10\n[off]\ntimeout = 20\n"}, {{"on.Timeout", "0"}, {"off.Timeout", "0"}},
     "kvpowerd: timeout for on mode not supported, ignoring!\n"
     "kvpowerd: timeout for off mode not supported, ignoring!\n"},
    {"a sleep propagation time of 45 is cut to 30",
     {"[sleep]\npropagation-time = 45\n"}, {{"sleep.PropagationTime", "30"}},
     "kvpowerd: sleep propagation time exceeds maximum of 30 s, truncating!\n"},
    {"a wrong propagation time is the default 10",
     {"[sleep]\npropagation-time = 3\npropagation-time = x\n"}, {{"sleep.PropagationTime", "10"}},
     "kvpowerd: wrong sleep propagation time: x, using default = 10!\n"},
    {"a negative propagation time becomes 0, named by its mode",
     {"[low-power]\npropagation-time = -2\n[silent-on]\npropagation-time = 31\n"},
     {{"low-power.PropagationTime", "0"}, {"silent-on.PropagationTime", "30"}},
     "kvpowerd: low-power propagation time below minimum of 0 s, truncating!\n"
     "kvpowerd: silent-on propagation time exceeds maximum of 30 s, truncating!\n"},
    {"propagation times default to 10 s",
     {"[sleep]\ntimeout = 60\n"}, {{"sleep.PropagationTime", "10"}, {"on.PropagationTime", "10"}}, ""},
    {"a new device is on in on and low-power, off otherwise",
     {"[device]\nname = lcd\nattr = /sys/class/pm/lcd.0/state\nsuspend = suspend\nresume = resume\n"},
     {{"devices", "lcd"}, {"dev0.Attr", "/sys/class/pm/lcd.0/state"}, {"dev0.Suspend", "suspend"},
      {"dev0.Resume", "resume"}, {"dev0.State", "on,on,off,off,off"}},
     ""},
    {"mode sections set device states",
     {"[device]\nname = lcd\n[low-power]\nlcd = off\n[sleep]\nlcd = on\n[silent-on]\nlcd = on\n"},
     {{"dev0.State", "on,off,on,off,on"}}, ""},
    {"a wrong device state keeps the state and names the mode's default",
     {"[device]\nname = lcd\n[low-power]\nlcd = maybe\n[sleep]\nlcd = ON\n"},
     {{"dev0.State", "on,on,off,off,off"}},
     "kvpowerd: wrong low-power state for device lcd: maybe, using default = on!\n"
     "kvpowerd: wrong low-power state for device lcd: ON, using default = off!\n"},
    {"a device state for an unknown device",
     {"[low-power]\nfoo = off\n"}, {{"devices", ""}}, "kvpowerd: coundn't find information for device foo\n"},
    {"each [device] header adds a device, named or not",
     {"[device]\nattr = /a\n[device]\n[device]\nname = c\n"},
     {{"devices", ",,c"}, {"dev0.Attr", "/a"}, {"dev1.Attr", ""}}, ""},
    {"device keys outside a [device] block are ignored",
     {"[suspend]\nname = lcd\n"}, {{"devices", ""}}, ""},
    {"a device block in the second file is added even with a name that exists; "
     "mode lines reach the first of the name",
     {"[device]\nname = a\nattr = /1\n", "[device]\nname = a\nattr = /2\n[low-power]\na = off\n"},
     {{"devices", "a,a"}, {"dev0.State", "on,off,off,off,off"}, {"dev1.State", "on,on,off,off,off"},
      {"dev1.Attr", "/2"}},
     ""},
    {"the second file overrides values of the first",
     {"[suspend]\ncommand = mem\n[low-power]\ntimeout = 600\n", "[low-power]\ntimeout = 60\n"},
     {{"Suspend.Command", "mem"}, {"low-power.Timeout", "60"}}, ""},
    {"the section starts unknown again in the second file",
     {"[suspend]\n", "command = mem\n"}, {{"Suspend.Command", ""}}, ""},
    // Lines end at '\n' only; a line holding a NUL is malformed and ignored.
    {"a NUL in a comment leaves the next line a line of its own",
     {"[sleep]\ntimeout = 60\n# note\0hidden\n[low-power]\ntimeout = 5\n"s},
     {{"sleep.Timeout", "60"}, {"low-power.Timeout", "5"}}, ""},
    {"a setting holding a NUL is ignored and the comment after it stays a comment",
     {"[device]\nname = lcd\n[low-power]\ntimeout = 5\0 junk\n# lcd = off\nlcd = off\n"s},
     {{"low-power.Timeout", "0"}, {"dev0.State", "on,off,off,off,off"}}, ""},
    {"a header holding a NUL is no header",
     {"[suspend]\ncommand = mem\n[ignition]\0\nregulator = ign\nled = status\n"s},
     {{"Regulator", ""}, {"LedDevice", "status"}}, ""},
    {"a NUL in the last piece of a long comment line ends the comment at its '\\n'",
     {"[sleep]\ntimeout = 60\n# " + k199 + "x\0y\n[low-power]\ntimeout = 5\n"s},
     {{"sleep.Timeout", "60"}, {"low-power.Timeout", "5"}}, ""},
};

TEST_F(ConfigFiles, FileTextToRecordAndPrintedLines)
{
    // Every row starts from a fresh record and a cleared button path, so rows can be added,
    // removed or moved without touching the others.
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        AppConfig_t config = defaults();
        std::vector<std::string> paths;
        for (const auto &text : c.files)
            paths.push_back(write(text));
        std::string out = kvtest::capture_stdout([&] {
            // The same record goes into every read, which lets a second file add to and override
            // the first. The result is 0 even in rows that print complaints, as bad content is not
            // a failure.
            for (const auto &p : paths)
                EXPECT_EQ(ReadConfigFile(&config, p.c_str()), 0);
        });
        for (const auto &f : c.fields)
            EXPECT_EQ(field(config, f.first), f.second) << f.first;
        EXPECT_EQ(out, c.printed);
        // The record is the sole holder of the list's head and goes out of scope with this pass of
        // the loop, so the list has to be released here, after field() has walked it for the last
        // time.
        ClearDevices(&config.Device);
    }
}

// A result of -1 stands for a file that cannot be opened and for one that cannot be read, and the
// printed line tells the two apart. Content, however odd, gives 0.
TEST_F(ConfigFiles, MissingOrUnreadableFileIsTheOnlyFailure)
{
    AppConfig_t config = defaults();
    std::string out = kvtest::capture_stdout(
        [&] { EXPECT_EQ(ReadConfigFile(&config, "/nonexistent/pm_devices.conf"), -1); });
    EXPECT_EQ(out, "kvpowerd: Couldn't open configuration file '/nonexistent/pm_devices.conf'\n");

    // A folder opens, but its reads fail.
    char folder[] = "/tmp/kvtest-config-XXXXXX";
    // An assertion that ends the test, since without the folder the next read would fail for
    // another reason. mkdtemp writes the chosen name into the array, which the expected line
    // further down uses again.
    ASSERT_NE(mkdtemp(folder), nullptr);
    out = kvtest::capture_stdout([&] { EXPECT_EQ(ReadConfigFile(&config, folder), -1); });
    rmdir(folder);
    EXPECT_EQ(out, "kvpowerd: Couldn't read configuration file '"s + folder + "'\n");

    // Nothing in a file's content makes it fail.
    std::string junk = write(std::string("\0\x01\xff[[]]=#=\n", 12) + std::string(1000, '=') + "\n");
    // The length 12 given above takes in the literal's closing NUL, so the second line is a NUL
    // and 1000 '=' characters. It holds a NUL and is also longer than one piece.
    out = kvtest::capture_stdout([&] { EXPECT_EQ(ReadConfigFile(&config, junk.c_str()), 0); });
    EXPECT_EQ(out, "");
}

TEST(TrimString, SkipsLeadingAndCutsTrailingWhiteSpace)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""}, {"x", "x"}, {"  a b \t\n", "a b"}, {"\v\f\r x\r\n", "x"}, {" \t\n\v\f\r", ""},
    };
    for (const auto &c : cases) {
        // The function cuts the text in place, so it gets a writable copy and not the literal.
        char buffer[64];
        strcpy(buffer, c.in);
        // The result is read through s and not from the buffer, because leading white space is
        // skipped by moving the pointer. Text of white space alone ends as an empty string, not as
        // null.
        char *s = buffer;
        TrimString(&s);
        EXPECT_STREQ(s, c.out) << "'" << c.in << "'";
    }
}

TEST(ModeStr, NamesEveryModeAndInvalid)
{
    EXPECT_STREQ(ModeStr(KVPOWERD_PWR_MODE_ON), "on");
    EXPECT_STREQ(ModeStr(KVPOWERD_PWR_MODE_LOW_POWER), "low-power");
    EXPECT_STREQ(ModeStr(KVPOWERD_PWR_MODE_SLEEP), "sleep");
    EXPECT_STREQ(ModeStr(KVPOWERD_PWR_MODE_OFF), "off");
    EXPECT_STREQ(ModeStr(KVPOWERD_PWR_MODE_SILENT_ON), "silent-on");
    // The first number past the last mode and, below, the largest 32-bit one both give a text, so
    // a caller can print any mode number without testing it first.
    EXPECT_STREQ(ModeStr(KVPOWERD_PWR_MODE_COUNT), "invalid");
    EXPECT_STREQ(ModeStr(static_cast<kvpowerd_pwr_mode_t>(0xFFFFFFFFu)), "invalid");
}

TEST(DeviceList, AddFindAndClearKeepConfigurationOrder)
{
    // Two null pointers are the empty list. The first AddDevice has to set both, later ones move
    // only the tail.
    DevConfig_t *head = nullptr, *tail = nullptr;
    // The name "a" comes twice because the list does not demand unique names; the lookup further
    // down depends on that.
    for (const char *name : {"a", "b", "a"}) {
        DevConfig_t *d = AddDevice(&head, &tail);
        ASSERT_NE(d, nullptr);
        // The new device is already linked in when it is returned, and its name is filled in
        // afterwards by the caller.
        strcpy(d->Name, name);
        EXPECT_EQ(tail, d);
    }
    // The links are checked in both directions over a, b, a. The ends must be null, since walks
    // over the list, as in field(), stop on that.
    EXPECT_STREQ(head->Name, "a");
    EXPECT_EQ(head->Previous, nullptr);
    EXPECT_STREQ(head->Next->Name, "b");
    EXPECT_EQ(head->Next->Previous, head);
    EXPECT_EQ(tail->Previous, head->Next);
    EXPECT_EQ(tail->Next, nullptr);
    EXPECT_EQ(GetDevice(&head, "a"), head);  // the first of the name
    EXPECT_EQ(GetDevice(&head, "b"), head->Next);
    // Names are compared with regard to case, and an empty name finds nothing in a list where
    // every device has one. Both give null.
    EXPECT_EQ(GetDevice(&head, "A"), nullptr);
    EXPECT_EQ(GetDevice(&head, ""), nullptr);
    // Takes the address of the head so that it can set it to null. The tail is not passed and
    // keeps its old address, so it must not be followed after this.
    ClearDevices(&head);
    EXPECT_EQ(head, nullptr);
}

}  // namespace
