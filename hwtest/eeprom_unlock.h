// The EEPROM's two hidden partitions and their unlock protocol, shared by
// romvaultprobe and romholdprobe: a partition's device file appears once its
// sysfs attribute is written the partition's unlock code, the crc32 of its
// 6-character identifier text started from its start value, as 4 bytes,
// least significant first.
//
// The identifier texts and start values are the EEPROM driver's; they come
// from the build (EEPROM_SYS_ID, EEPROM_SYS_START, EEPROM_APP_ID,
// EEPROM_APP_START).
#pragma once

#include <cstdint>
#include <cstdio>

namespace eeprom_unlock {

// One hidden partition.
struct eeprom_part_t {
    const char *dev_name;   // its device file
    const char *dev_id;     // its identifier text (6 characters)
    const char *attr_name;  // the 4 bytes of its 32-bit CRC start value
    const char *attr_path;  // its sysfs unlock attribute
};

// /dev/eeprom1, then /dev/eeprom2.
extern const eeprom_part_t part[2];

// crc32 of the identifier text, started from the partition's start value.
uint32_t unlock_code(const eeprom_part_t &p_Part);

// Writes the partition's unlock code to the open attribute and flushes it;
// false when a byte could not be written.
bool write_code(FILE *p_Attr, const eeprom_part_t &p_Part);

}  // namespace eeprom_unlock
