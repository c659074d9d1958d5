// romvaultprobe: checks the unlock protocol of the EEPROM's two hidden
// partitions: each is absent until its sysfs attribute is written the
// partition's unlock code, can then be opened once at a time, and is gone
// again when it is closed.
#include "eeprom_unlock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

using eeprom_unlock::eeprom_part_t;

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
    if (!eeprom_unlock::write_code(attr, p_Part)) {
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
    for (const eeprom_part_t &p : eeprom_unlock::part)
        check_partition(p);
    return 0;
}
