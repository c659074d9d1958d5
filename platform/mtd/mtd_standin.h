// Shared parts of the flash utility stand-ins (flash_erase, nandwrite).
//
// A partition of the board is the file <board>/mtd/mtdN, of the size the
// board's /proc/mtd (<board>/root/proc/mtd) gives; a missing file is made
// erased (every byte 0xFF). <board>/mtd.conf may set the NAND page size
// and make a tool fail. The stand-ins run without the stand-in library, so
// they read the board's files directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mtd {

struct Partition {
    std::string name;  // "mtd3"
    uint64_t size = 0;
    uint64_t erase_size = 0;
};

// A failure asked for in mtd.conf: the tool does `after` units of its work
// (erase blocks, pages), then fails with `error`.
struct Failure {
    bool set = false;
    uint64_t after = 0;
    int error = 5;  // EIO
};

struct Settings {
    uint64_t page_size = 2048;
    Failure erase;
    Failure write;
};

// Appends one line to the board's log; nothing off the board.
void log(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Logs the command line as "cmd: NAME ARGS...".
void log_command(int argc, char **argv);

// Reads <board>/mtd.conf; false (with a reason) when it is malformed.
bool read_settings(Settings *settings, std::string *error);

// The partition a device path of the form "/dev/mtdN" names in the board's
// /proc/mtd; false (with a reason) when there is none.
bool find_partition(const std::string &device, Partition *partition, std::string *error);

// What both tools do once their command line is read: the board's
// settings and the partition that `device` names; false (with a reason)
// when either cannot be had.
bool read_board(const std::string &device, Settings *settings, Partition *partition, std::string *error);

// Opens the partition's file for reading and writing; -1 (with a reason)
// when it cannot be opened or has another size than the partition.
int open_partition(const Partition &partition, std::string *error);

// Erases [from, from + n) of a partition's file: every byte 0xFF.
bool write_erased(int fd, uint64_t from, uint64_t n);

// A number as the tools take it: decimal, 0x hexadecimal or 0 octal, the
// whole word.
bool parse_number(const char *text, uint64_t *value);

}  // namespace mtd
