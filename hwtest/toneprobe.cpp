// toneprobe: test of the PWM speaker driver from a shell.
//
// Reports the driver version and the speaker's attributes, prints the
// driver's generic-netlink events as they arrive (event thread) and offers
// a single-key menu to read or set volume, frequency and duty cycle and to
// change the speaker's power-management state.
#include <cstdio>

#include "event_if.h"
#include "module_menu.h"

namespace {

using namespace module_menu;

const char kTitle[] = "PWM SPEAKER MODULE TEST";
const char kDevicePattern[] = "pwm-speaker.%d";
const char kAttrDir[] = "/sys/bus/platform/devices";
const char kVersionFile[] = "/sys/module/pwm_speaker/version";
const char kFamily[] = "SPEAKER";
const unsigned char kEventCommand = 1;  // PWM_SPEAKER_GENL_C_EVENT

// A numeric attribute of the speaker with its label and unit, and the
// lines of its sub-menu.
struct Setting {
    NumberAttr number;
    const char *display_line;
    const char *set_line;
};

const Setting kVolume = {
    {"volume", "actual volume:            ", " %", "Reading actual volume not returned a number: "},
    "\tdisplay actual volume (d)",
    "\tor enter number to set new volume in %"};
const Setting kFrequency = {
    {"freq", "actual frequency:         ", " Hz", "Reading actual frequency not returned a number: "},
    "\tdisplay actual frequency (d)",
    "\tor enter number to set new frequency in Hz"};
const Setting kDutyCycle = {
    {"duty", "actual duty cycle:        ", " %", "Reading actual duty cycle not returned a number: "},
    "\tdisplay actual duty cycle (d)",
    "\tor enter number to set new duty cycle in %"};

void setting_operations(const Setting &s) { display_or_set(kAttrDir, s.number, s.display_line, s.set_line); }

void print_help()
{
    std::printf("h  - print help screen\n"
                "s  - read or set volume\n"
                "f  - read or set frequency\n"
                "d  - read or set duty cycle\n"
                "p  - Power Management operations\n"
                "v  - show driver version\n"
                "q  - quit this program\n");
}

int wait_one(int sckt, int family_id, void *)
{
    unsigned int id = 0;
    unsigned char mask = 0;
    int volume = 0, freq = 0, duty = 0;
    int rc = event_if_waitevent(sckt, family_id, kEventCommand, kEventWaitUs, 5, &id, sizeof id, &mask, sizeof mask,
                                &volume, sizeof volume, &freq, sizeof freq, &duty, sizeof duty);
    if (rc == 1)
        std::printf("EVENT: ID=%d / events=%s %s %s / volume=%d%% / freq=%dHz / duty=%d%%\n", static_cast<int>(id),
                    (mask & 1) ? "volume" : "", (mask & 2) ? "freq" : "", (mask & 4) ? "duty" : "", volume, freq,
                    duty);
    return rc;
}

}  // namespace

int main(int argc, char **argv)
{
    // Lines reach a pipe as soon as they are complete, as on a terminal.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    start_numbered_device(argc, argv, kTitle, "PWM speaker", kDevicePattern, kAttrDir);

    show_version(kVersionFile);
    show_number(kAttrDir, kVolume.number);
    show_number(kAttrDir, kFrequency.number);
    show_number(kAttrDir, kDutyCycle.number);
    show_pm_state();
    show_wakeup_resume();

    start_event_handler(kFamily, wait_one, nullptr);

    for (;;) {
        char command = menu_command();
        switch (command) {
        case 'h':
            print_help();
            break;
        case 's':
            setting_operations(kVolume);
            break;
        case 'f':
            setting_operations(kFrequency);
            break;
        case 'd':
            setting_operations(kDutyCycle);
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
