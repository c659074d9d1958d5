// The power-mode state machine with its handlers, the timers, the wake
// alarm, the regulator inputs and the wake-button flag, driven in-process
// on the simulated board.
//
// Each case runs in a child process of its own (the machine's state lives
// for the whole run of a process): the child reads a configuration, walks
// a path of events to the state under test, then delivers the event (or
// runs an action) and reports what followed: the mode and the machine
// state, the records broadcast to a connected client, the mode timer's
// settings, the board's log (alarm, touchscreen grab, system commands), the
// device attributes and LED trigger written, and what was printed. The
// machine state behind mode low-power is told apart by a retard request,
// which only the propagate-sleep state obeys.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "api.h"
#include "board.h"
#include "boardfile.h"
#include "config.h"
#include "device.h"
#include "event.h"
#include "kvpowerd-t5/kvpowerd-t5.h"
#include "regulator.h"
#include "timer.h"

// ---------------------------------------------------------------- the mode timer's settings

// Linked with --wrap=timer_settime: every setting of the daemon's timer.
extern "C" int __real_timer_settime(timer_t, int, const struct itimerspec *, struct itimerspec *);

namespace {
// While this is null, timer settings pass unrecorded. child() points it at a local vector around
// the action, and again around its state probe, and sets it back to null before that vector goes
// away.
std::vector<std::string> *g_timer_log = nullptr;
}

// The linker sends the daemon's calls of timer_settime here, and __real_timer_settime reaches the
// C library. The log keeps whole seconds, not nanoseconds.
extern "C" int __wrap_timer_settime(timer_t timer, int flags, const struct itimerspec *value,
                                    struct itimerspec *old)
{
    if (g_timer_log != nullptr) {
        // POSIX disarms a timer whose it_value is entirely zero, so both parts are tested. A
        // countdown of 0 s that is set with a few nanoseconds is therefore logged as "arm 0" and
        // not as "disarm".
        if (value->it_value.tv_sec == 0 && value->it_value.tv_nsec == 0)
            g_timer_log->push_back("disarm");
        else
            g_timer_log->push_back("arm " + std::to_string(value->it_value.tv_sec));
    }
    // The real timer is set as well, so countdowns truly run and the daemon can ask how much time
    // remains, which the retard cases depend on.
    return __real_timer_settime(timer, flags, value, old);
}

namespace {

const char kConfigPath[] = "/tmp/kvmachine.conf";
// Devices A, touch, B: in low-power and silent-on A and touch are
// suspended and B stays on; everything is on in mode on.
const char kConfig[] =
    "[wakesource]\nwakeon = wake-on\nwakesilent = wake-silent\n"
    "[ignition]\nregulator = ignition\n"
    "[suspend]\nattr = /tmp/pm/suspend\ncommand = mem\nrtc = /dev/rtc0\nled = status\n"
    "reboot = reboot\nshutdown = poweroff\nhalt = halt\n"
    "[device]\nname = A\nattr = /tmp/pm/A\nsuspend = sA\nresume = rA\n"
    "[device]\nname = touch\nattr = /tmp/pm/touch\nsuspend = sT\nresume = rT\n"
    "[device]\nname = B\nattr = /tmp/pm/B\nsuspend = sB\nresume = rB\n"
    "[silent-on]\ntimeout = 200\nB = on\n"
    "[low-power]\ntimeout = 300\nA = off\ntouch = off\n"
    "[sleep]\ntimeout = 400\npropagation-time = 25\n";

// Pairs of report label and path. The report walks this table from top to bottom, so the expected
// file lists have to name their entries in the same order: A, B, led, suspend, touch.
const char *const kFiles[][2] = {
    {"A", "/tmp/pm/A"},
    {"B", "/tmp/pm/B"},
    {"led", "/sys/class/leds/status/trigger"},
    {"suspend", "/tmp/pm/suspend"},
    {"touch", "/tmp/pm/touch"},
};

const char kGrab[] = "input: grab /dev/input/touchscreen0 1";
const char kRelease[] = "input: grab /dev/input/touchscreen0 0";

// The RTC stands at 2022-06-01 12:00:00 unless a case says otherwise.
const long long kClock = kvtest::utc(2022, 6, 1, 12, 0, 0);

// SIMBOARD_DIR has to be set in the environment, since a std::string cannot be built from the null
// pointer getenv returns otherwise.
std::string board_file(const std::string &relative) { return std::string(getenv("SIMBOARD_DIR")) + "/" + relative; }

// Creates or truncates the file and writes the text. An empty text leaves an empty file, which is
// how child() clears the attributes before the action. A file that cannot be opened is passed over
// without a message.
void write_file(const std::string &path, const std::string &text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!write(fd, text.data(), text.size());
        close(fd);
    }
}

// Replaced whole, as the stand-ins read them.
void replace_file(const std::string &path, const std::string &text)
{
    // The temporary file sits beside the target, so the rename stays within one file system and is
    // atomic: a reader gets the whole old text or the whole new one, never half a clock value.
    std::string tmp = path + ".new";
    write_file(tmp, text);
    rename(tmp.c_str(), path.c_str());
}

// A missing or unreadable file yields an empty string, the same as an empty file, so callers
// cannot tell these apart.
std::string read_file(const std::string &path)
{
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Takes seconds since the epoch in UTC, as kvtest::utc() gives them. The result of mkdir is
// ignored because the directory usually exists already.
void set_clock(long long t)
{
    mkdir(board_file("rtc").c_str(), 0755);
    replace_file(board_file("rtc/clock"), std::to_string(t) + "\n");
}

// Waits for a line of the board's log after the offset.
bool wait_log(const std::string &text, size_t from)
{
    std::string file = board_file("board.log");
    // The watch is set up before the log is first read. A line appended between that read and the
    // poll below then still wakes the poll.
    int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(in, file.c_str(), IN_MODIFY);
    bool found = false;
    for (int waited = 0; waited < simboard::wait_limit_ms();) {
        if (read_file(file).find(text, from) != std::string::npos) {
            found = true;
            break;
        }
        pollfd p = {in, POLLIN, 0};
        poll(&p, 1, 1000);
        // Every round is charged as a full second, even when poll returns early, so the limit
        // counts rounds. Without any notification the log is still read again after each second.
        waited += 1000;
        char buf[4096];
        // Empties the queue of notifications so that the next poll waits for a new change.
        // IN_NONBLOCK makes the read fail instead of blocking once nothing is left.
        while (read(in, buf, sizeof buf) > 0) {
        }
    }
    close(in);
    return found;
}

// ---------------------------------------------------------------- one case in a child

struct Context {
    // What an action may use inside the child. The structures live on the stack of child(), so an
    // action must not keep pointers to them beyond its own run.
    AppConfig_t config;
    RegulatorInfo_t regulators;
    struct PlatformOps ops;
};

using Action = std::function<void(Context &)>;

// The starting conditions of a case. The order in which child() applies them matters: regulator
// files and clock first, then the configuration and its tweak, then the notifier, then the path.
struct Scenario {
    std::vector<Event_t> path;              // events delivered before the observation
    std::function<void(AppConfig_t &)> tweak;  // changes to the configuration
    // Regulator states ("on", "off", anything else unknown); absent ones are removed.
    std::vector<std::pair<const char *, const char *>> regulators = {
        {"ignition", "on"}, {"wake-on", "off"}, {"wake-silent", "off"}};
    bool notifier = false;  // connect the regulator notifier
    long long clock = kClock;
};

// The child's report, taken apart again by run(). The lists keep the order in which things
// happened, except files, which follows kFiles.
struct Observed {
    std::string mode;
    std::string state;
    std::vector<std::string> broadcasts;
    std::vector<std::string> timers;
    std::vector<std::string> log;
    std::vector<std::string> files;
    std::string out;
    std::string err;
};

// The command decides which member of the message's union is valid, so the mode is read from power
// or from timeout accordingly. A propagation also shows its seconds, as in "MODE_PROPAGATE sleep
// 25".
std::string describe(const kvpowerd_msg_t &m)
{
    std::ostringstream s;
    if (m.command == KVPOWERD_CMD_MODE_CHANGE)
        s << "MODE_CHANGE " << ModeStr(static_cast<kvpowerd_pwr_mode_t>(m.data.power.mode));
    else if (m.command == KVPOWERD_CMD_MODE_PROPAGATE)
        s << "MODE_PROPAGATE " << ModeStr(static_cast<kvpowerd_pwr_mode_t>(m.data.timeout.mode)) << " "
          << m.data.timeout.timeout;
    else
        s << "command " << m.command;
    return s.str();
}

// The descriptor shares its file offset with the duplicate that stands in for stdout or stderr, so
// the rewind moves both. Call this after the output has been flushed. Reading to the end leaves
// the offset there for later output.
std::string capture_text(int fd)
{
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    return text;
}

// In the child: everything up to the report.
std::string child(const Scenario &setup, const Action &action)
{
    // The board's directory outlives a child, so regulator files of an earlier case may still be
    // there. All three are removed first, which makes a regulator that the scenario leaves out
    // truly absent.
    for (const auto &r : {"ignition", "wake-on", "wake-silent"})
        unlink(board_file(std::string("halvorix/regulators/") + r).c_str());
    for (const auto &r : setup.regulators)
        write_file(board_file(std::string("halvorix/regulators/") + r.first), std::string(r.second) + "\n");
    set_clock(setup.clock);
    mkdir("/tmp/pm", 0755);

    Context ctx;
    memset(&ctx.config, 0, sizeof ctx.config);
    // A value for every mode before the file is read. The configuration's propagation-time of 25
    // replaces it for sleep, as the expected "arm 25" shows.
    for (auto &m : ctx.config.Modes)
        m.PropagationTime = 10;
    memset(&ctx.regulators, 0, sizeof ctx.regulators);
    // After the memset the descriptor would be 0, which is a valid descriptor; -1 marks the
    // notifier as not connected.
    ctx.regulators.NotifyFd = -1;
    memset(&ctx.ops, 0, sizeof ctx.ops);
    if (ReadConfigFile(&ctx.config, kConfigPath) != 0)
        return "X cannot read the configuration\n";
    // The tweak follows the parsing, which would otherwise overwrite it, and precedes the
    // notifier's connection, so that changed regulator names are the ones looked up.
    if (setup.tweak)
        setup.tweak(ctx.config);
    if (setup.notifier && ConnectRegulatorNotifier(&ctx.config, &ctx.regulators) != 0)
        return "X cannot connect the regulator notifier\n";
    // The socket has to be listening before the client below can connect, and the timer has to
    // exist before the first event that starts a countdown.
    if (InitTimer() != 0 || InitializeApi() != 0)
        return "X cannot set up timer and socket\n";

    // A client, to see the broadcasts.
    int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, KVPOWERD_API_SOCKET);
    if (connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return "X cannot connect\n";
    // Test and daemon code share one thread here. The connection above waits in the socket's
    // backlog until this call takes it, and a client has to be known to the daemon before it can
    // receive broadcasts.
    CheckApi(&ctx.config, 1000);

    // Unnamed temporary files take the output instead of pipes. Nobody reads until the action is
    // over, and a file cannot fill up and block the writer as a pipe can.
    int out = open("/tmp", O_TMPFILE | O_RDWR, 0600);
    int err = open("/tmp", O_TMPFILE | O_RDWR, 0600);
    int saved_out = dup(1), saved_err = dup(2);
    // Text still buffered belongs to the real stdout and has to leave before descriptor 1 is
    // redirected. Replacing the descriptors themselves also catches what commands started by the
    // daemon print.
    fflush(stdout);
    dup2(out, 1);
    dup2(err, 2);

    for (Event_t e : setup.path)
        DoEvent(&ctx.config, e, nullptr);

    // Only what the action causes counts.
    for (const auto &f : kFiles)
        write_file(f[1], "");
    kvpowerd_msg_t m;
    // Broadcasts caused by the path are thrown away, so that the report starts with the first
    // message of the action.
    while (recv(client, &m, sizeof m, MSG_DONTWAIT) > 0) {
    }
    // The board's log is not cleared but remembered by its length; the report later reads from
    // this offset on.
    size_t log_from = read_file(board_file("board.log")).size();
    // Output of the path that is still in the stdio buffer has to reach the file before the
    // truncation, or it would turn up in the action's output.
    fflush(stdout);
    ftruncate(out, 0);
    // ftruncate does not move the file offset. Without the rewind the next write would land at the
    // old position and leave a gap of zero bytes in front of it.
    lseek(out, 0, SEEK_SET);
    ftruncate(err, 0);
    lseek(err, 0, SEEK_SET);
    std::vector<std::string> timers;
    // Recording starts after the path, so countdowns begun on the way are not listed, though they
    // keep running and influence what the action does.
    g_timer_log = &timers;

    action(ctx);

    g_timer_log = nullptr;
    fflush(stdout);
    fflush(stderr);
    std::ostringstream report;
    kvpowerd_pwr_mode_t mode = GetCurrentPowerMode();
    report << "M " << ModeStr(mode) << "\n";
    for (const auto &t : timers)
        report << "T " << t << "\n";
    // The daemon code ran in this same process, so its messages already wait in the socket and no
    // waiting is needed. The loop ends when nothing more, or less than a whole message, arrives.
    while (recv(client, &m, sizeof m, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof m))
        report << "B " << describe(m) << "\n";
    std::istringstream log(read_file(board_file("board.log")).substr(log_from));
    for (std::string line; std::getline(log, line);) {
        // Three kinds of lines are kept: settings of the alarm, grabs of the input device and
        // commands. Others, such as the line that an alarm rang, are dropped and must not appear
        // in an expected log.
        if (line.rfind("rtc: RTC_WKALM_SET", 0) == 0 || line.rfind("input: grab", 0) == 0 ||
            line.rfind("cmd: ", 0) == 0)
            report << "L " << line << "\n";
    }
    for (const auto &f : kFiles) {
        std::string text = read_file(f[1]);
        // Cuts the text at the first zero byte, in case a terminator was written along with it.
        // Without one, find returns npos and substr keeps the whole text.
        text = text.substr(0, text.find('\0'));
        // All these files were emptied before the action, so text in one means that the action
        // wrote it. Files left alone do not appear in the report, and an empty expected list means
        // no writes.
        if (!text.empty())
            report << "F " << f[0] << "=" << text << "\n";
    }
    std::istringstream printed(capture_text(out));
    for (std::string line; std::getline(printed, line);)
        report << "O " << line << "\n";
    std::istringstream errors(capture_text(err));
    for (std::string line; std::getline(errors, line);)
        report << "E " << line << "\n";

    // The machine state: behind mode low-power only propagate-sleep obeys
    // a retard request, which re-arms the running countdown.
    std::string state = ModeStr(mode);
    // The probe comes last because it may set the timer anew. By now timers, messages, log, files
    // and output have been collected, so its effects stay out of the report.
    if (mode == KVPOWERD_PWR_MODE_LOW_POWER) {
        std::vector<std::string> probe;
        g_timer_log = &probe;
        // The event's data pointer carries the number itself. 30 s lies above both the 25 s of
        // propagation and the 20 s of the guard, so a countdown running in propagate-sleep is
        // raised and leaves an entry in the probe.
        DoEvent(&ctx.config, EVENT_API_RETARD, reinterpret_cast<void *>(static_cast<uintptr_t>(30)));
        g_timer_log = nullptr;
        // A retard does nothing without a running countdown. After a failed halt has cancelled the
        // countdown, propagate-sleep can therefore not be recognised and is reported as low-power,
        // which is what the row with the command that cannot be started expects.
        state = probe.empty() ? "low-power" : "propagate-sleep";
    }
    report << "S " << state << "\n";
    // Whatever the probe printed is flushed into the temporary file, before descriptor 1 is the
    // real stdout again.
    fflush(stdout);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    return report.str();
}

// Forks, lets the child play the case and turns the report from the pipe into an Observed. Each
// report line is a letter, a space and the value, such as "T arm 300".
Observed run(const Scenario &setup, const Action &action)
{
    int pipefd[2];
    // Close-on-exec keeps the write end out of commands that the child starts. One of them still
    // running would otherwise hold the pipe open and the parent would wait for its end.
    EXPECT_EQ(pipe2(pipefd, O_CLOEXEC), 0);
    // The child inherits unflushed stdio buffers and flushes them itself, so text pending here
    // would be printed twice.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        std::string report = child(setup, action);
        (void)!write(pipefd[1], report.data(), report.size());
        // Leaves without exit handlers and without returning into the test framework, whose copy
        // in this process must not go on running tests.
        _exit(0);
    }
    // The parent's own copy of the write end has to go, or the read loop below would never see the
    // end of the file.
    close(pipefd[1]);
    std::string report;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        report.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    // The wait comes after the reading. In the other order a report larger than the pipe's buffer
    // would block the child in write while the parent waits for its exit.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status << "\n" << report;

    Observed o;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        // A line of exactly two characters is kept: "O " stands for an empty line that was
        // printed, and it adds a newline to the output.
        if (line.size() < 2)
            continue;
        std::string value = line.substr(2);
        switch (line[0]) {
        case 'M': o.mode = value; break;
        case 'S': o.state = value; break;
        case 'B': o.broadcasts.push_back(value); break;
        case 'T': o.timers.push_back(value); break;
        case 'L': o.log.push_back(value); break;
        case 'F': o.files.push_back(value); break;
        case 'O': o.out += value + "\n"; break;
        case 'E': o.err += value + "\n"; break;
        // Lines starting with X, which child() returns when the setup fails, end up here and make
        // the test fail with their text.
        default: ADD_FAILURE() << line; break;
        }
    }
    return o;
}

// Builds an action that delivers one event. The event and its number are captured by value, since
// the action runs after this call has returned. The number travels in the data pointer, as with
// the seconds of a retard.
Action deliver(Event_t e, uintptr_t data = 0)
{
    return [e, data](Context &ctx) { DoEvent(&ctx.config, e, reinterpret_cast<void *>(data)); };
}

using Lines = std::vector<std::string>;

// The tables fill this by position: mode, state, broadcasts, timers, log, files, out, err. Four
// neighbouring members have the same type, so a changed order would still compile and compare the
// wrong lists.
struct Expect {
    const char *mode;
    const char *state;
    Lines broadcasts;
    Lines timers;
    Lines log;
    Lines files;
    std::string out;
    std::string err;
};

void check(const Observed &o, const Expect &e)
{
    EXPECT_EQ(o.mode, e.mode);
    EXPECT_EQ(o.state, e.state);
    EXPECT_EQ(o.broadcasts, e.broadcasts);
    EXPECT_EQ(o.timers, e.timers);
    EXPECT_EQ(o.log, e.log);
    EXPECT_EQ(o.files, e.files);
    EXPECT_EQ(o.out, e.out);
    if (e.err != "*") {  // "*": whatever the shell says
        EXPECT_EQ(o.err, e.err);
    }
}

// The alarm lies one sleep time-out after the clock: 12:00:00 plus 400 s is 12:06:40. It changes
// with kClock or with the timeout in the sleep section.
const std::string kWake12_06_40 = "rtc: RTC_WKALM_SET enabled=1 2022-06-01 12:06:40";
// Switching off repeats month, day and time of the alarm that was set, but with the year 2000. The
// constant therefore fits cases that armed the alarm of 12:06:40.
const std::string kAlarmOff = "rtc: RTC_WKALM_SET enabled=0 2000-06-01 12:06:40";

// B gets its resume string although the mode is low-power, because the configuration does not
// switch it off there. An entry means that the attribute was written, not that the device changed
// its state.
const Lines kLowPowerFiles = {"A=sA", "B=rB", "led=pulse", "touch=sT"};
const Lines kOnFiles = {"A=rA", "B=rB", "led=default-on", "touch=rT"};
// There is no LED entry because entering silent-on from sleep leaves the trigger unwritten.
const Lines kSilentFiles = {"A=sA", "B=rB", "touch=sT"};

// The machine starts in silent-on without a countdown, so an empty path is enough to reach this
// state.
const std::vector<Event_t> kSilentOn = {};
// The mode stays silent-on; the event merely starts the 200 s countdown, which changes how a
// following ignition off behaves.
const std::vector<Event_t> kSilentOnCounting = {EVENT_SILENT_ON};
const std::vector<Event_t> kOn = {EVENT_IGNITION_ON};
const std::vector<Event_t> kLowPower = {EVENT_IGNITION_ON, EVENT_IGNITION_OFF};  // countdown running
const std::vector<Event_t> kLowPowerRequested = {EVENT_IGNITION_ON, EVENT_API_LOW_POWER};  // none running
// Time-outs in the paths are delivered by hand, so no case waits for the 300 s to pass. The first
// leads to propagate-sleep, and a second one, in the next path, to the suspend.
const std::vector<Event_t> kPropagate = {EVENT_IGNITION_ON, EVENT_IGNITION_OFF, EVENT_TIMEOUT};
const std::vector<Event_t> kSleep = {EVENT_IGNITION_ON, EVENT_IGNITION_OFF, EVENT_TIMEOUT, EVENT_TIMEOUT};
const std::vector<Event_t> kOff = {EVENT_API_HALT};

const char *event_name(Event_t e)
{
    // Indexed by the value of the event, so the names have to stand in the order of Event_t. A new
    // event needs its name here, because the check below compares with __EVENT_MAX and not with
    // the length of this array.
    static const char *const names[] = {"NONE",   "IGNITION_OFF", "IGNITION_ON", "SILENT_ON", "API_LOW_POWER",
                                        "API_REBOOT", "API_HALT", "API_ON",      "API_RETARD", "TIMEOUT"};
    return e < __EVENT_MAX ? names[e] : "?";
}

class Machine : public ::testing::Test {
protected:
    // Written once for all tests. Cases change their own copy in the child's memory through the
    // tweak and leave this file as it is.
    static void SetUpTestSuite() { write_file(kConfigPath, kConfig); }
};

// ---------------------------------------------------------------- the state table

struct Row {
    // One transition: the state is reached by the path, then the event is delivered with its data,
    // and the result is compared with expect. The text in what names the row when it fails.
    const char *what;
    std::vector<Event_t> path;
    Event_t event;
    uintptr_t data;
    std::function<void(AppConfig_t &)> tweak;
    Expect expect;
};

const std::vector<Row> &rows()
{
    // The timers column shows the rules of the mode timer. A running countdown is not restarted,
    // so a new one needs "disarm" before "arm 25". A retard in propagate-sleep, with at most 25 s
    // left, gives 28 for 28, is cut to 30 for 45, and does nothing for 5. After a time-out
    // delivered by hand in silent-on, the 200 s countdown still runs, so no "arm 300" follows.
    static const std::vector<Row> r = {
        // silent-on
        {"silent-on, ignition off", kSilentOn, EVENT_IGNITION_OFF, 0, nullptr,
         {"low-power", "low-power", {"MODE_CHANGE low-power"}, {"arm 300"}, {kGrab}, kLowPowerFiles, "", ""}},
        {"silent-on, ignition on", kSilentOn, EVENT_IGNITION_ON, 0, nullptr,
         {"on", "on", {"MODE_CHANGE on"}, {}, {}, kOnFiles, "", ""}},
        {"silent-on, silent-on starts the silent-on countdown", kSilentOn, EVENT_SILENT_ON, 0, nullptr,
         {"silent-on", "silent-on", {}, {"arm 200"}, {}, {}, "", ""}},
        {"silent-on, time-out", kSilentOnCounting, EVENT_TIMEOUT, 0, nullptr,
         {"low-power", "low-power", {"MODE_CHANGE low-power"}, {}, {kGrab}, kLowPowerFiles, "", ""}},
        {"silent-on, reboot", kSilentOn, EVENT_API_REBOOT, 0, nullptr,
         {"off", "off", {"MODE_CHANGE off"}, {}, {"cmd: reboot"}, {}, "", ""}},
        {"silent-on, halt", kSilentOn, EVENT_API_HALT, 0, nullptr,
         {"off", "off", {"MODE_CHANGE off"}, {}, {"cmd: halt"}, {}, "", ""}},
        {"silent-on with its countdown running, ignition off keeps that countdown", kSilentOnCounting,
         EVENT_IGNITION_OFF, 0, nullptr,
         {"low-power", "low-power", {"MODE_CHANGE low-power"}, {}, {kGrab}, kLowPowerFiles, "", ""}},
        // on
        {"on, ignition off", kOn, EVENT_IGNITION_OFF, 0, nullptr,
         {"low-power", "low-power", {"MODE_CHANGE low-power"}, {"arm 300"}, {kGrab}, kLowPowerFiles, "", ""}},
        {"on, low-power by request pulses the LED and starts no countdown", kOn, EVENT_API_LOW_POWER, 0, nullptr,
         {"low-power", "low-power", {"MODE_CHANGE low-power"}, {}, {kGrab}, kLowPowerFiles, "", ""}},
        {"on, reboot", kOn, EVENT_API_REBOOT, 0, nullptr,
         {"off", "off", {"MODE_CHANGE off"}, {}, {"cmd: reboot"}, {}, "", ""}},
        {"on, halt", kOn, EVENT_API_HALT, 0, nullptr,
         {"off", "off", {"MODE_CHANGE off"}, {}, {"cmd: halt"}, {}, "", ""}},
        // low-power
        {"low-power, a second ignition off leaves the running countdown", kLowPower, EVENT_IGNITION_OFF, 0,
         nullptr, {"low-power", "low-power", {}, {}, {}, {}, "", ""}},
        {"low-power by request, ignition off starts the countdown", kLowPowerRequested, EVENT_IGNITION_OFF, 0,
         nullptr, {"low-power", "low-power", {}, {"arm 300"}, {}, {}, "", ""}},
        {"low-power, ignition on stops the countdown", kLowPower, EVENT_IGNITION_ON, 0, nullptr,
         {"on", "on", {"MODE_CHANGE on"}, {"disarm"}, {kRelease}, kOnFiles, "", ""}},
        {"low-power by request, on by request", kLowPowerRequested, EVENT_API_ON, 0, nullptr,
         {"on", "on", {"MODE_CHANGE on"}, {}, {kRelease}, kOnFiles, "", ""}},
        {"low-power with a countdown, on by request is refused silently", kLowPower, EVENT_API_ON, 0, nullptr,
         {"low-power", "low-power", {}, {}, {}, {}, "", ""}},
        {"low-power, time-out tells the clients that sleep follows", kLowPower, EVENT_TIMEOUT, 0, nullptr,
         {"low-power", "propagate-sleep", {"MODE_PROPAGATE sleep 25"}, {"disarm", "arm 25"}, {}, {}, "", ""}},
        {"low-power, reboot", kLowPower, EVENT_API_REBOOT, 0, nullptr,
         {"off", "off", {"MODE_CHANGE off"}, {"disarm"}, {"cmd: reboot"}, {}, "", ""}},
        {"low-power, halt", kLowPower, EVENT_API_HALT, 0, nullptr,
         {"off", "off", {"MODE_CHANGE off"}, {"disarm"}, {"cmd: halt"}, {}, "", ""}},
        // propagate-sleep
        {"propagate-sleep, ignition on", kPropagate, EVENT_IGNITION_ON, 0, nullptr,
         {"on", "on", {"MODE_CHANGE on"}, {"disarm"}, {kRelease}, kOnFiles, "", ""}},
        {"propagate-sleep, time-out suspends with the wake alarm and the guard", kPropagate, EVENT_TIMEOUT, 0,
         nullptr, {"sleep", "sleep", {"MODE_CHANGE sleep"}, {"disarm", "arm 20"}, {kWake12_06_40}, {"suspend=mem"}, "", ""}},
        {"propagate-sleep, retard raises the countdown", kPropagate, EVENT_API_RETARD, 28, nullptr,
         {"low-power", "propagate-sleep", {}, {"arm 28"}, {}, {}, "", ""}},
        {"propagate-sleep, a retard of 45 s gives 30 s", kPropagate, EVENT_API_RETARD, 45, nullptr,
         {"low-power", "propagate-sleep", {}, {"arm 30"}, {}, {}, "", ""}},
        {"propagate-sleep, a retard shorter than what remains changes nothing", kPropagate, EVENT_API_RETARD, 5,
         nullptr, {"low-power", "propagate-sleep", {}, {}, {}, {}, "", ""}},
        {"propagate-sleep, reboot", kPropagate, EVENT_API_REBOOT, 0, nullptr,
         {"off", "off", {"MODE_CHANGE off"}, {"disarm"}, {"cmd: reboot"}, {}, "", ""}},
        {"propagate-sleep, halt", kPropagate, EVENT_API_HALT, 0, nullptr,
         {"off", "off", {"MODE_CHANGE off"}, {"disarm"}, {"cmd: halt"}, {}, "", ""}},
        // sleep
        {"sleep, ignition on", kSleep, EVENT_IGNITION_ON, 0, nullptr,
         {"on", "on", {"MODE_CHANGE on"}, {"disarm"}, {kAlarmOff, kRelease}, kOnFiles, "", ""}},
        {"sleep, silent-on starts the silent-on countdown", kSleep, EVENT_SILENT_ON, 0, nullptr,
         {"silent-on", "silent-on", {"MODE_CHANGE silent-on"}, {"disarm", "arm 200"}, {kAlarmOff}, kSilentFiles,
          "", ""}},
        {"sleep, time-out shuts down", kSleep, EVENT_TIMEOUT, 0, nullptr,
         {"off", "off", {"MODE_CHANGE off"}, {"disarm"}, {kAlarmOff, "cmd: poweroff"}, {}, "", ""}},
        // refusals and the choices of this daemon
        {"a failing reboot command is refused", kOn, EVENT_API_REBOOT, 0,
         [](AppConfig_t &c) { strcpy(c.Reboot.rebootCommand, "false"); },
         {"on", "on", {}, {}, {}, {}, "kvpowerd: could not reboot the system\n", ""}},
        {"an empty reboot command fails", kOn, EVENT_API_REBOOT, 0,
         [](AppConfig_t &c) { c.Reboot.rebootCommand[0] = '\0'; },
         {"on", "on", {}, {}, {}, {}, "kvpowerd: could not reboot the system\n", ""}},
        {"an empty halt command fails after the time-outs are cancelled", kLowPower, EVENT_API_HALT, 0,
         [](AppConfig_t &c) { c.Reboot.haltCommand[0] = '\0'; },
         {"low-power", "low-power", {}, {"disarm"}, {}, {}, "kvpowerd: could not halt the system\n", ""}},
        {"a command that cannot be started fails", kPropagate, EVENT_API_HALT, 0,
         [](AppConfig_t &c) { strcpy(c.Reboot.haltCommand, "/nonexistent"); },
         {"low-power", "low-power", {}, {"disarm"}, {}, {}, "kvpowerd: could not halt the system\n", "*"}},
        {"a failing shutdown stays asleep", kSleep, EVENT_TIMEOUT, 0,
         [](AppConfig_t &c) { strcpy(c.Reboot.shutdownCommand, "exit 3"); },
         {"sleep", "sleep", {}, {"disarm"}, {kAlarmOff}, {}, "kvpowerd: could not shutdown the system\n", ""}},
        {"a failed suspend write stays in propagate-sleep with alarm and guard armed", kPropagate, EVENT_TIMEOUT,
         0, [](AppConfig_t &c) { strcpy(c.Suspend.Attr, "/nonexistent/state"); },
         {"low-power", "propagate-sleep", {}, {"disarm", "arm 20"}, {kWake12_06_40}, {},
          "kvpowerd: Couldn't open SYSFS attribute '/nonexistent/state'\n"
          "kvpowerd: could not suspend the system \n",
          ""}},
        {"an empty suspend command is a failed suspend", kPropagate, EVENT_TIMEOUT, 0,
         [](AppConfig_t &c) { c.Suspend.Command[0] = '\0'; },
         {"low-power", "propagate-sleep", {}, {"disarm", "arm 20"}, {kWake12_06_40}, {},
          "kvpowerd: could not suspend the system \n", ""}},
        {"a sleep time-out of 0 halts instead of suspending", kPropagate, EVENT_TIMEOUT, 0,
         [](AppConfig_t &c) { c.Modes[KVPOWERD_PWR_MODE_SLEEP].Timeout = 0; },
         {"sleep", "sleep", {"MODE_CHANGE sleep"}, {"disarm"}, {"cmd: halt"}, {}, "", ""}},
        {"min_alarm sets the wake alarm 60 s later", kPropagate, EVENT_TIMEOUT, 0,
         [](AppConfig_t &c) { c.Rtc.MinAlarm = 1; },
         {"sleep", "sleep", {"MODE_CHANGE sleep"}, {"disarm", "arm 20"},
          {"rtc: RTC_WKALM_SET enabled=1 2022-06-01 12:07:40"}, {"suspend=mem"}, "", ""}},
        {"without an RTC the suspend still happens", kPropagate, EVENT_TIMEOUT, 0,
         [](AppConfig_t &c) { strcpy(c.Rtc.Device, "/dev/rtc7"); },
         {"sleep", "sleep", {"MODE_CHANGE sleep"}, {"disarm", "arm 20"}, {}, {"suspend=mem"},
          "kvpowerd: couldn't open RTC device file /dev/rtc7:\n", ""}},
        {"a touchscreen that stays on in low-power is never grabbed", kOn, EVENT_IGNITION_OFF, 0,
         [](AppConfig_t &c) {
             // Overrides the configuration's "touch = off" for this mode. The touchscreen then
             // gets its resume string on the way into low-power, and the log must show no grab.
             GetDevice(&c.Device, "touch")->State[KVPOWERD_PWR_MODE_LOW_POWER] = KVPOWERD_DEV_STATE_ON;
         },
         {"low-power", "low-power", {"MODE_CHANGE low-power"}, {"arm 300"}, {}, {"A=sA", "B=rB", "led=pulse", "touch=rT"},
          "", ""}},
    };
    return r;
}

TEST_F(Machine, StateTable)
{
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.what);
        Scenario setup;
        setup.path = row.path;
        setup.tweak = row.tweak;
        // Every row gets a fresh child, so rows neither depend on their order nor on a state left
        // by the row before.
        check(run(setup, deliver(row.event, row.data)), row.expect);
    }
}

// The counterpart of the state table. For each of the six states the events ignored here and the
// events with a row there add up to all nine events, EVENT_NONE aside. A new transition has to
// move its event from this list into the table.
TEST_F(Machine, EventsWithoutARowAreIgnored)
{
    const struct {
        // State and mode are separate because propagate-sleep reports the mode low-power.
        const char *state;
        const char *mode;
        std::vector<Event_t> path;
        std::vector<Event_t> ignored;
    } states[] = {
        {"silent-on", "silent-on", kSilentOnCounting, {EVENT_API_LOW_POWER, EVENT_API_ON, EVENT_API_RETARD}},
        {"on", "on", kOn, {EVENT_IGNITION_ON, EVENT_SILENT_ON, EVENT_API_ON, EVENT_API_RETARD, EVENT_TIMEOUT}},
        {"low-power", "low-power", kLowPower, {EVENT_SILENT_ON, EVENT_API_LOW_POWER, EVENT_API_RETARD}},
        {"propagate-sleep", "low-power", kPropagate,
         {EVENT_IGNITION_OFF, EVENT_SILENT_ON, EVENT_API_LOW_POWER, EVENT_API_ON}},
        {"sleep", "sleep", kSleep,
         {EVENT_IGNITION_OFF, EVENT_API_LOW_POWER, EVENT_API_REBOOT, EVENT_API_HALT, EVENT_API_ON, EVENT_API_RETARD}},
        {"off", "off", kOff,
         {EVENT_IGNITION_OFF, EVENT_IGNITION_ON, EVENT_SILENT_ON, EVENT_API_LOW_POWER, EVENT_API_REBOOT,
          EVENT_API_HALT, EVENT_API_ON, EVENT_API_RETARD, EVENT_TIMEOUT}},
    };
    for (const auto &s : states) {
        for (Event_t e : s.ignored) {
            SCOPED_TRACE(std::string(s.state) + ", " + event_name(e));
            Scenario setup;
            setup.path = s.path;
            // Mode comes first in Expect, although the struct above lists the state first. The 5
            // matters to the retard, where it is a number of seconds; an ignored event must leave
            // no trace in any list.
            check(run(setup, deliver(e, 5)), {s.mode, s.state, {}, {}, {}, {}, "", ""});
        }
    }
}

// ---------------------------------------------------------------- timers

TEST_F(Machine, TimeOutsOfZeroExpireAtTheNextChecks)
{
    // Low-power time-out 0 reaches propagate-sleep at the next check of the
    // mode timer, a propagation time of 0 the suspend at the check after.
    Scenario setup;
    setup.path = kOn;
    setup.tweak = [](AppConfig_t &c) {
        // A time-out of 0 still arms the timer, seen as "arm 0" in the expected list, instead of
        // passing straight to the next state.
        c.Modes[KVPOWERD_PWR_MODE_LOW_POWER].Timeout = 0;
        c.Modes[KVPOWERD_PWR_MODE_SLEEP].PropagationTime = 0;
    };
    Observed o = run(setup, [](Context &ctx) {
        DoEvent(&ctx.config, EVENT_IGNITION_OFF, nullptr);
        CheckTimer(&ctx.config);
        // Propagate-sleep still has the mode low-power, so this holds after the first check. The
        // second check then brings the suspend, with the 20 s guard and the alarm 400 s ahead.
        if (GetCurrentPowerMode() != KVPOWERD_PWR_MODE_LOW_POWER)
            return;
        CheckTimer(&ctx.config);
    });
    check(o, {"sleep", "sleep", {"MODE_CHANGE low-power", "MODE_PROPAGATE sleep 0", "MODE_CHANGE sleep"},
              {"arm 0", "arm 0", "arm 20"}, {kGrab, kWake12_06_40}, {"A=sA", "B=rB", "led=pulse", "suspend=mem", "touch=sT"},
              "", ""});
}

TEST_F(Machine, ModeTimerStartsOnceRetardsOnlyUpwardsAndIsBounded)
{
    // These cases call the timer functions directly and mostly leave the machine alone. The bound
    // of 27 days is 27 * 86400 = 2332800 s, so a request for 4000000 s is logged as "arm 2332800".
    struct Case {
        const char *what;
        Action action;
        Lines timers;
        bool running;
    } cases[] = {
        {"a running countdown is not restarted", [](Context &) { StartTimer(25); StartTimer(5); }, {"arm 25"}, true},
        {"a retard below what remains changes nothing", [](Context &) { StartTimer(25); RetardTimer(20); },
         {"arm 25"}, true},
        {"a retard above what remains restarts at the retard", [](Context &) { StartTimer(5); RetardTimer(20); },
         {"arm 5", "arm 20"}, true},
        {"a retard without a countdown does nothing", [](Context &) { RetardTimer(20); }, {}, false},
        {"a countdown is at most 27 days", [](Context &) { StartTimer(4000000); }, {"arm 2332800"}, true},
        {"a retard is at most 27 days", [](Context &) { StartTimer(5); RetardTimer(4000000); },
         {"arm 5", "arm 2332800"}, true},
        {"stop disarms a running countdown once", [](Context &) { StartTimer(5); StopTimer(); StopTimer(); },
         {"arm 5", "disarm"}, false},
        {"a countdown that has not expired delivers nothing",
         [](Context &ctx) { StartTimer(100); CheckTimer(&ctx.config); }, {"arm 100"}, true},
        {"a countdown of 0 expires at the next check",
         [](Context &ctx) {
             // The expired countdown no longer counts as running, so low-power can start its own
             // and "arm 300" follows. In the state table the same time-out is delivered while the
             // 200 s still run, and nothing is armed.
             StartTimer(0);
             CheckTimer(&ctx.config);  // silent-on: the time-out leads to low-power
         },
         {"arm 0", "arm 300"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scenario setup;
        Observed o = run(setup, [&](Context &ctx) {
            c.action(ctx);
            // The timer's state exists in the child alone, so it travels to the parent through the
            // captured output.
            printf("running %d\n", GetTimerState() == TIMER_STATE_RUNNING ? 1 : 0);
        });
        EXPECT_EQ(o.timers, c.timers);
        EXPECT_NE(o.out.find(c.running ? "running 1" : "running 0"), std::string::npos) << o.out;
    }
}

// ---------------------------------------------------------------- the wake alarm

TEST_F(Machine, WakeAlarmTimeIsUtcArithmeticAndBounded)
{
    // Chosen so that a few minutes cross minute, hour, day, month and year at once: 23:55:30 plus
    // 600 s is 00:05:30 on 1 January, and min_alarm makes it 00:06:30.
    const long long new_year_eve = kvtest::utc(2021, 12, 31, 23, 55, 30);
    struct Case {
        const char *what;
        long long clock;
        unsigned seconds;
        int min_alarm;
        const char *alarm;
    } cases[] = {
        {"min_alarm adds 60 s across the new year", new_year_eve, 600, 1, "2022-01-01 00:06:30"},
        {"without min_alarm", new_year_eve, 600, 0, "2022-01-01 00:05:30"},
        {"across February of a leap year", kvtest::utc(2024, 2, 28, 23, 0, 0), 7200, 0, "2024-02-29 01:00:00"},
        {"at most 27 days ahead", new_year_eve, 4000000, 0, "2022-01-27 23:55:30"},
        {"at most 27 days and 60 s ahead", new_year_eve, 0xFFFFFFFFu, 1, "2022-01-27 23:56:30"},
        // Read as local time, the RTC's 01:30 and the alarm an hour later
        // would lie on both sides of central Europe's change to summer time.
        {"an hour on the day of a change to summer time", kvtest::utc(2022, 3, 27, 1, 30, 0), 3600, 0,
         "2022-03-27 02:30:00"},
    };
    // The RTC keeps UTC, whatever the time zone of the daemon's process.
    const char *const zones[] = {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "NZST-12NZDT,M9.5.0,M4.1.0/3",
                                 "HST10"};
    // Each time is tried in every zone and must give the same alarm. A conversion through local
    // time would shift the result in the zones that differ from UTC.
    for (const char *zone : zones) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", TZ=" + zone);
            Scenario setup;
            setup.clock = c.clock;
            setup.tweak = [&](AppConfig_t &cfg) { cfg.Rtc.MinAlarm = c.min_alarm; };
            Observed o = run(setup, [&](Context &ctx) {
                // Set in the child, so the zone does not reach later cases. tzset makes the C
                // library take up the new value before the alarm time is computed.
                setenv("TZ", zone, 1);
                tzset();
                StartRtcTimer(&ctx.config, c.seconds);
            });
            // The whole filtered log is compared, so the alarm has to be set exactly once.
            EXPECT_EQ(o.log, Lines({std::string("rtc: RTC_WKALM_SET enabled=1 ") + c.alarm}));
            EXPECT_EQ(o.out, "");
        }
    }
}

TEST_F(Machine, WakeAlarmRingingInSleepShutsDown)
{
    Scenario setup;
    setup.path = kSleep;
    Observed o = run(setup, [](Context &ctx) {
        // Taken before the clock is moved, so that a ring found later was caused by this case and
        // not by an earlier one in the same log.
        size_t from = read_file(board_file("board.log")).size();
        CheckRtcTimer(&ctx.config);  // nothing yet
        printf("mode %s\n", ModeStr(GetCurrentPowerMode()));
        // Moves the clock exactly to the alarm time, 400 s after 12:00:00. The board notices the
        // change on its own, so the case has to wait for the ring in the log before it checks
        // again.
        set_clock(kClock + 400);
        if (!wait_log("rtc: alarm rang 2022-06-01 12:06:40", from)) {
            printf("the alarm did not ring\n");
            return;
        }
        CheckRtcTimer(&ctx.config);
    });
    // "mode sleep" proves that the first check did nothing. The second one acts like a time-out in
    // sleep: guard and alarm are switched off, then the shutdown command runs. The ring itself is
    // missing from the log because child() filters it out.
    check(o, {"off", "off", {"MODE_CHANGE off"}, {"disarm"}, {kAlarmOff, "cmd: poweroff"}, {}, "mode sleep\n", ""});
}

TEST_F(Machine, WakeAlarmFailuresAreReportedAndLeaveNoAlarm)
{
    struct Case {
        const char *what;
        // Runs inside the action, after the path and the clearing of the records. It may be empty,
        // which is why it is tested before the call.
        std::function<void()> prepare;
        std::function<void(AppConfig_t &)> tweak;
        std::string out;
        Lines log;
    } cases[] = {
        {"an RTC without alarm interrupt", [] { write_file(board_file("rtc/noalarm"), ""); }, nullptr,
         "kvpowerd: couldn't set RTC alarm time\n", {"rtc: RTC_WKALM_SET: no alarm interrupt"}},
        {"a device that is no RTC", nullptr, [](AppConfig_t &c) { strcpy(c.Rtc.Device, "/tmp/pm"); },
         "kvpowerd: couldn't read current RTC time\n", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scenario setup;
        setup.tweak = c.tweak;
        Observed o = run(setup, [&](Context &ctx) {
            if (c.prepare)
                c.prepare();
            StartRtcTimer(&ctx.config, 60);
            // After a failed start both calls have to stay quiet: one more message or log line
            // would break the comparison below, and a delivered time-out would change the mode
            // from silent-on.
            StopRtcTimer(&ctx.config);  // nothing to stop
            CheckRtcTimer(&ctx.config);
            // The marker file lies in the board's directory, which later cases share. Left behind,
            // it would take the alarm interrupt away from them too.
            unlink(board_file("rtc/noalarm").c_str());
        });
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.log, c.log);
        EXPECT_EQ(o.mode, "silent-on");
    }
}

// ---------------------------------------------------------------- devices

TEST_F(Machine, DevicesAreSuspendedInOrderAndResumedInReverse)
{
    // Every attribute is one FIFO: what is written comes out in order.
    Scenario setup;
    // The configuration is a linked list of devices, and each one is pointed at the same path.
    // Separate files would show what was written but not in which order.
    setup.tweak = [](AppConfig_t &c) {
        for (DevConfig_t *d = c.Device; d != nullptr; d = d->Next)
            strcpy(d->Attr, "/tmp/pm/all");
    };
    Observed o = run(setup, [](Context &ctx) {
        // mkfifo fails on an existing name, so anything left there by an earlier run is removed
        // first.
        unlink("/tmp/pm/all");
        mkfifo("/tmp/pm/all", 0600);
        // On Linux, opening a FIFO for both directions does not wait for a partner. It also keeps
        // a reader present, so the daemon can open and write, and the text stays in the FIFO after
        // the daemon closes its end.
        int fifo = open("/tmp/pm/all", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // Prints what has gathered since the last call as one line. With nothing in the FIFO the
        // read fails at once and an empty line is printed.
        auto drain = [&] {
            char buf[256];
            ssize_t n = read(fifo, buf, sizeof buf);
            printf("%s\n", std::string(buf, n > 0 ? static_cast<size_t>(n) : 0).c_str());
        };
        DoEvent(&ctx.config, EVENT_IGNITION_OFF, nullptr);  // low-power
        drain();
        DoEvent(&ctx.config, EVENT_IGNITION_ON, nullptr);  // on
        drain();
        // KVPOWERD_PWR_MODE_COUNT lies behind the last mode, so no device has a state for it and
        // nothing may be written.
        SetDeviceStates(ctx.config.Device, KVPOWERD_PWR_MODE_COUNT, ctx.config.last_Device);  // no mode
        drain();
        close(fifo);
    });
    // Line one is the way down, A, touch, B, in the order of the configuration; line two is the
    // way up, B, touch, A. B resumes in both, since it stays on. The empty third line belongs to
    // the value that is no mode.
    EXPECT_EQ(o.out, "sAsTrB\nrBrTrA\n\n");
    EXPECT_EQ(o.log, Lines({kGrab, kRelease}));
}

// ---------------------------------------------------------------- regulators and the button

TEST_F(Machine, StartUpEventFollowsIgnitionAndWakeSource)
{
    using Regs = std::vector<std::pair<const char *, const char *>>;
    const auto lp = Expect{"low-power", "low-power", {"MODE_CHANGE low-power"}, {"arm 300"}, {kGrab}, kLowPowerFiles, "", ""};
    const auto on = Expect{"on", "on", {"MODE_CHANGE on"}, {}, {}, kOnFiles, "", ""};
    const auto silent = Expect{"silent-on", "silent-on", {}, {"arm 200"}, {}, {}, "", ""};
    // No event at all: the machine stays in its initial silent-on without a countdown. This
    // differs from silent, where the event arrives and arms 200 s.
    const auto none = Expect{"silent-on", "silent-on", {}, {}, {}, {}, "", ""};
    // Lambdas without captures convert to plain function pointers, which is what the hook in
    // PlatformOps takes.
    Event_t (*hook_on)() = [] { return EVENT_IGNITION_ON; };
    Event_t (*hook_none)() = [] { return EVENT_NONE; };
    // With ignition on, a wake-on source that exists must be on as well, or no event follows, even
    // if wake-silent is on. With ignition off, wake-on wins over wake-silent, wake-silent alone
    // gives silent-on, and no reason gives low-power unless a hook is set, whose answer then
    // counts.
    struct Case {
        const char *what;
        Regs regulators;
        Event_t (*hook)();
        Expect expect;
    } cases[] = {
        {"ignition on, no wake-on source", {{"ignition", "on"}, {"wake-silent", "off"}}, nullptr, on},
        {"ignition on, wake-on on", {{"ignition", "on"}, {"wake-on", "on"}, {"wake-silent", "off"}}, nullptr, on},
        {"ignition on, no wake reason", {{"ignition", "on"}, {"wake-on", "off"}, {"wake-silent", "off"}}, nullptr, none},
        {"ignition on, wake-silent on", {{"ignition", "on"}, {"wake-on", "off"}, {"wake-silent", "on"}}, nullptr, none},
        {"ignition off, wake-silent on", {{"ignition", "off"}, {"wake-on", "off"}, {"wake-silent", "on"}}, nullptr,
         silent},
        {"ignition off, wake-on on", {{"ignition", "off"}, {"wake-on", "on"}, {"wake-silent", "on"}}, nullptr, lp},
        {"ignition off, no wake reason", {{"ignition", "off"}, {"wake-on", "off"}, {"wake-silent", "off"}}, nullptr, lp},
        {"ignition off, no wake-on source", {{"ignition", "off"}}, nullptr, lp},
        {"ignition off, no wake reason, the board's hook decides", {{"ignition", "off"}, {"wake-on", "off"}},
         hook_on, on},
        {"ignition off, no wake reason, the board's hook gives none", {{"ignition", "off"}}, hook_none, none},
        {"ignition state unknown", {{"ignition", "floating"}, {"wake-on", "on"}}, nullptr,
         {"silent-on", "silent-on", {}, {}, {}, {}, "",
          "Unable to get actual state of ignition input, ignoring ('ignition'; -6)\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scenario setup;
        // Replaces the whole default list, so a regulator not named in the case has no file on the
        // board.
        setup.regulators = c.regulators;
        check(run(setup,
                  [&](Context &ctx) {
                      // A null hook is the normal case, since child() clears the operations; the
                      // two cases with a hook show that its answer replaces low-power, including
                      // the answer that there is no event.
                      ctx.ops.FixStartupReason = c.hook;
                      CheckRegulatorState(&ctx.config, &ctx.ops);
                  }),
              c.expect);
    }
}

TEST_F(Machine, RegulatorEventsBecomeMachineEvents)
{
    const auto lp = Expect{"low-power", "low-power", {"MODE_CHANGE low-power"}, {"arm 300"}, {kGrab}, kLowPowerFiles, "", ""};
    const auto on = Expect{"on", "on", {"MODE_CHANGE on"}, {}, {}, kOnFiles, "", ""};
    const auto silent = Expect{"silent-on", "silent-on", {}, {"arm 200"}, {}, {}, "", ""};
    const auto none = Expect{"silent-on", "silent-on", {}, {}, {}, {}, "", ""};
    using Regs = std::vector<std::pair<const char *, const char *>>;
    // All three regulators exist, so each gets an id when the notifier connects. The case with a
    // shorter list shows that events of a source without an id are dropped.
    const Regs all = {{"ignition", "on"}, {"wake-on", "off"}, {"wake-silent", "off"}};
    struct Case {
        const char *what;
        Regs regulators;
        std::function<void(AppConfig_t &)> tweak;
        std::string lines;  // written to the notifier
        Expect expect;
    } cases[] = {
        {"ignition disable", all, nullptr, "ignition disable\n", lp},
        {"ignition enable", all, nullptr, "ignition enable\n", on},
        {"wake-on enable", all, nullptr, "wake-on enable\n", on},
        {"wake-silent enable", all, nullptr, "wake-silent enable\n", silent},
        {"wake-on disable is ignored", all, nullptr, "wake-on disable\n", none},
        {"wake-silent disable is ignored", all, nullptr, "wake-silent disable\n", none},
        {"an undefined event is ignored", all, nullptr, "ignition undef\n", none},
        {"an unknown id is ignored", all, nullptr, "headlights enable\n", none},
        {"no event pending", all, nullptr, "", none},
        {"one event per check", all, nullptr, "ignition enable\nignition disable\n", on},
        {"a wake source without an id is no wake source", {{"ignition", "on"}, {"wake-silent", "off"}}, nullptr,
         "wake-on enable\n", none},
        {"an id that is both wake-silent and ignition gives silent-on", all,
         [](AppConfig_t &c) { strcpy(c.Wakesource.WakeSilent, "ignition"); }, "ignition enable\n", silent},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scenario setup;
        setup.regulators = c.regulators;
        setup.tweak = c.tweak;
        // child() connects the notifier after the regulator files and the tweak are in place, so
        // the ids match the case's own names. With wake-silent renamed to "ignition" both share an
        // id, and silent-on wins.
        setup.notifier = true;
        check(run(setup,
                  [&](Context &ctx) {
                      int fifo = open(board_file("halvorix/events").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                      // Without lines nothing is written, and the check below has to return
                      // without an event instead of waiting for one.
                      if (!c.lines.empty())
                          (void)!write(fifo, c.lines.data(), c.lines.size());
                      close(fifo);
                      // Called once, so it takes one event: of "ignition enable" and "ignition
                      // disable" written together, the first decides and the mode ends as on.
                      CheckRegulatorEvent(&ctx.config, &ctx.regulators);
                  }),
              c.expect);
    }
}

TEST_F(Machine, ConnectingNeedsTheIgnitionRegulator)
{
    Scenario setup;
    setup.regulators = {{"wake-on", "on"}};
    Observed o = run(setup, [](Context &ctx) {
        // Uses a structure of its own and connects inside the action. Through the scenario's
        // notifier flag the expected failure would count as a failed setup and end the child
        // early.
        RegulatorInfo_t info;
        memset(&info, 0, sizeof info);
        printf("result %d\n", ConnectRegulatorNotifier(&ctx.config, &info));
    });
    EXPECT_EQ(o.out, "result -1\n");
    EXPECT_EQ(o.err, "kvpowerd: failed to get event id for ignition input regulator ignition\n");
}

TEST_F(Machine, ButtonPressesBetweenTwoChecksGiveOneEvent)
{
    Scenario setup;
    setup.path = kOn;
    Observed o = run(setup, [](Context &ctx) {
        // Low-power by request has no countdown running, so nothing but the button can lead back
        // to on here.
        DoEvent(&ctx.config, EVENT_API_LOW_POWER, nullptr);
        // Two presses before the loop takes the flag.
        g_ButtonState.store(1);
        // The flag holds 1 and does not count, so a second press before the check changes nothing.
        g_ButtonState.store(1);
        CheckButton(&ctx.config);
        DoEvent(&ctx.config, EVENT_API_LOW_POWER, nullptr);
        CheckButton(&ctx.config);  // nothing left
    });
    // An event left over from the second press would add another "MODE_CHANGE on" at the end and
    // leave the machine in mode on.
    EXPECT_EQ(o.broadcasts, Lines({"MODE_CHANGE low-power", "MODE_CHANGE on", "MODE_CHANGE low-power"}));
    EXPECT_EQ(o.mode, "low-power");
}

}  // namespace
