/*
 * Supplies tests with program paths, preload lists, board files and text checks, and derives the
 * unlock codes of the hidden partitions. Each partition's code is the CRC of its id continued from
 * its start value, and partition_line writes those same two values into a settings line, so both
 * sides rest on the one table in hidden_partitions.
 */
#include "devtest.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace devtest {

std::string program(const std::string &name) { return std::string(HWTEST_BIN_DIR) + "/" + name; }

simboard::RunOptions own_pid_namespace()
{
    simboard::RunOptions o;
    o.pidns = true;
    return o;
}

std::string preload_list()
{
    std::string asan = SIMBOARD_ASAN_RUNTIME_LIB;
    // AddressSanitizer insists on coming first among the loaded libraries, so its runtime leads
    // the space-separated list.
    return asan.empty() ? std::string(SIMBOARD_PRELOAD_LIB) : asan + " " + SIMBOARD_PRELOAD_LIB;
}

std::string preload_list_with(const std::string &library)
{
    std::string asan = SIMBOARD_ASAN_RUNTIME_LIB;
    return asan.empty() ? library : asan + " " + library;
}

void write_board_file(const simboard::Board &b, const std::string &name, const std::string &content)
{
    std::ofstream(b.dir() + "/" + name, std::ios::binary | std::ios::trunc) << content;
}

std::string read_board_file(const simboard::Board &b, const std::string &name)
{
    // A file that can't be opened reads as an empty string, the same as an empty file.
    std::ifstream in(b.dir() + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The inversions cancel between calls, so feeding one result in as the next start equals a single
// pass over the joined bytes; empty input returns start unchanged.
uint32_t crc32_from(uint32_t start, const std::string &bytes)
{
    // Table-driven, reflected polynomial 0xEDB88320, inverted in and out.
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = start ^ 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

const std::vector<HiddenPartition> &hidden_partitions()
{
    static const std::vector<HiddenPartition> parts = {
        {"/dev/eeprom1", "/sys/bus/i2c/devices/0-0050/sys", EEPROM_SYS_ID, EEPROM_SYS_START},
        {"/dev/eeprom2", "/sys/bus/i2c/devices/0-0050/app", EEPROM_APP_ID, EEPROM_APP_START},
    };
    return parts;
}

uint32_t unlock_code(const HiddenPartition &p) { return crc32_from(p.start, p.id); }

std::string hex_code(uint32_t code)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%08x", code);
    return s;
}

std::string partition_line(const HiddenPartition &p, const std::string &options)
{
    char start[16];
    std::snprintf(start, sizeof start, "0x%08X", p.start);
    std::string line = "partition " + p.device + " " + p.attribute + " " + p.id + " " + start;
    if (!options.empty())
        line += " " + options;
    return line + "\n";
}

std::string repeat(const std::string &text, size_t n)
{
    std::string r;
    for (size_t i = 0; i < n; ++i)
        r += text;
    return r;
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    // Matches don't overlap: "aa" occurs once in "aaa". The search advances by the length of what,
    // which must therefore not be empty.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

bool in_order(const std::string &text, const std::vector<std::string> &parts)
{
    size_t at = 0;
    for (const auto &p : parts) {
        at = text.find(p, at);
        if (at == std::string::npos)
            return false;
        // Continuing past the match makes a repeated part need its own occurrence: {"a", "a"}
        // fails on "a".
        at += p.size();
    }
    return true;
}

}  // namespace devtest
