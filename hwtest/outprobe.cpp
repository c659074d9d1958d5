// outprobe: test of the digital output driver from a shell.
//
// Reports the driver version and the output's attributes, prints the
// driver's generic-netlink events as they arrive (event thread) and offers
// a single-key menu to read the output, switch it on and off and change its
// power-management state.
#include <cstdio>

#include "module_menu.h"

namespace {

using namespace module_menu;

const char kTitle[] = "DIGITAL OUTPUT MODULE TEST";
const char kDevicePattern[] = "kv_do.%d";
const char kAttrDir[] = "/sys/bus/platform/devices";
const char kVersionFile[] = "/sys/module/gpio_kv_do/version";
const char kFamily[] = "KV_DO";

void show_output_state()
{
    unsigned int value = read_uint(kAttrDir, "state", "Reading actual output state not returned a number: ");
    std::printf("actual output state:      %s (%u)\n", on_off(value), value);
}

void print_help()
{
    std::printf("h  - print help screen\n"
                "g  - get current output state\n"
                "1  - switch output on\n"
                "0  - switch output off\n"
                "p  - Power Management operations\n"
                "v  - show driver version\n"
                "q  - quit this program\n");
}

}  // namespace

int main(int argc, char **argv)
{
    // Lines reach a pipe as soon as they are complete, as on a terminal.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    start_numbered_device(argc, argv, kTitle, "digital output", kDevicePattern, kAttrDir);

    show_version(kVersionFile);
    show_output_state();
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
            show_output_state();
            break;
        // Switching is not checked: a refused write shows only the sysfs line.
        case '1':
            write_unchecked(kAttrDir, "state", "1");
            break;
        case '0':
            write_unchecked(kAttrDir, "state", "0");
            break;
        // The sub-menu answer is one character.
        case 'p':
            pm_operations(Answer::key);
            break;
        default:
            common_command(command, kVersionFile);
            break;
        }
    }
}
