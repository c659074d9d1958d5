// romholdprobe: unlocks the EEPROM's first hidden partition, opens it and
// holds it open until a signal ends the program, so that what the driver
// does when a holder is killed can be observed.
//
// The identifier texts and start values of the unlock codes are the EEPROM
// driver's; they come from the build (EEPROM_SYS_ID, EEPROM_SYS_START,
// EEPROM_APP_ID, EEPROM_APP_START).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#if !defined(EEPROM_SYS_ID) || !defined(EEPROM_SYS_START) || !defined(EEPROM_APP_ID) || !defined(EEPROM_APP_START)
#error "the hidden partitions' identifiers and start values come from the build"
#endif

namespace {

const size_t kIdLength = 6;
static_assert(sizeof(EEPROM_SYS_ID) == kIdLength + 1, "identifier texts have 6 characters");
static_assert(sizeof(EEPROM_APP_ID) == kIdLength + 1, "identifier texts have 6 characters");

// One hidden partition.
struct eeprom_part_t {
    const char *dev_name;   // its device file
    const char *dev_id;     // its identifier text (6 characters)
    const char *attr_name;  // the 4 bytes of its 32-bit CRC start value
    const char *attr_path;  // its sysfs unlock attribute
};

const uint32_t sys_start = EEPROM_SYS_START;
const uint32_t app_start = EEPROM_APP_START;

const eeprom_part_t part[] = {
    {"/dev/eeprom1", EEPROM_SYS_ID, reinterpret_cast<const char *>(&sys_start), "/sys/bus/i2c/devices/0-0050/sys"},
    {"/dev/eeprom2", EEPROM_APP_ID, reinterpret_cast<const char *>(&app_start), "/sys/bus/i2c/devices/0-0050/app"},
};

// The partition held: the first.
const eeprom_part_t &held = part[0];

uint32_t unlock_code(const eeprom_part_t &p_Part)
{
    uint32_t start;
    memcpy(&start, p_Part.attr_name, sizeof start);
    return static_cast<uint32_t>(crc32(start, reinterpret_cast<const Bytef *>(p_Part.dev_id), kIdLength));
}

[[noreturn]] void fail(const char *p_Text)
{
    puts(p_Text);
    exit(1);
}

}  // namespace

int main()
{
    FILE *attr = fopen(held.attr_path, "w");
    if (attr == nullptr)
        fail("Cannot open SYSFS attribute.");
    uint32_t code = unlock_code(held);
    const unsigned char bytes[4] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8),
                                    static_cast<unsigned char>(code >> 16), static_cast<unsigned char>(code >> 24)};
    if (fwrite(bytes, 1, sizeof bytes, attr) != sizeof bytes || fflush(attr) != 0) {
        fclose(attr);
        fail("Cannot unlock hidden partition.");
    }
    if (fclose(attr) != 0)
        fail("Cannot unlock hidden partition.");

    sleep(1);

    int fd = open(held.dev_name, O_RDWR);
    if (fd < 0)
        fail("Cannot open device file.");

    puts("Device file opened and application is running in infinite loop.");
    puts("Send signal to terminate application without closing the device file.");
    fflush(stdout);
    // The descriptor is never closed: only a signal ends the program.
    for (;;)
        pause();
}
