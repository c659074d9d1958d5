// romholdprobe: unlocks the EEPROM's first hidden partition, opens it and
// holds it open until a signal ends the program, so that what the driver
// does when a holder is killed can be observed.
#include "eeprom_unlock.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The partition held: the first.
const eeprom_unlock::eeprom_part_t &held = eeprom_unlock::part[0];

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
    if (!eeprom_unlock::write_code(attr, held)) {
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
