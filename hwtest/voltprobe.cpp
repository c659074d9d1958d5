// voltprobe: test of an analog input or sensor of the analog input class
// driver from a shell.
//
// Reports the driver version and the device's attributes, prints the
// driver's generic-netlink events for this device as they arrive (event
// thread) and offers a single-key menu to read the value, the device's
// properties and its event configuration, and to change the latter.
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

#include "event_if.h"
#include "numbers.h"
#include "sysfs_attr.h"

namespace {

const char kTitle[] = "ANALOG INPUT AND SENSOR MODULE TEST";
const char kAttrDir[] = "/sys/class/analog";
const char kVersionFile[] = "/sys/module/analog_class/version";
const char kFamily[] = "ANALOG";
const unsigned char kEventCommand = 1;  // ANALOG_GENL_C_EVENT
const unsigned int kEventWaitUs = 100000;
const unsigned int kMenuPauseUs = 200000;

// The device's name; also read by the event thread, which prints only the
// events of this device.
char sysfs_dev_name[128];
// The unit read at start-up, handed to the event thread; the menu's own
// `unit` may be read anew later.
char event_unit[128];

char buffer[128];
char unit[128];
int value;

std::atomic<bool> terminate_event_handler(false);
pthread_t event_thread;
bool event_thread_started = false;

// Every end of the program after the event thread started stops and joins it.
[[noreturn]] void end_program(int status)
{
    if (event_thread_started) {
        terminate_event_handler = true;
        pthread_join(event_thread, nullptr);
    }
    std::exit(status);
}

[[noreturn]] void quit()
{
    std::printf("Terminating!\n\n");
    end_program(0);
}

void prompt(const char *text)
{
    std::printf("%s", text);
    std::fflush(stdout);
}

// One menu key, white space skipped; the end of input ends the program as
// quit does.
char read_key()
{
    char key;
    if (std::scanf(" %c", &key) != 1) {
        std::printf("\n");
        quit();
    }
    return key;
}

// One word of at most 127 characters; the rest of a longer word is
// discarded so that it is never taken for menu keys.
void read_word(char (&word)[128])
{
    if (std::scanf("%127s", word) != 1) {
        std::printf("\n");
        quit();
    }
    int c;
    while ((c = std::getchar()) != EOF && !std::isspace(c)) {
    }
}

// Reads an attribute of the device as text into buffer; a failed read ends
// the program (the sysfs function has printed why).
void read_attr(const char *attr)
{
    ssize_t n = sysfs_attr_read_part(kAttrDir, sysfs_dev_name, attr, buffer, sizeof buffer - 1);
    if (n < 0)
        end_program(1);
    buffer[n] = '\0';
}

// What follows a number: the unit, nothing, or milliseconds.
enum class Suffix { unit, none, ms };

struct Number {
    const char *attr;
    const char *label;
    const char *not_a_number;
    Suffix suffix;
};

const Number kMaxValue = {"max_value", "max value:                ", "Reading max value not returned a number: ",
                          Suffix::unit};
const Number kMinValue = {"min_value", "min value:                ", "Reading min value not returned a number: ",
                          Suffix::unit};
const Number kSteps = {"steps", "number of steps:          ", "Reading number of steps not returned a number: ",
                       Suffix::none};
const Number kGranularity = {"granularity", "granularity:              ",
                             "Reading granularity not returned a number: ", Suffix::unit};
const Number kHysteresis = {"hysteresis", "event change hysteresis:  ",
                            "Reading event change hysteresis not returned a number: ", Suffix::unit};
const Number kLimitHigh = {"limit_high", "event high limit:         ",
                           "Reading event high limit not returned a number: ", Suffix::unit};
const Number kLimitLow = {"limit_low", "event low limit:          ", "Reading event low limit not returned a number: ",
                          Suffix::unit};
const Number kScanInterval = {"scan_interval", "event scan interval:      ",
                              "Reading event scan interval not returned a number: ", Suffix::ms};
const Number kValue = {"value", "actual value:             ", "Reading actual value not returned a number: ",
                       Suffix::unit};

void show_number(const Number &n)
{
    read_attr(n.attr);
    if (str_to_int(buffer, 10, &value) != 0) {
        std::printf("%s%s\n", n.not_a_number, buffer);
        end_program(1);
    }
    switch (n.suffix) {
    case Suffix::unit:
        std::printf("%s%d %s\n", n.label, value, unit);
        break;
    case Suffix::none:
        std::printf("%s%d\n", n.label, value);
        break;
    case Suffix::ms:
        std::printf("%s%d ms\n", n.label, value);
        break;
    }
}

void show_version()
{
    ssize_t n = sysfs_attr_read(kVersionFile, buffer, sizeof buffer - 1);
    if (n < 0)
        end_program(1);
    buffer[n] = '\0';
    std::printf("driver version:           %s\n", buffer);
}

void show_properties()
{
    read_attr("unit");
    std::memcpy(unit, buffer, sizeof unit);
    std::printf("value unit:               %s\n", unit);
    show_number(kMaxValue);
    show_number(kMinValue);
    show_number(kSteps);
    show_number(kGranularity);
}

void show_event_configuration()
{
    show_number(kHysteresis);
    show_number(kLimitHigh);
    show_number(kLimitLow);
    show_number(kScanInterval);
}

// Reads one word after a prompt already printed and writes it as typed; a
// refused value shows only the sysfs line.
void write_answer(const char *attr)
{
    std::fflush(stdout);
    char answer[128];
    read_word(answer);
    sysfs_attr_write_part(kAttrDir, sysfs_dev_name, attr, answer, std::strlen(answer) + 1);
}

void change_event_configuration()
{
    std::printf("event change hysteresis in %s> ", unit);
    write_answer("hysteresis");
    std::printf("event high limit in %s.......> ", unit);
    write_answer("limit_high");
    std::printf("event low limit in %s........> ", unit);
    write_answer("limit_low");
    std::printf("event scan interval in ms> ");
    write_answer("scan_interval");
}

void event_operations()
{
    std::printf("select operation:\n"
                "\tdisplay actual event configuration (d)\n"
                "\tchange event configuration (c)\n");
    prompt("> ");
    char operation[128];
    read_word(operation);
    switch (operation[0]) {
    case 'd':
        show_event_configuration();
        break;
    case 'c':
        change_event_configuration();
        break;
    default:
        std::printf("invalid operation\n");
        break;
    }
}

void print_help()
{
    std::printf("h  - print help screen\n"
                "g  - get current value\n"
                "p  - read analog properties\n"
                "e  - event operations\n"
                "v  - show driver version\n"
                "q  - quit this program\n");
}

// The event thread: prints this device's events until the stop flag is
// set, with the unit it was handed.
void *event_handler(void *arg)
{
    const char *event_unit_text = static_cast<const char *>(arg);
    int family_id = -1;
    char mcast_name[32] = "";
    unsigned int mcast_id = 0;
    int sckt = event_if_connect(kFamily, &family_id, mcast_name, &mcast_id);
    if (sckt < 0) {
        std::printf("Connecting to generic netlink event interface failed, disabling event handling\n");
        return nullptr;
    }
    std::printf("Connected to generic netlink and event handling activated:\n"
                "GENL family name:         %s\n"
                "GENL family ID:           %d\n"
                "GENL multicast group:     %s\n"
                "GENL multicast group ID:  %u\n",
                kFamily, family_id, mcast_name, mcast_id);
    while (!terminate_event_handler) {
        char name[128] = "";
        unsigned char mask = 0;
        int event_value = 0;
        int rc = event_if_waitevent(sckt, family_id, kEventCommand, kEventWaitUs, 3, name, EVENT_IF_TEXT(sizeof name),
                                    &mask, sizeof mask, &event_value, sizeof event_value);
        if (rc < 0)
            std::printf("EVENT: error receiving event message from netlink socket\n");
        else if (rc == 1 && std::strcmp(name, sysfs_dev_name) == 0)
            std::printf("EVENT: received event (device: %s; events: %s %s %s (%d); value: %d %s)\n", name,
                        (mask & 1) ? "CHANGE" : "", (mask & 2) ? "LOWLIMIT" : "", (mask & 4) ? "HIGHLIMIT" : "",
                        mask, event_value, event_unit_text);
    }
    event_if_disconnect(sckt);
    return nullptr;
}

void usage(const char *program)
{
    std::printf("Usage: %s <device name>\n"
                "\t<device_name>   name of analog input/sensor device\n",
                program);
}

}  // namespace

int main(int argc, char **argv)
{
    // Lines reach a pipe as soon as they are complete, as on a terminal.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    if (argc != 2) {
        usage(argv[0]);
        return 1;
    }

    std::printf("================================================================================\n"
                "%s\n"
                "================================================================================\n",
                kTitle);
    std::strncpy(sysfs_dev_name, argv[1], sizeof sysfs_dev_name - 1);
    std::printf("using device:             %s\n", sysfs_dev_name);
    std::printf("SYSFS device path:        %s/%s\n", kAttrDir, sysfs_dev_name);

    show_version();
    show_properties();
    show_event_configuration();
    show_number(kValue);

    std::memcpy(event_unit, unit, sizeof event_unit);
    int error = pthread_create(&event_thread, nullptr, event_handler, event_unit);
    if (error != 0) {
        std::printf("Creating event handler failed with error %d (%s)\n", error, std::strerror(error));
        return 1;
    }
    event_thread_started = true;

    for (;;) {
        usleep(kMenuPauseUs);
        std::printf("\nYou're in the main menu.\nType 'h' for available commands.\n");
        prompt("> ");
        char command = read_key();
        std::printf("\n");
        switch (command) {
        case 'h':
            print_help();
            break;
        case 'g':
            show_number(kValue);
            break;
        case 'p':
            show_properties();
            break;
        case 'e':
            event_operations();
            break;
        case 'v':
            show_version();
            break;
        case 'q':
            quit();
        default:
            std::printf("invalid operation\n");
            break;
        }
    }
}
