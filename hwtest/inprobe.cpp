// inprobe: test of the digital input driver from a shell.
//
// Reports the driver version and the input's attributes, prints the
// driver's generic-netlink events as they arrive (event thread) and offers
// a single-key menu to read the input, read or set its debounce delay and
// change its power-management state.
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

const char kTitle[] = "DIGITAL INPUT MODULE TEST";
const char kDevicePattern[] = "kv_di.%d";
const char kAttrDir[] = "/sys/bus/platform/devices";
const char kPmDir[] = "/sys/class/pm";
const char kVersionFile[] = "/sys/module/gpio_kv_di/version";
const char kFamily[] = "KV_DI";
const unsigned char kEventCommand = 1;  // DIO_GENL_C_EVENT
const unsigned int kEventWaitUs = 100000;
const unsigned int kMenuPauseUs = 200000;

char sysfs_dev_name[128];
char buffer[128];
unsigned int value;

std::atomic<bool> terminate_event_handler(false);
pthread_t event_thread;
bool event_thread_started = false;

const char *on_off(unsigned int v) { return v == 0 ? "off" : v == 1 ? "on" : "unknown"; }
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

void show_input_state()
{
    read_number(kAttrDir, "state", "Reading actual input state not returned a number: ");
    std::printf("actual input state:       %s (%u)\n", on_off(value), value);
}

void show_debounce()
{
    read_number(kAttrDir, "debounce_ms", "Reading debounce delay value not returned a number: ");
    std::printf("debounce delay value:     %u ms\n", value);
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
                "g  - get current input state\n"
                "d  - debounce operations\n"
                "p  - Power Management operations\n"
                "v  - show driver version\n"
                "q  - quit this program\n");
}

void debounce_operations()
{
    std::printf("select operation:\n"
                "\tdisplay debounce delay value (d)\n"
                "\tor enter number to set new debounce delay in ms\n");
    prompt();
    char operation[128];
    read_word(operation);
    if (operation[0] == 'd') {
        show_debounce();
    } else {
        // Written as typed; a refused value shows only the sysfs line.
        sysfs_attr_write_part(kAttrDir, sysfs_dev_name, "debounce_ms", operation, std::strlen(operation) + 1);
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
        unsigned char event = 0;
        unsigned int state = 0;
        int rc = event_if_waitevent(sckt, family_id, kEventCommand, kEventWaitUs, 3, &id, sizeof id, &event,
                                    sizeof event, &state, sizeof state);
        if (rc < 0)
            std::printf("EVENT: error receiving event message from netlink socket\n");
        else if (rc == 1)
            std::printf("EVENT: received event (ID: %d; event: %s (%d); value: %s (%d))\n", static_cast<int>(id),
                        event == 1 ? "change" : "unknown", event, on_off(state), static_cast<int>(state));
    }
    event_if_disconnect(sckt);
    return nullptr;
}

void usage(const char *program)
{
    std::printf("Usage: %s <device id>\n"
                "\t<device_id>     number of digital input device\n",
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
    show_input_state();
    show_debounce();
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
        case 'g':
            show_input_state();
            break;
        case 'd':
            debounce_operations();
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
