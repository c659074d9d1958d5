// The stand-ins the daemon (and later the RTC test program) relies on: the
// RTC with its own clock and wake alarm, the input event devices and the
// regulator library, exercised in-process on the simulated board.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <halvorix.h>
#include <linux/input.h>
#include <linux/rtc.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "board.h"
#include "boardfile.h"

namespace {

using kvtest::replace_file;
using kvtest::utc;

std::string board_file(const std::string &relative) { return std::string(getenv("SIMBOARD_DIR")) + "/" + relative; }

void set_clock(long long t)
{
    mkdir(board_file("rtc").c_str(), 0755);
    replace_file(board_file("rtc/clock"), std::to_string(t) + "\n");
}

rtc_time fields(long long t)
{
    time_t tt = static_cast<time_t>(t);
    struct tm c;
    gmtime_r(&tt, &c);
    rtc_time r = {c.tm_sec, c.tm_min, c.tm_hour, c.tm_mday, c.tm_mon, c.tm_year, -1, -1, -1};
    return r;
}

int set_alarm(int fd, long long t, int enabled)
{
    rtc_wkalrm a;
    memset(&a, 0, sizeof a);
    a.enabled = static_cast<unsigned char>(enabled);
    a.time = fields(t);
    return ioctl(fd, RTC_WKALM_SET, &a);
}

bool readable(int fd, int limit_ms)
{
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, limit_ms) == 1 && (p.revents & POLLIN) != 0;
}

// How often the board's log has the text.
size_t count_log(const std::string &text)
{
    std::string log = simboard::read_host_file(board_file("board.log"));
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++n;
    return n;
}

struct Pending {
    std::function<void()> call;
    bool returned = false;
};

void *call_with_cancellation_pending(void *arg)
{
    auto *p = static_cast<Pending *>(arg);
    int state;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    pthread_cancel(pthread_self());
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &state);
    p->call();
    p->returned = true;
    pthread_testcancel();
    return nullptr;
}

// Makes the call in a thread that has a cancellation pending; whether the
// call returned before the thread was cancelled (at the latest after it).
bool returns_with_cancellation_pending(std::function<void()> call)
{
    Pending p{std::move(call)};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, call_with_cancellation_pending, &p) != 0) {
        ADD_FAILURE() << "no thread";
        return false;
    }
    void *result = nullptr;
    pthread_join(thread, &result);
    EXPECT_EQ(result, PTHREAD_CANCELED);
    return p.returned;
}

class Rtc : public ::testing::Test {
protected:
    void SetUp() override
    {
        unlink(board_file("rtc/noalarm").c_str());
        set_clock(utc(2021, 12, 31, 23, 59, 55));
    }
    void TearDown() override { unlink(board_file("rtc/clock").c_str()); }
};

TEST_F(Rtc, ReadsItsOwnClockOrTheHostClock)
{
    int fd = open("/dev/rtc0", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << strerror(errno);
    rtc_time t;
    ASSERT_EQ(ioctl(fd, RTC_RD_TIME, &t), 0);
    EXPECT_EQ(t.tm_year, 121);
    EXPECT_EQ(t.tm_mon, 11);
    EXPECT_EQ(t.tm_mday, 31);
    EXPECT_EQ(t.tm_hour, 23);
    EXPECT_EQ(t.tm_min, 59);
    EXPECT_EQ(t.tm_sec, 55);
    EXPECT_EQ(t.tm_wday, 5);  // a Friday
    // Without a clock of its own it follows the host's.
    unlink(board_file("rtc/clock").c_str());
    time_t before = time(nullptr);
    ASSERT_EQ(ioctl(fd, RTC_RD_TIME, &t), 0);
    struct tm c;
    memset(&c, 0, sizeof c);
    c.tm_year = t.tm_year;
    c.tm_mon = t.tm_mon;
    c.tm_mday = t.tm_mday;
    c.tm_hour = t.tm_hour;
    c.tm_min = t.tm_min;
    c.tm_sec = t.tm_sec;
    time_t rtc = timegm(&c);
    EXPECT_GE(rtc, before);
    EXPECT_LE(rtc, time(nullptr));
    // Requests an RTC does not answer here.
    EXPECT_EQ(ioctl(fd, RTC_UIE_ON, 0), -1);
    EXPECT_EQ(errno, ENOTTY);
    close(fd);
    // Only the RTCs the board has.
    EXPECT_EQ(open("/dev/rtc1", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}

// A request is no cancellation point, as the C library's ioctl: a thread
// with a cancellation pending sets the alarm whole.
TEST_F(Rtc, RequestIsNoCancellationPoint)
{
    int fd = open("/dev/rtc0", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << strerror(errno);
    int r = -1;
    EXPECT_TRUE(returns_with_cancellation_pending([&] { r = set_alarm(fd, utc(2022, 1, 1, 0, 0, 0), 1); }));
    EXPECT_EQ(r, 0);
    rtc_wkalrm a;
    ASSERT_EQ(ioctl(fd, RTC_WKALM_RD, &a), 0);
    EXPECT_EQ(a.enabled, 1);
    EXPECT_EQ(a.time.tm_year, 122);
    EXPECT_EQ(set_alarm(fd, utc(2022, 1, 1, 0, 0, 0), 0), 0);
    close(fd);
}

TEST_F(Rtc, AlarmRingsWhenTheClockIsMovedToIt)
{
    const long long now = utc(2021, 12, 31, 23, 59, 55);
    int fd = open("/dev/rtc0", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    unsigned int data = 0;
    EXPECT_EQ(read(fd, &data, sizeof data), -1);
    EXPECT_EQ(errno, EAGAIN);
    char small[2];
    EXPECT_EQ(read(fd, small, sizeof small), -1);
    EXPECT_EQ(errno, EINVAL);

    ASSERT_EQ(set_alarm(fd, now + 10, 1), 0);
    rtc_wkalrm a;
    ASSERT_EQ(ioctl(fd, RTC_WKALM_RD, &a), 0);
    EXPECT_EQ(a.enabled, 1);
    EXPECT_EQ(a.pending, 0);
    EXPECT_EQ(a.time.tm_year, 122);
    EXPECT_EQ(a.time.tm_mon, 0);
    EXPECT_EQ(a.time.tm_mday, 1);
    EXPECT_EQ(a.time.tm_hour, 0);
    EXPECT_EQ(a.time.tm_min, 0);
    EXPECT_EQ(a.time.tm_sec, 5);

    set_clock(now + 9);
    EXPECT_FALSE(readable(fd, 200));  // a second short
    set_clock(now + 10);
    ASSERT_TRUE(readable(fd, simboard::wait_limit_ms()));
    ASSERT_EQ(read(fd, &data, sizeof data), 4);
    EXPECT_EQ(data, 0x1A0u);  // one interrupt, alarm and interrupt flags
    EXPECT_EQ(read(fd, &data, sizeof data), -1);  // once only
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_EQ(ioctl(fd, RTC_WKALM_RD, &a), 0);
    EXPECT_EQ(a.pending, 1);

    // A second alarm, read as an unsigned long.
    ASSERT_EQ(set_alarm(fd, now + 70, 1), 0);
    set_clock(now + 100);
    ASSERT_TRUE(readable(fd, simboard::wait_limit_ms()));
    unsigned long wide = 0;
    EXPECT_EQ(read(fd, &wide, sizeof wide), static_cast<ssize_t>(sizeof wide));
    EXPECT_EQ(wide, 0x1A0ul);
    close(fd);
}

TEST_F(Rtc, BlockingReadWaitsForTheAlarm)
{
    const long long now = utc(2021, 12, 31, 23, 59, 55);
    int fd = open("/dev/rtc0", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(set_alarm(fd, now + 10, 1), 0);
    unsigned int data = 0;
    ssize_t n = 0;
    std::thread reader([&] { n = read(fd, &data, sizeof data); });
    set_clock(now + 20);
    reader.join();
    EXPECT_EQ(n, 4);
    EXPECT_EQ(data, 0x1A0u);
    close(fd);
}

TEST_F(Rtc, AlarmFollowsTheHostClockWhenTheRtcHasNoneOfItsOwn)
{
    unlink(board_file("rtc/clock").c_str());
    int fd = open("/dev/rtc0", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(set_alarm(fd, static_cast<long long>(time(nullptr)) + 1, 1), 0);
    EXPECT_TRUE(readable(fd, simboard::wait_limit_ms()));
    close(fd);
}

TEST_F(Rtc, AlarmsThatCannotBeSet)
{
    const long long now = utc(2021, 12, 31, 23, 59, 55);
    int fd = open("/dev/rtc0", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(set_alarm(fd, now, 1), -1);  // not in the future
    EXPECT_EQ(errno, ETIME);
    EXPECT_EQ(set_alarm(fd, now - 3600, 0), 0);  // a disabled one may lie anywhere
    rtc_wkalrm a;
    memset(&a, 0, sizeof a);
    a.enabled = 1;
    a.time = fields(now + 60);
    a.time.tm_mday = 32;
    EXPECT_EQ(ioctl(fd, RTC_WKALM_SET, &a), -1);
    EXPECT_EQ(errno, EINVAL);
    // An RTC without alarm interrupt.
    replace_file(board_file("rtc/noalarm"), "");
    EXPECT_EQ(set_alarm(fd, now + 60, 1), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(ioctl(fd, RTC_WKALM_RD, &a), -1);
    EXPECT_EQ(errno, ENOTTY);
    rtc_time t;
    EXPECT_EQ(ioctl(fd, RTC_RD_TIME, &t), 0);
    close(fd);
}

TEST_F(Rtc, AlarmIsTheBoardsAndRingsOnlyForOpenDevices)
{
    const long long now = utc(2021, 12, 31, 23, 59, 55);
    int setter = open("/dev/rtc0", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(set_alarm(setter, now + 10, 1), 0);
    close(setter);
    // Another opener sees the alarm and gets its interrupt.
    int fd = open("/dev/rtc0", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    rtc_wkalrm a;
    ASSERT_EQ(ioctl(fd, RTC_WKALM_RD, &a), 0);
    EXPECT_EQ(a.enabled, 1);
    set_clock(now + 10);
    EXPECT_TRUE(readable(fd, simboard::wait_limit_ms()));
    close(fd);
    // An interrupt while nobody had the device open is gone.
    setter = open("/dev/rtc0", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(set_alarm(setter, now + 20, 1), 0);
    close(setter);
    set_clock(now + 30);
    fd = open("/dev/rtc0", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_FALSE(readable(fd, 200));
    close(fd);
}

// ---------------------------------------------------------------- input devices

bool inject(const std::string &device, const std::string &lines)
{
    int fd = open(board_file("input/" + device).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    close(fd);
    return ok;
}

TEST(Input, EventsWrittenByATestAreReadAsInputEvents)
{
    int fd = open("/dev/input/wakebutton0", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << strerror(errno);
    struct input_event ev[3];
    EXPECT_EQ(read(fd, ev, sizeof ev), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(read(fd, ev, sizeof ev[0] - 1), -1);
    EXPECT_EQ(errno, EINVAL);
    ASSERT_TRUE(inject("wakebutton0", "1 116 1\nnot an event\n0 0 0\n1 116 0\n"));
    ASSERT_TRUE(readable(fd, simboard::wait_limit_ms()));
    // Two fit, the third waits for the next read.
    ASSERT_EQ(read(fd, ev, 2 * sizeof ev[0] + 5), static_cast<ssize_t>(2 * sizeof ev[0]));
    EXPECT_EQ(ev[0].type, EV_KEY);
    EXPECT_EQ(ev[0].code, 116);
    EXPECT_EQ(ev[0].value, 1);
    EXPECT_NE(ev[0].input_event_sec, 0);
    EXPECT_EQ(ev[1].type, EV_SYN);
    EXPECT_TRUE(readable(fd, 0));
    ASSERT_EQ(read(fd, ev, sizeof ev), static_cast<ssize_t>(sizeof ev[0]));
    EXPECT_EQ(ev[0].value, 0);
    EXPECT_FALSE(readable(fd, 0));
    close(fd);
    // Nobody has it open: a writer learns so at once.
    EXPECT_FALSE(inject("wakebutton0", "1 116 1\n"));
    EXPECT_EQ(open("/dev/input/nosuch0", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(Input, BlockingStreamReadsOneEventAsTheDaemonDoes)
{
    FILE *f = fopen("/dev/input/wakebutton0", "re");
    ASSERT_NE(f, nullptr);
    struct input_event ev;
    size_t n = 0;
    std::thread reader([&] { n = fread(&ev, sizeof ev, 1, f); });
    ASSERT_TRUE(inject("wakebutton0", "1 28 1\n"));  // the device is open: the FIFO has its reader
    reader.join();
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(ev.code, 28);
    fclose(f);
}

// A read that has taken a record returns it at once, also when a line
// written in part follows it: the rest of that line waits for the next read.
TEST(Input, ARecordIsReturnedWithoutWaitingForTheRestOfALine)
{
    int fd = open("/dev/input/wakebutton0", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << strerror(errno);
    ASSERT_TRUE(inject("wakebutton0", "1 116 1\n1 11"));
    struct input_event ev[2];
    std::promise<ssize_t> first;
    std::future<ssize_t> got = first.get_future();
    std::thread reader([&] { first.set_value(read(fd, ev, sizeof ev)); });
    const auto limit = std::chrono::milliseconds(simboard::wait_limit_ms());
    const bool returned = got.wait_for(limit) == std::future_status::ready;
    ASSERT_TRUE(inject("wakebutton0", "6 0\n"));  // the rest of the line, which lets a waiting reader go
    reader.join();
    EXPECT_TRUE(returned);
    ASSERT_EQ(got.get(), static_cast<ssize_t>(sizeof ev[0]));
    EXPECT_EQ(ev[0].code, 116);
    EXPECT_EQ(ev[0].value, 1);
    ASSERT_EQ(read(fd, ev, sizeof ev), static_cast<ssize_t>(sizeof ev[0]));
    EXPECT_EQ(ev[0].code, 116);
    EXPECT_EQ(ev[0].value, 0);
    close(fd);
}

// Calls on a device act on a cancellation where the C library's calls do:
// fclose and ioctl never; open, read and close when one is pending as they
// are entered, before they have done anything. What they do, they do whole.
TEST(Input, CallsActOnAPendingCancellationAsTheCLibraryDoes)
{
    const std::string device = "/dev/input/wakebutton0";
    const std::string opened = "input: open " + device, closed = "input: close " + device;
    const std::string grab = "input: grab " + device + " 1", release = "input: grab " + device + " 0";
    // The board's log holds the lines of the cases before.
    const size_t opens = count_log(opened), closes = count_log(closed);
    const size_t grabs = count_log(grab), releases = count_log(release);
    FILE *f = fopen(device.c_str(), "re");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(returns_with_cancellation_pending([&] { fclose(f); }));
    EXPECT_EQ(count_log(closed), closes + 1);

    int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << strerror(errno);
    EXPECT_TRUE(returns_with_cancellation_pending([&] { ioctl(fd, EVIOCGRAB, 1); }));
    EXPECT_EQ(count_log(grab), grabs + 1);

    ASSERT_TRUE(inject("wakebutton0", "1 116 1\n"));
    struct input_event ev;
    EXPECT_FALSE(returns_with_cancellation_pending([&] { (void)!read(fd, &ev, sizeof ev); }));
    EXPECT_FALSE(returns_with_cancellation_pending([&] { close(fd); }));
    EXPECT_FALSE(returns_with_cancellation_pending([&] { open(device.c_str(), O_RDONLY | O_CLOEXEC); }));
    EXPECT_EQ(count_log(opened), opens + 2);
    EXPECT_EQ(count_log(closed), closes + 1);
    // The device is still open, grabbed, and its event waits.
    ASSERT_EQ(read(fd, &ev, sizeof ev), static_cast<ssize_t>(sizeof ev));
    EXPECT_EQ(ev.code, 116);
    EXPECT_EQ(close(fd), 0);
    EXPECT_EQ(count_log(release), releases + 1);
    EXPECT_EQ(count_log(closed), closes + 2);
}

TEST(Input, GrabIsExclusive)
{
    int a = open("/dev/input/touchscreen0", O_RDONLY | O_CLOEXEC);
    int b = open("/dev/input/touchscreen0", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(ioctl(a, EVIOCGRAB, 1), 0);
    EXPECT_EQ(ioctl(b, EVIOCGRAB, 1), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(ioctl(b, EVIOCGRAB, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(ioctl(a, EVIOCGRAB, 0), 0);
    EXPECT_EQ(ioctl(b, EVIOCGRAB, 1), 0);
    close(b);  // closing ends the grab
    EXPECT_EQ(ioctl(a, EVIOCGRAB, 1), 0);
    close(a);
}

// ---------------------------------------------------------------- the regulator library

void regulator(const std::string &name, const std::string &state)
{
    mkdir(board_file("halvorix/regulators").c_str(), 0755);
    if (state.empty())
        unlink(board_file("halvorix/regulators/" + name).c_str());
    else
        replace_file(board_file("halvorix/regulators/" + name), state);
}

TEST(Halvorix, StatesAndEventIds)
{
    const struct {
        const char *text;
        int state;
    } cases[] = {{"on\n", 1}, {"1", 1}, {"off", 0}, {" 0 \n", 0}, {"floating", VORIX_ERROR_BROKEN_DATA},
                 {"", VORIX_ERROR_NOT_FOUND}};
    for (const auto &c : cases) {
        regulator("test-reg", c.text);
        EXPECT_EQ(vorix_regulator_get_state("test-reg"), c.state) << "'" << c.text << "'";
    }
    for (const char *bad : {"", "..", "../test-reg", "a/b"})
        EXPECT_EQ(vorix_regulator_get_state(bad), VORIX_ERROR_NOT_FOUND) << bad;

    regulator("reg-a", "on");
    regulator("reg-b", "on");
    u_int32_t a = 0, a2 = 0, b = 0, none = 7;
    EXPECT_EQ(vorix_regulator_get_event_id("reg-a", &a), 0);
    EXPECT_EQ(vorix_regulator_get_event_id("reg-a", &a2), 0);
    EXPECT_EQ(vorix_regulator_get_event_id("reg-b", &b), 0);
    EXPECT_EQ(a, a2);
    EXPECT_NE(a, b);
    EXPECT_NE(a, 0xFFFFFFFFu);
    EXPECT_LT(vorix_regulator_get_event_id("no-such-reg", &none), 0);
    EXPECT_EQ(none, 7u);
}

TEST(Halvorix, NotifierDeliversOneEventPerWait)
{
    regulator("reg-a", "on");
    u_int32_t a = 0;
    ASSERT_EQ(vorix_regulator_get_event_id("reg-a", &a), 0);
    u_int16_t nid = 0;
    int fd = vorix_regulator_open_event_notifier(&nid);
    ASSERT_GE(fd, 0);
    struct vorix_regulator_event ev;
    EXPECT_LT(vorix_regulator_wait_event(fd, nid, &ev, 0), 0);  // nothing pending
    EXPECT_EQ(vorix_regulator_wait_event(fd, static_cast<u_int16_t>(nid + 1), &ev, 0), VORIX_ERROR_INVALID);

    int writer = open(board_file("halvorix/events").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string lines = "reg-a disable\nreg-a bogus\nreg-a enable\nreg-";
    ASSERT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ASSERT_EQ(vorix_regulator_wait_event(fd, nid, &ev, 0), 0);
    EXPECT_EQ(ev.id, a);
    EXPECT_EQ(ev.type, VORIX_REGULATOR_EVENT_DISABLE);
    ASSERT_EQ(vorix_regulator_wait_event(fd, nid, &ev, 0), 0);  // the bogus line is skipped
    EXPECT_EQ(ev.type, VORIX_REGULATOR_EVENT_ENABLE);
    EXPECT_LT(vorix_regulator_wait_event(fd, nid, &ev, 0), 0);  // half a line is no event yet
    std::thread rest([&] { (void)!write(writer, "a undef\n", 8); });
    EXPECT_EQ(vorix_regulator_wait_event(fd, nid, &ev, -1), 0);  // waits for it
    rest.join();
    EXPECT_EQ(ev.id, a);
    EXPECT_EQ(ev.type, VORIX_REGULATOR_EVENT_UNDEF);
    close(writer);

    EXPECT_EQ(vorix_regulator_close_event_notifier(fd), 0);
    EXPECT_EQ(vorix_regulator_wait_event(fd, nid, &ev, 0), VORIX_ERROR_INVALID);
}

}  // namespace
