// Stand-in for mtd-utils' flash_erase on the simulated board:
//   flash_erase [-q] <device> <start offset> <block count>
// erases (fills with 0xFF) <block count> erase blocks of the partition's
// file from <start offset>; a count of 0 erases up to the partition's end.
// Like the real tool, which takes the partition's geometry from the device,
// it refuses no partition size: a last erase block cut short by the
// partition's end is erased as far as it goes.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "mtd_standin.h"

namespace {

int usage()
{
    std::fprintf(stderr, "Usage: flash_erase [options] MTD_device start_offset block_count\n"
                         "  -q, --quiet    do not display progress messages\n");
    return 1;
}

int fail(const std::string &what)
{
    std::fprintf(stderr, "flash_erase: error!: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    mtd::log_command(argc, argv);
    bool quiet = false;
    std::vector<const char *> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-q") == 0 || std::strcmp(argv[i], "--quiet") == 0)
            quiet = true;
        else if (argv[i][0] == '-' && argv[i][1] != '\0')
            return usage();
        else
            args.push_back(argv[i]);
    }
    if (args.size() != 3)
        return usage();

    std::string error;
    const std::string device = args[0];
    mtd::Settings settings;
    mtd::Partition part;
    if (!mtd::read_board(device, &settings, &part, &error))
        return fail(error);
    uint64_t start = 0, count = 0;
    if (!mtd::parse_number(args[1], &start))
        return fail(std::string("bad start offset: ") + args[1]);
    if (!mtd::parse_number(args[2], &count))
        return fail(std::string("bad block count: ") + args[2]);
    if (start % part.erase_size != 0)
        return fail(device + ": start offset is not a multiple of the erase block size");
    if (start >= part.size)
        return fail(device + ": start offset is beyond the end of the device");
    const uint64_t bytes_left = part.size - start;
    const uint64_t blocks_left = bytes_left / part.erase_size + (bytes_left % part.erase_size != 0 ? 1 : 0);
    if (count == 0)
        count = blocks_left;
    if (count > blocks_left)
        return fail(device + ": block count goes beyond the end of the device");

    int fd = mtd::open_partition(part, &error);
    if (fd < 0)
        return fail(error);
    for (uint64_t b = 0; b < count; ++b) {
        const uint64_t at = start + b * part.erase_size;
        if (settings.erase.set && b == settings.erase.after) {
            close(fd);
            mtd::log("mtd: %s erase fails at 0x%llx with error %d", part.name.c_str(),
                     static_cast<unsigned long long>(at), settings.erase.error);
            return fail(device + ": MTD Erase failure: " + std::strerror(settings.erase.error));
        }
        if (!mtd::write_erased(fd, at, std::min(part.erase_size, part.size - at))) {
            int e = errno;
            close(fd);
            return fail(device + ": " + std::strerror(e));
        }
    }
    close(fd);
    mtd::log("mtd: %s erased %llu blocks from 0x%llx", part.name.c_str(), static_cast<unsigned long long>(count),
             static_cast<unsigned long long>(start));
    if (!quiet)
        std::printf("Erasing %llu Kibyte @ %llx -- 100 %% complete\n",
                    static_cast<unsigned long long>(part.erase_size / 1024),
                    static_cast<unsigned long long>(start + (count - 1) * part.erase_size));
    return 0;
}
