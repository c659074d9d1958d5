// The frame that the four module test programs (voltprobe, toneprobe,
// inprobe, outprobe) are built on: the report's banner and device lines,
// checked attribute reads, the single-key menu with its sub-menus, the
// power-management sub-menu, and the generic-netlink event thread with its
// stop flag.
//
// Every end of a program after the event thread has started goes through
// end_program(), which sets the stop flag and joins the thread first.
#pragma once

#include <sys/types.h>

namespace module_menu {

// Where the three devices with power management keep their state.
extern const char kPmDir[];
// How long the event thread waits for one event before it looks at the
// stop flag again, in microseconds.
const unsigned int kEventWaitUs = 100000;

// The device's sysfs entry name; written before the event thread starts,
// read by both threads afterwards.
extern char sysfs_dev_name[128];
// Text of the last attribute read (at most 127 characters).
extern char buffer[128];

// A line of 80 "=", the title, the same line again.
void print_banner(const char *title);
// Start-up of the programs that take a device number: the command line
// must be exactly one number in base 10, else the usage lines (naming the
// `device_kind`) are printed and the program ends with status 1; then the
// banner, sysfs_dev_name formed from `pattern` and the number, and the
// device paths with the power-management path.
void start_numbered_device(int argc, char **argv, const char *title, const char *device_kind, const char *pattern,
                           const char *attr_dir);
// "using device:", "SYSFS device path:" and, unless pm_dir is null,
// "SYSFS PM path:" of sysfs_dev_name.
void print_device_paths(const char *attr_dir, const char *pm_dir);

// Ends the program with `status`; once the event thread runs, it is
// stopped and joined first.
[[noreturn]] void end_program(int status);
// The quit command: "Terminating!", an empty line, status 0.
[[noreturn]] void quit();

// The prompt "> ", flushed.
void prompt();
// One menu key: the first character of a line, white space skipped; the
// rest of that line is discarded. The end of input ends the program as
// quit does.
char read_key();
// One word of at most 127 characters, white space skipped before it; the
// rest of its line (the rest of a longer word, further words) is discarded,
// so that it is never taken for the next answer or for menu keys. The end
// of input ends the program as quit does.
void read_word(char (&word)[128]);
// "invalid operation".
void invalid_operation();

// One turn of the main menu: a pause of 200 ms, the menu lines, the
// prompt, the key read, a newline. Returns the key.
char menu_command();
// The keys that every menu shares, for a key that the program's own menu
// does not take: v shows the driver version, q quits, anything else is an
// invalid operation.
void common_command(char command, const char *version_file);

// Reads dir/sysfs_dev_name/attr as text into buffer; a failed read ends the
// program with status 1 (the sysfs function has printed why).
void read_attr(const char *dir, const char *attr);
// Reads a numeric attribute (base 10); text that is no number prints
// `not_a_number` with the text and ends the program with status 1.
unsigned int read_uint(const char *dir, const char *attr, const char *not_a_number);
int read_int(const char *dir, const char *attr, const char *not_a_number);
// Reads the driver version file and prints "driver version:" with its
// text; a failed read ends the program with status 1.
void show_version(const char *version_file);
// Writes `text` as typed, with its NUL; a refused value shows only the
// sysfs function's line.
void write_unchecked(const char *dir, const char *attr, const char *text);

// "off", "on" or "unknown" of a state attribute.
const char *on_off(unsigned int v);

// An unsigned numeric attribute shown as its label, the number and its
// suffix.
struct NumberAttr {
    const char *attr;
    const char *label;
    const char *suffix;
    const char *not_a_number;
};
void show_number(const char *dir, const NumberAttr &n);

// The sub-menu that shows an attribute (answer d) or writes any other word
// typed to it, unchecked.
void display_or_set(const char *dir, const NumberAttr &n, const char *display_line, const char *set_line);

// How a program reads the answer of the power-management sub-menu.
enum class Answer { word, key };
// The power-management sub-menu of kPmDir: display the state (d), suspend
// (s), resume (r), show the system wake-up resume (w); every step checked.
void pm_operations(Answer answer);
// "actual PM state:" with the PM state's text.
void show_pm_state();
// "resume at system wake-up:" with yes, no or unknown and the number.
void show_wakeup_resume();

// Waits once for an event of the family (event_if_waitevent with
// kEventWaitUs and the program's payloads) and prints its line when one
// came; returns what event_if_waitevent returned.
typedef int (*event_wait_fn)(int sckt, int family_id, void *context);
// The wait of the digital input and output programs: id, event and state,
// printed with the event as "change" or "unknown" and the state as off, on
// or unknown.
int wait_dio_event(int sckt, int family_id, void *context);

// Starts the event thread: it connects to the generic-netlink family,
// prints the connection, then waits with `wait_one` until the stop flag is
// set. `context` is handed to every `wait_one`. When the thread cannot be
// started, prints why and ends the program with status 1.
void start_event_handler(const char *family, event_wait_fn wait_one, void *context);

}  // namespace module_menu
