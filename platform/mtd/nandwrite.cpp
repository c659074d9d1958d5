// Stand-in for mtd-utils' nandwrite on the simulated board:
//   nandwrite [-p] [-q] MTD_DEVICE INPUTFILE
// programs the input file page by page from the start of the partition's
// file. As on NAND, programming only clears bits: a page that was not
// erased before ends up holding the AND of old and new contents.
#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "mtd_standin.h"

namespace {

int usage()
{
    std::fprintf(stderr, "Usage: nandwrite [OPTION] MTD_DEVICE [INPUTFILE|-]\n"
                         "  -p, --pad      pad the input to the NAND page size\n"
                         "  -q, --quiet    do not display progress messages\n");
    return 1;
}

// Returns the exit status, so that main can report and leave in one statement.
int fail(const std::string &what)
{
    std::fprintf(stderr, "nandwrite: error!: %s\n", what.c_str());
    return 1;
}

// Appends until read reports the end of the file. On an error the bytes read so far stay in *data;
// main gives up then.
bool read_all(int fd, std::vector<unsigned char> *data)
{
    unsigned char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        data->insert(data->end(), buf, buf + n);
    }
}

}  // namespace

// The whole input is read and its size checked before the partition's file is opened, so an input
// that does not fit leaves the flash contents as they were.
int main(int argc, char **argv)
{
    mtd::log_command(argc, argv);
    bool pad = false, quiet = false;
    std::vector<const char *> args;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--pad") == 0) {
            pad = true;
        } else if (std::strcmp(a, "--quiet") == 0) {
            quiet = true;
        } else if (a[0] == '-' && a[1] != '\0') {
            // Short options may be joined, as in "-pq". An unknown long option ends up here too
            // and is refused at its second '-'.
            for (const char *c = a + 1; *c != '\0'; ++c) {
                if (*c == 'p')
                    pad = true;
                else if (*c == 'q')
                    quiet = true;
                else
                    return usage();
            }
        } else {
            args.push_back(a);
        }
    }
    // A lone "-" was collected as an argument above; standard input is refused here, and both
    // names are required.
    if (args.size() != 2 || std::strcmp(args[1], "-") == 0)
        return usage();

    std::string error;
    const std::string device = args[0];
    mtd::Settings settings;
    mtd::Partition part;
    if (!mtd::read_board(device, &settings, &part, &error))
        return fail(error);

    int in = open(args[1], O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(std::string(args[1]) + ": " + std::strerror(errno));
    struct stat st;
    // Only a regular file has a size that can be compared before reading.
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > part.size) {
        close(in);
        return fail("Input file does not fit into device");
    }
    std::vector<unsigned char> data;
    bool read_ok = read_all(in, &data);
    close(in);
    if (!read_ok)
        return fail(std::string(args[1]) + ": read error");

    const uint64_t page = settings.page_size;
    if (!pad && data.size() % page != 0)
        return fail("Input file is not page-aligned. Use the padding option.");
    // Rounds up to whole pages: 5000 bytes at 2048 a page make 3 pages. An empty input makes none,
    // and the loop below does nothing.
    const uint64_t pages = (data.size() + page - 1) / page;
    // Padding can push an input past the end that fitted before: 5000 bytes fit a partition of
    // 5120, but 3 pages need 6144.
    if (pages * page > part.size)
        return fail("Input file does not fit into device");

    int fd = mtd::open_partition(part, &error);
    if (fd < 0)
        return fail(error);
    std::vector<unsigned char> old(page), now(page);
    for (uint64_t i = 0; i < pages; ++i) {
        const uint64_t at = i * page;
        // Checked before page i is touched, so after=2 leaves pages 0 and 1 programmed. If the
        // input has no more pages than `after`, the run succeeds.
        if (settings.write.set && i == settings.write.after) {
            close(fd);
            mtd::log("mtd: %s write fails at 0x%llx with error %d", part.name.c_str(),
                     static_cast<unsigned long long>(at), settings.write.error);
            return fail(device + ": MTD write failure: " + std::strerror(settings.write.error));
        }
        if (!quiet && at % part.erase_size == 0)
            std::printf("Writing data to block %llu at offset 0x%llx\n",
                        static_cast<unsigned long long>(at / part.erase_size),
                        static_cast<unsigned long long>(at));
        // The 0xFF filling is the padding of a short last page. ANDed with the old bytes it
        // changes nothing, so the flash behind the data keeps its contents.
        std::fill(now.begin(), now.end(), 0xFF);
        // For 5000 bytes the third page starts at 4096 and takes the remaining 904.
        const uint64_t n = std::min<uint64_t>(page, data.size() - at);
        std::memcpy(now.data(), data.data() + at, n);
        if (pread(fd, old.data(), page, static_cast<off_t>(at)) != static_cast<ssize_t>(page)) {
            close(fd);
            return fail(device + ": read error");
        }
        // An old 0xF0 and a new 0x3C leave 0x30, while an erased 0xFF takes the new byte
        // unchanged.
        for (uint64_t k = 0; k < page; ++k)
            now[k] &= old[k];
        if (pwrite(fd, now.data(), page, static_cast<off_t>(at)) != static_cast<ssize_t>(page)) {
            // Kept because close may change errno before the message is made.
            int e = errno;
            close(fd);
            return fail(device + ": " + std::strerror(e));
        }
    }
    close(fd);
    // The byte count is the input's own length, without the padding that the page count includes.
    mtd::log("mtd: %s written %llu pages (%zu bytes) from 0x0", part.name.c_str(),
             static_cast<unsigned long long>(pages), data.size());
    return 0;
}
