// logoburn's reading of "/proc/mtd": the table's bytes handed to
// read_mtd_partition, the step get_mtd_partition takes after opening it.
//
// Invariants: a partition is found only when a line names "nand.bootlogo"
// in double quotes, and then its device is "mtd" and digits, terminated
// within its field (it goes into a device path given to the flash tools),
// and its size is not 0; its page, where /proc/mtd gives one (the erase
// block of a partition of whole erase blocks), divides the size; when none
// is found, or its size is none or 0, the result is -1 and the size and the
// page stay 0.
#include "logoburn.h"

#include "fuzz_check.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;  // fmemopen takes no empty buffer
    std::string text(reinterpret_cast<const char *>(data), size);
    FILE *table = fmemopen(&text[0], text.size(), "r");
    FUZZ_CHECK(table != nullptr);

    app_data_t app;
    std::memset(app.mtd_part, 'x', sizeof app.mtd_part);
    app.mtd_size = 12345;
    app.mtd_page = 678;
    const int result = read_mtd_partition(table, &app);
    std::fclose(table);

    FUZZ_CHECK(result == 0 || result == -1);
    FUZZ_CHECK(std::memchr(app.mtd_part, '\0', sizeof app.mtd_part) != nullptr);
    if (result == -1) {
        FUZZ_CHECK(app.mtd_size == 0);
        FUZZ_CHECK(app.mtd_page == 0);
        return 0;
    }
    FUZZ_CHECK(text.find("\"nand.bootlogo\"") != std::string::npos);
    FUZZ_CHECK(app.mtd_size != 0);
    FUZZ_CHECK(app.mtd_page == 0 || app.mtd_size % app.mtd_page == 0);
    const size_t len = std::strlen(app.mtd_part);
    FUZZ_CHECK(len > 3 && std::strncmp(app.mtd_part, "mtd", 3) == 0);
    for (size_t i = 3; i < len; ++i)
        FUZZ_CHECK(app.mtd_part[i] >= '0' && app.mtd_part[i] <= '9');
    return 0;
}
