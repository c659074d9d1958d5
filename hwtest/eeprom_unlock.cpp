#include "eeprom_unlock.h"

#include <cstring>
#include <zlib.h>

#if !defined(EEPROM_SYS_ID) || !defined(EEPROM_SYS_START) || !defined(EEPROM_APP_ID) || !defined(EEPROM_APP_START)
#error "the hidden partitions' identifiers and start values come from the build"
#endif

namespace eeprom_unlock {

namespace {

const size_t kIdLength = 6;
static_assert(sizeof(EEPROM_SYS_ID) == kIdLength + 1, "identifier texts have 6 characters");
static_assert(sizeof(EEPROM_APP_ID) == kIdLength + 1, "identifier texts have 6 characters");

const uint32_t sys_start = EEPROM_SYS_START;
const uint32_t app_start = EEPROM_APP_START;

}  // namespace

const eeprom_part_t part[2] = {
    {"/dev/eeprom1", EEPROM_SYS_ID, reinterpret_cast<const char *>(&sys_start), "/sys/bus/i2c/devices/0-0050/sys"},
    {"/dev/eeprom2", EEPROM_APP_ID, reinterpret_cast<const char *>(&app_start), "/sys/bus/i2c/devices/0-0050/app"},
};

uint32_t unlock_code(const eeprom_part_t &p_Part)
{
    uint32_t start;
    memcpy(&start, p_Part.attr_name, sizeof start);
    return static_cast<uint32_t>(crc32(start, reinterpret_cast<const Bytef *>(p_Part.dev_id), kIdLength));
}

bool write_code(FILE *p_Attr, const eeprom_part_t &p_Part)
{
    const uint32_t code = unlock_code(p_Part);
    const unsigned char bytes[4] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8),
                                    static_cast<unsigned char>(code >> 16), static_cast<unsigned char>(code >> 24)};
    return fwrite(bytes, 1, sizeof bytes, p_Attr) == sizeof bytes && fflush(p_Attr) == 0;
}

}  // namespace eeprom_unlock
