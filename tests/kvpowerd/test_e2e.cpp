// The daemon in a whole power cycle on the simulated board: started in its
// own pid namespace with the board's files, its clients pwrlister and
// pwrapiprobe talking to it, the ignition switched off and on, a sleep
// ended by the wake alarm, and SIGTERM.
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support.h"

using simboard::Board;
using kvtest::Client;
using Lines = std::vector<std::string>;

namespace {

// A sysfs attribute of the board as last written (the LED trigger up to
// its NUL).
std::string attribute(const Board &b, const std::string &path)
{
    std::string text = b.read_file(path);
    return text.substr(0, text.find('\0'));
}

void clear_attributes(const Board &b)
{
    for (const char *p : {"/sys/class/pm/lcd.0/state", "/sys/class/pm/touch.0/state", "/sys/class/pm/flexcan.0/state",
                          "/sys/class/leds/status/trigger"})
        b.write_file(p, "");
}

TEST(KvpowerdEndToEnd, IgnitionCycleSleepWakeAlarmAndTerm)
{
    Board b(simboard::fixture("platform/boards/terminal"));
    kvtest::set_rtc(b, kvtest::utc(2022, 1, 10, 6, 0, 0));
    auto daemon = kvtest::start_daemon(b);
    Client c(b);
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.sync(), Lines());

    // Started with the ignition on: on, every device resumed, the LED on.
    auto r = b.run({kvtest::program("PWRLISTER")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kvtest::kTerminalListing);
    EXPECT_EQ(attribute(b, "/sys/class/pm/lcd.0/state"), "resume");
    EXPECT_EQ(attribute(b, "/sys/class/leds/status/trigger"), "default-on");

    auto events = b.spawn({kvtest::program("PWRAPIPROBE"), "events"});
    ASSERT_TRUE(events->expect("Waiting for events ... \n"));
    EXPECT_EQ(c.sync(), Lines());  // the events client has its slot now

    // Ignition off: low-power, devices suspended as configured, LED pulsing,
    // the touchscreen grabbed.
    clear_attributes(b);
    kvtest::set_regulator(b, "ignition", "off");
    ASSERT_TRUE(kvtest::regulator_event(b, "ignition", "disable"));
    EXPECT_TRUE(events->expect("power mode change event: low-power\n"));
    EXPECT_TRUE(c.wait_for("MODE_CHANGE low-power"));
    EXPECT_EQ(attribute(b, "/sys/class/pm/lcd.0/state"), "suspend");
    EXPECT_EQ(attribute(b, "/sys/class/pm/touch.0/state"), "suspend");
    EXPECT_EQ(attribute(b, "/sys/class/pm/flexcan.0/state"), "resume");
    EXPECT_EQ(attribute(b, "/sys/class/leds/status/trigger"), "pulse");
    EXPECT_EQ(kvtest::count_log(b, "input: grab /dev/input/touchscreen0 1"), 1u);

    // Ignition on within the countdown: back on.
    clear_attributes(b);
    kvtest::set_regulator(b, "ignition", "on");
    ASSERT_TRUE(kvtest::regulator_event(b, "ignition", "enable"));
    EXPECT_TRUE(events->expect("power mode change event: on\n"));
    EXPECT_TRUE(c.wait_for("MODE_CHANGE on"));
    EXPECT_EQ(attribute(b, "/sys/class/pm/lcd.0/state"), "resume");
    EXPECT_EQ(attribute(b, "/sys/class/pm/touch.0/state"), "resume");
    EXPECT_EQ(attribute(b, "/sys/class/leds/status/trigger"), "default-on");
    EXPECT_EQ(kvtest::count_log(b, "input: grab /dev/input/touchscreen0 0"), 1u);

    // Shorter countdowns through the protocol, then ignition off again: the
    // sleep notice, and the suspend with the wake alarm a day ahead.
    EXPECT_EQ(c.exchange(kvtest::timeout_request(KVPOWERD_CMD_SET_TIMEOUT, KVPOWERD_PWR_MODE_LOW_POWER, 0)),
              Lines({"TIMEOUT low-power 0"}));
    EXPECT_EQ(c.exchange(kvtest::timeout_request(KVPOWERD_CMD_SET_PROPAGATION_TIME, KVPOWERD_PWR_MODE_SLEEP, 0)),
              Lines({"PROPAGATION_TIME sleep 0"}));
    kvtest::set_regulator(b, "ignition", "off");
    ASSERT_TRUE(kvtest::regulator_event(b, "ignition", "disable"));
    EXPECT_TRUE(events->expect("power mode change notification: switch to 'sleep' mode in 0s\n"));
    EXPECT_TRUE(events->expect("power mode change event: sleep\n"));
    EXPECT_TRUE(c.wait_for("MODE_CHANGE sleep"));
    EXPECT_EQ(b.read_file("/sys/power/state"), "mem");
    EXPECT_EQ(kvtest::count_log(b, "rtc: RTC_WKALM_SET enabled=1 2022-01-11 06:00:00"), 1u);

    // A day later the wake alarm rings: shutdown, off.
    kvtest::move_rtc(b, 86400);
    EXPECT_TRUE(events->expect("power mode change event: off\n"));
    EXPECT_TRUE(c.wait_for("MODE_CHANGE off"));
    EXPECT_EQ(kvtest::count_log(b, "rtc: alarm rang 2022-01-11 06:00:00"), 1u);
    EXPECT_EQ(kvtest::count_log(b, "cmd: poweroff"), 1u);
    EXPECT_EQ(kvtest::count_log(b, "rtc: RTC_WKALM_SET enabled=0"), 1u);

    // Off is final.
    ASSERT_TRUE(kvtest::regulator_event(b, "ignition", "enable"));
    ASSERT_TRUE(kvtest::wait_log_count(b, "halvorix: event ignition enable", 2));
    EXPECT_EQ(c.exchange(kvtest::request(KVPOWERD_CMD_GET_MODE)), Lines({"MODE off"}));

    // SIGTERM: status 0, the socket file gone, the clients see the end.
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(), 0);
    EXPECT_FALSE(b.exists("/run/kvpowerd_api"));
    EXPECT_TRUE(c.closed_by_daemon());
    EXPECT_EQ(events->wait(), 1);
    EXPECT_EQ(events->out(),
              "creating UNIX domain socket for IPC ... ok\n"
              "Connect to Power Management API socket ... ok\n"
              "Waiting for events ... \n"
              "power mode change event: low-power\n"
              "power mode change event: on\n"
              "power mode change event: low-power\n"
              "power mode change notification: switch to 'sleep' mode in 0s\n"
              "power mode change event: sleep\n"
              "power mode change event: off\n"
              "failed\n");
    EXPECT_EQ(daemon->out(), "restoring power management user configuration\n"
                             "kvpowerd: SIGTERM received, terminating app\n");
    EXPECT_EQ(daemon->err(), "");
}

TEST(KvpowerdEndToEnd, WokenBySilentSourceThenIgnition)
{
    Board b(simboard::fixture("platform/boards/terminal"));
    kvtest::set_rtc(b, kvtest::utc(2022, 1, 10, 6, 0, 0));
    b.write_file("/opt/etc/pm_state.conf",
                 "[silent-on]\ntimeout = 300\n[low-power]\ntimeout = 0\n[sleep]\ntimeout = 3600\npropagation-time = 0\n");
    auto daemon = kvtest::start_daemon(b);
    Client c(b);
    EXPECT_EQ(c.sync(), Lines());
    ASSERT_TRUE(kvtest::regulator_event(b, "ignition", "disable"));
    EXPECT_TRUE(c.wait_for("MODE_CHANGE sleep"));
    // Woken by the wake-silent source: silent-on, with its countdown.
    ASSERT_TRUE(kvtest::regulator_event(b, "wake-silent", "enable"));
    EXPECT_TRUE(c.wait_for("MODE_CHANGE silent-on"));
    EXPECT_EQ(c.exchange(kvtest::request(KVPOWERD_CMD_GET_MODE)), Lines({"MODE silent-on"}));
    // The ignition comes: on.
    ASSERT_TRUE(kvtest::regulator_event(b, "ignition", "enable"));
    EXPECT_TRUE(c.wait_for("MODE_CHANGE on"));
    EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
    EXPECT_EQ(kvtest::count_log(b, "cmd: "), 0u);
}

}  // namespace
