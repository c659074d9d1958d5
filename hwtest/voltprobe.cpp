// voltprobe: test of an analog input or sensor of the analog input class
// driver from a shell.
//
// Reports the driver version and the device's attributes, prints the
// driver's generic-netlink events for this device as they arrive (event
// thread) and offers a single-key menu to read the value, the device's
// properties and its event configuration, and to change the latter.
#include <cstdio>
#include <cstring>

#include "event_if.h"
#include "module_menu.h"

namespace {

using namespace module_menu;

const char kTitle[] = "ANALOG INPUT AND SENSOR MODULE TEST";
const char kAttrDir[] = "/sys/class/analog";
const char kVersionFile[] = "/sys/module/analog_class/version";
const char kFamily[] = "ANALOG";
const unsigned char kEventCommand = 1;  // ANALOG_GENL_C_EVENT

// The unit read at start-up, handed to the event thread; the menu's own
// `unit` may be read anew later.
char event_unit[128];

char unit[128];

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

void show_analog_number(const Number &n)
{
    int value = read_int(kAttrDir, n.attr, n.not_a_number);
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

void show_properties()
{
    read_attr(kAttrDir, "unit");
    std::memcpy(unit, buffer, sizeof unit);
    std::printf("value unit:               %s\n", unit);
    show_analog_number(kMaxValue);
    show_analog_number(kMinValue);
    show_analog_number(kSteps);
    show_analog_number(kGranularity);
}

void show_event_configuration()
{
    show_analog_number(kHysteresis);
    show_analog_number(kLimitHigh);
    show_analog_number(kLimitLow);
    show_analog_number(kScanInterval);
}

// Reads one word after a prompt already printed and writes it as typed; a
// refused value shows only the sysfs line.
void write_answer(const char *attr)
{
    std::fflush(stdout);
    char answer[128];
    read_word(answer);
    write_unchecked(kAttrDir, attr, answer);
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
    prompt();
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
        invalid_operation();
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

// One event: printed only when it is this device's, with the unit the
// event thread was handed.
int wait_one(int sckt, int family_id, void *context)
{
    const char *event_unit_text = static_cast<const char *>(context);
    char name[128] = "";
    unsigned char mask = 0;
    int event_value = 0;
    int rc = event_if_waitevent(sckt, family_id, kEventCommand, kEventWaitUs, 3, name, EVENT_IF_TEXT(sizeof name),
                                &mask, sizeof mask, &event_value, sizeof event_value);
    if (rc == 1 && std::strcmp(name, sysfs_dev_name) == 0)
        std::printf("EVENT: received event (device: %s; events: %s %s %s (%d); value: %d %s)\n", name,
                    (mask & 1) ? "CHANGE" : "", (mask & 2) ? "LOWLIMIT" : "", (mask & 4) ? "HIGHLIMIT" : "", mask,
                    event_value, event_unit_text);
    return rc;
}

// A device is named by a plain entry name of the analog class, never by a
// path that could lead elsewhere.
bool plain_name(const char *name)
{
    return name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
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

    if (argc != 2 || !plain_name(argv[1])) {
        usage(argv[0]);
        return 1;
    }

    print_banner(kTitle);
    std::strncpy(sysfs_dev_name, argv[1], sizeof sysfs_dev_name - 1);
    print_device_paths(kAttrDir, nullptr);

    show_version(kVersionFile);
    show_properties();
    show_event_configuration();
    show_analog_number(kValue);

    std::memcpy(event_unit, unit, sizeof event_unit);
    start_event_handler(kFamily, wait_one, event_unit);

    for (;;) {
        char command = menu_command();
        switch (command) {
        case 'h':
            print_help();
            break;
        case 'g':
            show_analog_number(kValue);
            break;
        case 'p':
            show_properties();
            break;
        case 'e':
            event_operations();
            break;
        default:
            common_command(command, kVersionFile);
            break;
        }
    }
}
