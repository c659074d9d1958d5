// Driving the EEPROM programs, camctlprobe, clockprobe and schedprobe on the
// simulated board: where the programs are, the stand-ins' settings files,
// and the EEPROM's unlock codes computed here, apart from the programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board.h"

namespace devtest {

// A test program of the build, by name ("romsweep").
std::string program(const std::string &name);

// For programs a test leaves running: a pid namespace of their own, so that
// ending the board's first process ends them all, whatever the test did.
simboard::RunOptions own_pid_namespace();

// LD_PRELOAD for a program that a command on the board starts (the
// stand-in library, after the sanitizer runtime in that build).
std::string preload_list();
// The same with another library of ours added at the end.
std::string preload_list_with(const std::string &library);

// Files of the board directory beside root/ (eeprom.conf, cco.conf, ...).
void write_board_file(const simboard::Board &b, const std::string &name, const std::string &content);
std::string read_board_file(const simboard::Board &b, const std::string &name);

// CRC-32 as zlib computes it, continued from a start value.
uint32_t crc32_from(uint32_t start, const std::string &bytes);

// The hidden partitions as the build sets them up.
struct HiddenPartition {
    std::string device;     // "/dev/eeprom1"
    std::string attribute;  // its sysfs unlock attribute
    std::string id;         // identifier text
    uint32_t start;         // CRC start value
};
const std::vector<HiddenPartition> &hidden_partitions();
uint32_t unlock_code(const HiddenPartition &p);
// "0x1234abcd", as the stand-in logs a code.
std::string hex_code(uint32_t code);

// An eeprom.conf line for a partition, with the options given
// ("unlocked", "shared", "keep", ...).
std::string partition_line(const HiddenPartition &p, const std::string &options = "");

std::string repeat(const std::string &text, size_t n);
size_t count(const std::string &text, const std::string &what);
// Whether the texts occur in this order.
bool in_order(const std::string &text, const std::vector<std::string> &parts);

}  // namespace devtest
