// The frame of the module test programs: see module_menu.h.
#include "module_menu.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

#include "event_if.h"
#include "numbers.h"
#include "sysfs_attr.h"

namespace module_menu {

// Runs the text menu of a test program for one device: checks the command line, prompts for keys
// and words, and reads and writes the device's sysfs attributes. start_numbered_device comes
// first, as the attribute functions build on the name it stores. An optional second thread prints
// driver events received over generic netlink while the main thread serves the menu. The way out
// after that start is end_program, directly or through quit, which stops the event thread before
// exiting.
const char kPmDir[] = "/sys/class/pm";

// Has to hold the device name before an attribute is read or written through the functions below.
char sysfs_dev_name[128];
// Shared by the attribute readers: the next read overwrites the text, so use it before then.
char buffer[128];

namespace {

const unsigned int kMenuPauseUs = 200000;
const unsigned char kDioEventCommand = 1;  // DIO_GENL_C_EVENT

// The stop flag of the event thread, the only thing besides standard
// output that the two threads share after the start.
std::atomic<bool> terminate_event_handler(false);
pthread_t event_thread;
// Becomes true once pthread_create has succeeded, so that end_program does not join a thread that
// was not created.
bool event_thread_started = false;

// What the event thread is handed at its start.
struct EventHandlerArgs {
    const char *family;
    event_wait_fn wait_one;
    void *context;
};
// In static storage because the thread keeps using it by reference after start_event_handler has
// returned.
EventHandlerArgs event_args;

// Drops what is left of the line just read from: it is never taken for the
// answer of the next prompt or for menu keys.
void discard_rest_of_line()
{
    // An int, because EOF must stay distinct from the character values.
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
}

// The attribute is phrased in the negative (no_system_wakeup), so 0 means that the device does
// resume and gives "yes".
const char *wakeup_resume(unsigned int v) { return v == 0 ? "yes" : v == 1 ? "no" : "unknown"; }

// The length includes the terminating zero, so "suspend" goes out as 8 bytes. A failed write ends
// the program, unlike in write_unchecked.
void set_pm_state(const char *state)
{
    if (sysfs_attr_write_part(kPmDir, sysfs_dev_name, "state", state, std::strlen(state) + 1) < 0)
        end_program(1);
}

// The event thread: prints the driver's events until the stop flag is set.
void *event_handler(void *arg)
{
    const EventHandlerArgs &a = *static_cast<const EventHandlerArgs *>(arg);
    int family_id = -1;
    char mcast_name[32] = "";
    unsigned int mcast_id = 0;
    int sckt = event_if_connect(a.family, &family_id, mcast_name, &mcast_id);
    // Without a connection just this thread ends. The menu goes on, and the later join returns at
    // once.
    if (sckt < 0) {
        std::printf("Connecting to generic netlink event interface failed, disabling event handling\n");
        return nullptr;
    }
    std::printf("Connected to generic netlink and event handling activated:\n"
                "GENL family name:         %s\n"
                "GENL family ID:           %d\n"
                "GENL multicast group:     %s\n"
                "GENL multicast group ID:  %u\n",
                a.family, family_id, mcast_name, mcast_id);
    // The flag is looked at between two waits, so wait_one has to return now and then even without
    // an event; otherwise end_program would hang in its join. An error is reported and the loop
    // goes on.
    while (!terminate_event_handler) {
        if (a.wait_one(sckt, family_id, a.context) < 0)
            std::printf("EVENT: error receiving event message from netlink socket\n");
    }
    event_if_disconnect(sckt);
    return nullptr;
}

}  // namespace

void print_banner(const char *title)
{
    std::printf("================================================================================\n"
                "%s\n"
                "================================================================================\n",
                title);
}

// Exits with status 1 unless there is exactly one argument and it converts as a decimal number.
// pattern must hold a single int conversion: "dev%d" with argument 3 stores dev3.
void start_numbered_device(int argc, char **argv, const char *title, const char *device_kind, const char *pattern,
                           const char *attr_dir)
{
    unsigned int dev_id = 0;
    if (argc != 2 || str_to_uint(argv[1], 10, &dev_id) != 0) {
        std::printf("Usage: %s <device id>\n"
                    "\t<device_id>     number of %s device\n",
                    argv[0], device_kind);
        std::exit(1);
    }
    print_banner(title);
    std::snprintf(sysfs_dev_name, sizeof sysfs_dev_name, pattern, static_cast<int>(dev_id));
    print_device_paths(attr_dir, kPmDir);
}

void print_device_paths(const char *attr_dir, const char *pm_dir)
{
    std::printf("using device:             %s\n", sysfs_dev_name);
    std::printf("SYSFS device path:        %s/%s\n", attr_dir, sysfs_dev_name);
    if (pm_dir)
        std::printf("SYSFS PM path:            %s/%s\n", pm_dir, sysfs_dev_name);
}

// The flag must be set before the join, or the join would wait for a loop that has no reason to
// end. Call this from the main thread and not from a wait function, as a thread cannot join
// itself.
void end_program(int status)
{
    if (event_thread_started) {
        terminate_event_handler = true;
        pthread_join(event_thread, nullptr);
    }
    std::exit(status);
}

void quit()
{
    std::printf("Terminating!\n\n");
    end_program(0);
}

void prompt()
{
    std::printf("> ");
    // The prompt has no newline, so it could stay in the output buffer while the program waits for
    // input.
    std::fflush(stdout);
}

char read_key()
{
    char key;
    // The leading space skips blanks and line ends before the key. End of input counts as
    // quitting; quit does not return, so key is set from here on.
    if (std::scanf(" %c", &key) != 1) {
        std::printf("\n");
        quit();
    }
    // "suspend" is one command.
    discard_rest_of_line();
    return key;
}

void read_word(char (&word)[128])
{
    // 127 characters and the terminator fill the array exactly. A longer word is cut, and its rest
    // is dropped with the line.
    if (std::scanf("%127s", word) != 1) {
        std::printf("\n");
        quit();
    }
    // "50 d" sets 50; the d is not the next command.
    discard_rest_of_line();
}

void invalid_operation() { std::printf("invalid operation\n"); }

char menu_command()
{
    usleep(kMenuPauseUs);
    std::printf("\nYou're in the main menu.\nType 'h' for available commands.\n");
    prompt();
    char command = read_key();
    std::printf("\n");
    return command;
}

void common_command(char command, const char *version_file)
{
    switch (command) {
    case 'v':
        show_version(version_file);
        break;
    case 'q':
        // Needs no break, because quit ends the program.
        quit();
    default:
        invalid_operation();
        break;
    }
}

void read_attr(const char *dir, const char *attr)
{
    // One byte is held back for the terminator: a full read of 127 bytes puts it at buffer[127],
    // the last element.
    ssize_t n = sysfs_attr_read_part(dir, sysfs_dev_name, attr, buffer, sizeof buffer - 1);
    if (n < 0)
        end_program(1);
    buffer[n] = '\0';
}

// Text that is not a decimal number ends the program, so a caller that gets a result can rely on
// it having been converted.
unsigned int read_uint(const char *dir, const char *attr, const char *not_a_number)
{
    read_attr(dir, attr);
    unsigned int value;
    if (str_to_uint(buffer, 10, &value) != 0) {
        std::printf("%s%s\n", not_a_number, buffer);
        end_program(1);
    }
    return value;
}

int read_int(const char *dir, const char *attr, const char *not_a_number)
{
    read_attr(dir, attr);
    int value;
    if (str_to_int(buffer, 10, &value) != 0) {
        std::printf("%s%s\n", not_a_number, buffer);
        end_program(1);
    }
    return value;
}

void show_version(const char *version_file)
{
    ssize_t n = sysfs_attr_read(version_file, buffer, sizeof buffer - 1);
    if (n < 0)
        end_program(1);
    buffer[n] = '\0';
    std::printf("driver version:           %s\n", buffer);
}

// The result of the write is dropped, so a refused value brings the user back to the menu without
// a message from here. The terminating zero is sent too: "50" makes 3 bytes.
void write_unchecked(const char *dir, const char *attr, const char *text)
{
    sysfs_attr_write_part(dir, sysfs_dev_name, attr, text, std::strlen(text) + 1);
}

const char *on_off(unsigned int v) { return v == 0 ? "off" : v == 1 ? "on" : "unknown"; }

void show_number(const char *dir, const NumberAttr &n)
{
    unsigned int value = read_uint(dir, n.attr, n.not_a_number);
    std::printf("%s%u%s\n", n.label, value, n.suffix);
}

void display_or_set(const char *dir, const NumberAttr &n, const char *display_line, const char *set_line)
{
    std::printf("select operation:\n%s\n%s\n", display_line, set_line);
    prompt();
    char operation[128];
    read_word(operation);
    // Just the first letter decides: "d" and "display" both show the number, while other words are
    // written to the attribute as typed.
    if (operation[0] == 'd')
        show_number(dir, n);
    else
        write_unchecked(dir, n.attr, operation);
}

void pm_operations(Answer answer)
{
    std::printf("select operation:\n"
                "\tdisplay actual suspend state (d)\n"
                "\tsuspend device (s)\n"
                "\tresume device (r)\n"
                "\tshow system wake-up resume (w)\n");
    prompt();
    char operation[128];
    if (answer == Answer::key)
        operation[0] = read_key();
    else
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
        invalid_operation();
        break;
    }
}

void show_pm_state()
{
    read_attr(kPmDir, "state");
    std::printf("actual PM state:          %s\n", buffer);
}

void show_wakeup_resume()
{
    unsigned int value = read_uint(kPmDir, "no_system_wakeup", "Reading system wake-up resume not returned a number: ");
    std::printf("resume at system wake-up: %s (%u)\n", wakeup_resume(value), value);
}

int wait_dio_event(int sckt, int family_id, void *)
{
    unsigned int id = 0;
    unsigned char event = 0;
    unsigned int state = 0;
    // The 3 counts the pointer and size pairs that follow, so it has to change along with them.
    int rc = event_if_waitevent(sckt, family_id, kDioEventCommand, kEventWaitUs, 3, &id, sizeof id, &event,
                                sizeof event, &state, sizeof state);
    // A result of 1 means that the three variables were filled. Other results print nothing here
    // and are passed on; event_handler reports the negative ones.
    if (rc == 1)
        std::printf("EVENT: received event (ID: %d; event: %s (%d); value: %s (%d))\n", static_cast<int>(id),
                    event == 1 ? "change" : "unknown", event, on_off(state), static_cast<int>(state));
    return rc;
}

void start_event_handler(const char *family, event_wait_fn wait_one, void *context)
{
    // Filled before the thread is created, since the thread reads it right away.
    event_args = {family, wait_one, context};
    int error = pthread_create(&event_thread, nullptr, event_handler, &event_args);
    // pthread_create returns its error number and does not set errno, hence the text is looked up
    // from error.
    if (error != 0) {
        std::printf("Creating event handler failed with error %d (%s)\n", error, std::strerror(error));
        std::exit(1);
    }
    event_thread_started = true;
}

}  // namespace module_menu
