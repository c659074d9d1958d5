// toneprobe: test of the PWM speaker driver from a shell.
//
// Reports the driver version and the speaker's attributes, prints the
// driver's generic-netlink events as they arrive (event thread) and offers
// a single-key menu to read or set volume, frequency and duty cycle and to
// change the speaker's power-management state.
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

const char kTitle[] = "PWM SPEAKER MODULE TEST";
const char kDevicePattern[] = "pwm-speaker.%d";
const char kAttrDir[] = "/sys/bus/platform/devices";
const char kPmDir[] = "/sys/class/pm";
const char kVersionFile[] = "/sys/module/pwm_speaker/version";
const char kFamily[] = "SPEAKER";
const unsigned char kEventCommand = 1;  // PWM_SPEAKER_GENL_C_EVENT
const unsigned int kEventWaitUs = 100000;
const unsigned int kMenuPauseUs = 200000;

char sysfs_dev_name[128];
char buffer[128];
unsigned int value;

std::atomic<bool> terminate_event_handler(false);
pthread_t event_thread;
bool event_thread_started = false;

const char *wakeup_resume(unsigned int v) { return v == 0 ? "yes" : v == 1 ? "no" : "unknown"; }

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

void prompt()
{
    std::printf("> ");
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

// Reads an attribute as text into buffer; a failed read ends the program
// (the sysfs function has printed why).
void read_attr(const char *dir, const char *attr)
{
    ssize_t n = sysfs_attr_read_part(dir, sysfs_dev_name, attr, buffer, sizeof buffer - 1);
    if (n < 0)
        end_program(1);
    buffer[n] = '\0';
}

// Reads a numeric attribute into value; text that is no number ends the program.
void read_number(const char *dir, const char *attr, const char *not_a_number)
{
    read_attr(dir, attr);
    if (str_to_uint(buffer, 10, &value) != 0) {
        std::printf("%s%s\n", not_a_number, buffer);
        end_program(1);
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

// A numeric attribute of the speaker with its label and unit.
struct Setting {
    const char *attr;
    const char *label;
    const char *suffix;
    const char *not_a_number;
    const char *display_line;  // the sub-menu's lines
    const char *set_line;
};

const Setting kVolume = {"volume", "actual volume:            ", " %", "Reading actual volume not returned a number: ",
                         "\tdisplay actual volume (d)", "\tor enter number to set new volume in %"};
const Setting kFrequency = {"freq", "actual frequency:         ", " Hz",
                            "Reading actual frequency not returned a number: ", "\tdisplay actual frequency (d)",
                            "\tor enter number to set new frequency in Hz"};
const Setting kDutyCycle = {"duty", "actual duty cycle:        ", " %",
                            "Reading actual duty cycle not returned a number: ", "\tdisplay actual duty cycle (d)",
                            "\tor enter number to set new duty cycle in %"};

void show_setting(const Setting &s)
{
    read_number(kAttrDir, s.attr, s.not_a_number);
    std::printf("%s%u%s\n", s.label, value, s.suffix);
}

void show_pm_state()
{
    read_attr(kPmDir, "state");
    std::printf("actual PM state:          %s\n", buffer);
}

void show_wakeup_resume()
{
    read_number(kPmDir, "no_system_wakeup", "Reading system wake-up resume not returned a number: ");
    std::printf("resume at system wake-up: %s (%u)\n", wakeup_resume(value), value);
}

void set_pm_state(const char *state)
{
    if (sysfs_attr_write_part(kPmDir, sysfs_dev_name, "state", state, std::strlen(state) + 1) < 0)
        end_program(1);
}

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

void setting_operations(const Setting &s)
{
    std::printf("select operation:\n%s\n%s\n", s.display_line, s.set_line);
    prompt();
    char operation[128];
    read_word(operation);
    if (operation[0] == 'd') {
        show_setting(s);
    } else {
        // Written as typed; a refused value shows only the sysfs line.
        sysfs_attr_write_part(kAttrDir, sysfs_dev_name, s.attr, operation, std::strlen(operation) + 1);
    }
}

void pm_operations()
{
    std::printf("select operation:\n"
                "\tdisplay actual suspend state (d)\n"
                "\tsuspend device (s)\n"
                "\tresume device (r)\n"
                "\tshow system wake-up resume (w)\n");
    prompt();
    char operation[128];
    read_word(operation);
    switch (operation[0]) {
    case 'd':
        show_pm_state();
        break;
    case 's':
        set_pm_state("suspend");
        break;
    case 'r':
        set_pm_state("resume");
        break;
    case 'w':
        show_wakeup_resume();
        break;
    default:
        std::printf("invalid operation\n");
        break;
    }
}

// The event thread: prints the driver's events until the stop flag is set.
void *event_handler(void *)
{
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
        unsigned int id = 0;
        unsigned char mask = 0;
        int volume = 0, freq = 0, duty = 0;
        int rc = event_if_waitevent(sckt, family_id, kEventCommand, kEventWaitUs, 5, &id, sizeof id, &mask,
                                    sizeof mask, &volume, sizeof volume, &freq, sizeof freq, &duty, sizeof duty);
        if (rc < 0)
            std::printf("EVENT: error receiving event message from netlink socket\n");
        else if (rc == 1)
            std::printf("EVENT: ID=%d / events=%s %s %s / volume=%d%% / freq=%dHz / duty=%d%%\n",
                        static_cast<int>(id), (mask & 1) ? "volume" : "", (mask & 2) ? "freq" : "",
                        (mask & 4) ? "duty" : "", volume, freq, duty);
    }
    event_if_disconnect(sckt);
    return nullptr;
}

void usage(const char *program)
{
    std::printf("Usage: %s <device id>\n"
                "\t<device_id>     number of PWM speaker device\n",
                program);
}

}  // namespace

int main(int argc, char **argv)
{
    // Lines reach a pipe as soon as they are complete, as on a terminal.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    unsigned int dev_id = 0;
    if (argc != 2 || str_to_uint(argv[1], 10, &dev_id) != 0) {
        usage(argv[0]);
        return 1;
    }

    std::printf("================================================================================\n"
                "%s\n"
                "================================================================================\n",
                kTitle);
    std::snprintf(sysfs_dev_name, sizeof sysfs_dev_name, kDevicePattern, static_cast<int>(dev_id));
    std::printf("using device:             %s\n", sysfs_dev_name);
    std::printf("SYSFS device path:        %s/%s\n", kAttrDir, sysfs_dev_name);
    std::printf("SYSFS PM path:            %s/%s\n", kPmDir, sysfs_dev_name);

    show_version();
    show_setting(kVolume);
    show_setting(kFrequency);
    show_setting(kDutyCycle);
    show_pm_state();
    show_wakeup_resume();

    int error = pthread_create(&event_thread, nullptr, event_handler, nullptr);
    if (error != 0) {
        std::printf("Creating event handler failed with error %d (%s)\n", error, std::strerror(error));
        return 1;
    }
    event_thread_started = true;

    for (;;) {
        usleep(kMenuPauseUs);
        std::printf("\nYou're in the main menu.\nType 'h' for available commands.\n");
        prompt();
        char command = read_key();
        std::printf("\n");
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
            pm_operations();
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
