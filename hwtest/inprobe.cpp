// inprobe: test of the digital input driver from a shell.
//
// Reports the driver version and the input's attributes, prints the
// driver's generic-netlink events as they arrive (event thread) and offers
// a single-key menu to read the input, read or set its debounce delay and
// change its power-management state.
#include <cstdio>

#include "module_menu.h"

namespace {

using namespace module_menu;

const char kTitle[] = "DIGITAL INPUT MODULE TEST";
const char kDevicePattern[] = "kv_di.%d";
const char kAttrDir[] = "/sys/bus/platform/devices";
const char kVersionFile[] = "/sys/module/gpio_kv_di/version";
const char kFamily[] = "KV_DI";

const NumberAttr kDebounce = {"debounce_ms", "debounce delay value:     ", " ms",
                              "Reading debounce delay value not returned a number: "};

void show_input_state()
{
    unsigned int value = read_uint(kAttrDir, "state", "Reading actual input state not returned a number: ");
    std::printf("actual input state:       %s (%u)\n", on_off(value), value);
}

void print_help()
{
    std::printf("h  - print help screen\n"
                "g  - get current input state\n"
                "d  - debounce operations\n"
                "p  - Power Management operations\n"
                "v  - show driver version\n"
                "q  - quit this program\n");
}

void debounce_operations()
{
    display_or_set(kAttrDir, kDebounce, "\tdisplay debounce delay value (d)",
                   "\tor enter number to set new debounce delay in ms");
}

}  // namespace

int main(int argc, char **argv)
{
    // Lines reach a pipe as soon as they are complete, as on a terminal.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    start_numbered_device(argc, argv, kTitle, "digital input", kDevicePattern, kAttrDir);

    show_version(kVersionFile);
    show_input_state();
    show_number(kAttrDir, kDebounce);
    show_pm_state();
    show_wakeup_resume();

    start_event_handler(kFamily, wait_dio_event, nullptr);

    for (;;) {
        char command = menu_command();
        switch (command) {
        case 'h':
            print_help();
            break;
        case 'g':
            show_input_state();
            break;
        case 'd':
            debounce_operations();
            break;
        case 'p':
            pm_operations(Answer::word);
            break;
        default:
            common_command(command, kVersionFile);
            break;
        }
    }
}
