// romvaultprobe: checks the unlock protocol of the EEPROM's two hidden
// partitions: each is absent until its sysfs attribute is written the
// partition's unlock code, can then be opened once at a time, and is gone
// again when it is closed.
//
// The identifier texts and start values of the unlock codes are the EEPROM
// driver's; they come from the build (EEPROM_SYS_ID, EEPROM_SYS_START,
// EEPROM_APP_ID, EEPROM_APP_START).
#include <cerrno>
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

// crc32 of the identifier text, started from the partition's start value.
uint32_t unlock_code(const eeprom_part_t &p_Part)
{
    uint32_t start;
    memcpy(&start, p_Part.attr_name, sizeof start);
    return static_cast<uint32_t>(crc32(start, reinterpret_cast<const Bytef *>(p_Part.dev_id), kIdLength));
}

// Each step's text stays on screen while the step runs.
void shown() { fflush(stdout); }

void ok() { puts("ok"); }

[[noreturn]] void fail(const char *p_Text)
{
    puts(p_Text);
    exit(1);
}

// Whether the device file is there; only "no such file" means absent.
bool device_exists(const char *p_Dev)
{
    int fd = open(p_Dev, O_RDWR);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    return errno != ENOENT;
}

// Writes the unlock code as 4 bytes, least significant first.
bool write_code(FILE *p_Attr, uint32_t p_Code)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(p_Code), static_cast<unsigned char>(p_Code >> 8),
                                    static_cast<unsigned char>(p_Code >> 16),
                                    static_cast<unsigned char>(p_Code >> 24)};
    return fwrite(bytes, 1, sizeof bytes, p_Attr) == sizeof bytes && fflush(p_Attr) == 0;
}

void check_partition(const eeprom_part_t &p_Part)
{
    printf("check, if %s not exists ... ", p_Part.dev_name);
    shown();
    if (device_exists(p_Part.dev_name))
        fail("failed (device file exists).");
    ok();

    printf("unlock device file over SYSFS attribute %s ... ", p_Part.attr_path);
    shown();
    FILE *attr = fopen(p_Part.attr_path, "w");
    if (attr == nullptr)
        fail("failed (cannot open attribute).");
    if (!write_code(attr, unlock_code(p_Part))) {
        fclose(attr);
        fail("failed (writing data)");
    }
    if (fclose(attr) != 0)
        fail("failed (writing data)");
    ok();

    sleep(1);

    printf("try to open %s ... ", p_Part.dev_name);
    shown();
    int fd = open(p_Part.dev_name, O_RDWR);
    if (fd < 0)
        fail("failed (cannot open device file).");
    ok();

    fputs("check, if second instance is declined ... ", stdout);
    shown();
    int second = open(p_Part.dev_name, O_RDWR);
    if (second >= 0) {
        close(second);
        close(fd);
        fail("failed (device file access was not declined).");
    }
    ok();

    printf("closing %s and check, if device file is deleted ... ", p_Part.dev_name);
    shown();
    close(fd);
    sleep(1);
    if (device_exists(p_Part.dev_name))
        fail("failed (device file still exists).");
    ok();
}

}  // namespace

int main()
{
    for (const eeprom_part_t &p : part)
        check_partition(p);
    return 0;
}
