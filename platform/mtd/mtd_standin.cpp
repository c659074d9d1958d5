/*
 * Gives the flash tools their view of the simulated board, found below the directory that
 * SIMBOARD_DIR names: settings, partition table, partition files and log. read_board takes the
 * settings first and then looks the device up in the board's /proc/mtd; the Partition it fills is
 * what open_partition needs to open, and on first use fill, the file with the partition's bytes.
 * Functions that take an error string leave the reason there and return false or -1. Nothing is
 * remembered between calls, so the environment and the files are read anew.
 */
#include "mtd_standin.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace mtd {

namespace {

std::string board_dir()
{
    const char *d = std::getenv("SIMBOARD_DIR");
    return d ? d : "";
}

// Cuts the line at the first '#', even inside a word. A blank or pure comment line gives an empty
// list, which read_settings skips.
std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> out;
    std::istringstream in(line.substr(0, line.find('#')));
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// Names are tried first, then a number from 1 to 4095. "5" gives 5, while "0", "4096" and unknown
// words give -1, which the caller's "> 0" test turns into a malformed line.
int error_number(const std::string &name)
{
    static const struct {
        const char *name;
        int value;
    } known[] = {{"EIO", EIO}, {"EROFS", EROFS}, {"ENOSPC", ENOSPC}, {"EBADMSG", EBADMSG},
                 {"EPERM", EPERM}, {"EBUSY", EBUSY}, {"ENODEV", ENODEV}};
    for (const auto &k : known) {
        if (name == k.name)
            return k.value;
    }
    uint64_t n = 0;
    return parse_number(name.c_str(), &n) && n > 0 && n < 4096 ? static_cast<int>(n) : -1;
}

}  // namespace

bool write_erased(int fd, uint64_t from, uint64_t n)
{
    std::vector<unsigned char> ff(65536, 0xFF);
    while (n > 0) {
        // A short write only moves the position on, and the loop writes the rest. 70000 bytes go
        // out as 65536 and then 4464.
        size_t k = n < ff.size() ? static_cast<size_t>(n) : ff.size();
        ssize_t w = pwrite(fd, ff.data(), k, static_cast<off_t>(from));
        if (w <= 0)
            return false;
        from += static_cast<uint64_t>(w);
        n -= static_cast<uint64_t>(w);
    }
    return true;
}

void log(const char *format, ...)
{
    std::string dir = board_dir();
    if (dir.empty())
        return;
    char line[1024];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(line, sizeof line - 1, format, ap);
    va_end(ap);
    size_t len = n < 0 ? 0 : static_cast<size_t>(n);
    // vsnprintf returns the length the uncut text would have had. At most 1022 characters were
    // stored, so the length is capped there, which leaves index 1022 for the newline.
    if (len > sizeof line - 2)
        len = sizeof line - 2;
    line[len++] = '\n';
    int fd = open((dir + "/board.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        // One write on an O_APPEND file: lines of several processes never mix.
        (void)!write(fd, line, len);
        close(fd);
    }
}

void log_command(int argc, char **argv)
{
    const char *name = std::strrchr(argv[0], '/');
    std::string line = std::string("cmd: ") + (name ? name + 1 : argv[0]);
    for (int i = 1; i < argc; ++i)
        line += std::string(" ") + argv[i];
    log("%s", line.c_str());
}

bool parse_number(const char *text, uint64_t *value)
{
    // strtoull would take a sign and wrap "-1" round to the largest value, so signs are refused
    // first.
    if (text == nullptr || *text == '\0' || *text == '-' || *text == '+')
        return false;
    char *end = nullptr;
    // strtoull sets errno on overflow but does not clear it, so an old value would look like a
    // failure.
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0')
        return false;
    *value = v;
    return true;
}

bool read_settings(Settings *settings, std::string *error)
{
    *settings = Settings();
    std::string dir = board_dir();
    if (dir.empty())
        return true;
    std::ifstream in(dir + "/mtd.conf");
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        auto w = words(text);
        if (w.empty())
            continue;
        bool ok = false;
        if (w[0] == "page_size" && w.size() == 2) {
            ok = parse_number(w[1].c_str(), &settings->page_size) && settings->page_size > 0;
        } else if (w[0] == "fail" && w.size() >= 2 && (w[1] == "flash_erase" || w[1] == "nandwrite")) {
            Failure &f = w[1] == "flash_erase" ? settings->erase : settings->write;
            // "fail nandwrite" alone is complete: it fails at once with EIO. Further words may
            // come in either order, as in "fail nandwrite ENOSPC after=3".
            f.set = ok = true;
            for (size_t i = 2; i < w.size() && ok; ++i) {
                if (w[i].compare(0, 6, "after=") == 0)
                    ok = parse_number(w[i].c_str() + 6, &f.after);
                else
                    ok = (f.error = error_number(w[i])) > 0;
            }
        }
        if (!ok) {
            *error = "mtd.conf line " + std::to_string(number) + " is not understood: " + text;
            return false;
        }
    }
    return true;
}

bool find_partition(const std::string &device, Partition *partition, std::string *error)
{
    const std::string prefix = "/dev/mtd";
    // The length test is needed because a bare "/dev/mtd" has no character after the prefix that
    // could fail the digit test. "/dev/mtdblock3" fails on its letters.
    bool digits = device.size() > prefix.size() && device.compare(0, prefix.size(), prefix) == 0 &&
                  device.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
    if (!digits) {
        *error = device + ": not an MTD device";
        return false;
    }
    const std::string name = device.substr(5);
    std::string dir = board_dir();
    if (dir.empty()) {
        *error = "not on a simulated board (SIMBOARD_DIR is not set)";
        return false;
    }
    std::ifstream table(dir + "/root/proc/mtd");
    if (!table) {
        *error = "/proc/mtd: No such file or directory";
        return false;
    }
    std::string line;
    while (std::getline(table, line)) {
        char dev[32];
        unsigned long long size = 0, erase = 0;
        // Sizes are hexadecimal without 0x: "mtd3: 00100000 00020000" is 1 MiB in blocks of 128
        // KiB. The heading line yields fewer than three fields and is skipped.
        if (std::sscanf(line.c_str(), "%31s %llx %llx", dev, &size, &erase) != 3)
            continue;
        if (name + ":" != dev)
            continue;
        // The tools take the partition as the device gives it, whatever its
        // size: one that is no whole number of erase blocks ends in a short
        // block.
        if (erase == 0) {
            *error = device + ": the board's /proc/mtd gives no erase block size";
            return false;
        }
        partition->name = name;
        partition->size = size;
        partition->erase_size = erase;
        return true;
    }
    *error = device + ": No such file or directory";
    return false;
}

int open_partition(const Partition &partition, std::string *error)
{
    std::string folder = board_dir() + "/mtd";
    // The result is ignored because the folder usually exists already; a real failure shows up in
    // the open below.
    mkdir(folder.c_str(), 0755);
    std::string file = folder + "/" + partition.name;
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = file + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = file + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    // An empty file counts as new and is filled; other files must have exactly the partition's
    // size.
    if (st.st_size == 0 && partition.size != 0) {
        // A fresh partition is erased.
        if (!write_erased(fd, 0, partition.size)) {
            *error = file + ": " + std::strerror(errno);
            close(fd);
            return -1;
        }
    } else if (static_cast<uint64_t>(st.st_size) != partition.size) {
        *error = file + " holds " + std::to_string(st.st_size) + " bytes, the partition " +
                 std::to_string(partition.size);
        close(fd);
        return -1;
    }
    return fd;
}

bool read_board(const std::string &device, Settings *settings, Partition *partition, std::string *error)
{
    // The partition is not looked up when the settings are malformed.
    return read_settings(settings, error) && find_partition(device, partition, error);
}

}  // namespace mtd
