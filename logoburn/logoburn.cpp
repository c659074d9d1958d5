// The steps of logoburn: command line, logo partition, display size, image,
// raw logo file and flashing.
#include "logoburn.h"

#include <QColor>
#include <QFile>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fb.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char kMtdTable[] = "/proc/mtd";
// The page of a partition, in bytes, as the kernel gives it to the flash
// tools: /sys/class/mtd/mtdN/writesize.
const char kMtdClass[] = "/sys/class/mtd/";
const char kFramebuffer[] = "/dev/fb0";
// The partition name as /proc/mtd prints it, in double quotes.
const char kLogoPartition[] = "\"nand.bootlogo\"";
const char kFlashErase[] = "flash_erase";
const char kNandWrite[] = "/usr/bin/nandwrite";
// Red, green and blue of one pixel of the raw logo.
const unsigned kPixelBytes = 3;

// A descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether the close succeeded.
    bool close()
    {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The device word of a /proc/mtd line is "mtdN:". Only that form names a
// partition: the name goes into a device path given to the flash tools.
bool mtd_device_word(const char *word)
{
    if (std::strncmp(word, "mtd", 3) != 0)
        return false;
    const char *p = word + 3;
    if (*p < '0' || *p > '9')
        return false;
    while (*p >= '0' && *p <= '9')
        ++p;
    return p[0] == ':' && p[1] == '\0';
}

// A whole word as an unsigned number of the base; 0 when it is none.
unsigned number_word(const char *word, int base)
{
    if (!std::isxdigit(static_cast<unsigned char>(word[0])))
        return 0;
    char *end = nullptr;
    errno = 0;
    unsigned long n = std::strtoul(word, &end, base);
    if (errno != 0 || *end != '\0' || n > UINT_MAX)
        return 0;
    return static_cast<unsigned>(n);
}

// The page of partition `part` from its sysfs attribute; 0 when the kernel
// gives none.
unsigned sysfs_page(const char *part)
{
    const std::string path = std::string(kMtdClass) + part + "/writesize";
    File f(std::fopen(path.c_str(), "re"));
    if (!f)
        return 0;
    char text[16] = "";
    if (std::fgets(text, sizeof text, f.get()) == nullptr)
        return 0;
    text[std::strcspn(text, "\n")] = '\0';
    return number_word(text, 10);
}

// The raw logo file, written through a buffer; every write is checked.
class RawWriter {
public:
    explicit RawWriter(int fd) : fd_(fd) { buffer_.reserve(kChunk); }

    bool put(unsigned char r, unsigned char g, unsigned char b)
    {
        buffer_.push_back(r);
        buffer_.push_back(g);
        buffer_.push_back(b);
        return buffer_.size() + 3 <= kChunk || flush();
    }

    bool flush()
    {
        const unsigned char *p = buffer_.data();
        size_t left = buffer_.size();
        while (left > 0) {
            ssize_t n = ::write(fd_, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            left -= static_cast<size_t>(n);
        }
        buffer_.clear();
        return true;
    }

private:
    static constexpr size_t kChunk = 3 * 16384;
    int fd_;
    std::vector<unsigned char> buffer_;
};

// Runs a program with its arguments, without a shell, and waits for it.
// True when it ran and ended with status 0.
bool run_tool(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    // What we printed comes before the tool's own lines.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        execvp(argv[0], argv.data());
        dprintf(STDERR_FILENO, "logoburn: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void remove_raw_file(const app_data_t *app)
{
    if (!app->keep)
        unlink(RAW_IMAGE_FILE);
}

// Makes the raw logo file anew and opens it for writing; -1 when it cannot.
//
// Any local user can put something at the path in /tmp before us. A file
// of someone else's, written into, could be changed or grown by its owner
// until nandwrite has read it; so a regular file there, whoever made it, is
// removed (the name only: unlink never follows a link) and the file made
// anew, ours alone, which in the sticky /tmp no other user can change or
// replace. Anything else at the path is refused: a link is never followed,
// and a FIFO would have us wait for ever, for a reader or for room. So is
// whatever appears at the path once it has been cleared (O_EXCL, which
// follows no link and opens nothing that is there).
int create_raw_file()
{
    struct stat st;
    if (lstat(RAW_IMAGE_FILE, &st) == 0) {
        // Gone in between (its owner removed it) is as good as removed.
        if (!S_ISREG(st.st_mode) || (unlink(RAW_IMAGE_FILE) != 0 && errno != ENOENT))
            return -1;
    } else if (errno != ENOENT) {
        return -1;
    }
    return open(RAW_IMAGE_FILE, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// Writes the raw logo file; false when it could not be written whole.
bool write_raw_file(const app_data_t *app)
{
    // nandwrite programs whole pages from the start of the partition, the
    // last one padded: a partition's end that is no whole page cannot be
    // written, and a file that reaches into it is refused only once the
    // partition has been erased. Only whole pages take the logo, and
    // without the page nothing is known to fit.
    if (app->mtd_size >= kPixelBytes && app->mtd_page == 0) {
        std::printf("error: couldn't get the flash page size of bootloader partition\n");
        return false;
    }
    if (app->mtd_size >= kPixelBytes && app->mtd_size < app->mtd_page) {
        std::printf("error: bootloader partition (%u bytes) is smaller than one flash page (%u bytes)\n",
                    app->mtd_size, app->mtd_page);
        return false;
    }
    const unsigned writable = app->mtd_page != 0 ? app->mtd_size - app->mtd_size % app->mtd_page : 0;
    // A partition that holds not even one pixel would be erased for a logo
    // of nothing, and the flash tools, which go by the device, would not
    // refuse it.
    if (writable < kPixelBytes) {
        std::printf("error: bootloader partition is too small for one pixel of the image\n");
        return false;
    }
    Fd fd(create_raw_file());
    if (fd.get() < 0) {
        std::printf("error: couldn't open raw image file\n");
        return false;
    }

    const QImage &image = app->image_data;
    const unsigned width = static_cast<unsigned>(image.width());
    const unsigned height = static_cast<unsigned>(image.height());
    RawWriter out(fd.get());
    unsigned long long count = 0;
    bool written = true, truncated = false;
    for (unsigned y = 0; y < app->fb_height && written && !truncated; ++y) {
        for (unsigned x = 0; x < app->fb_width; ++x) {
            // Whole pixels only, never beyond the partition's whole pages.
            if (count + kPixelBytes > writable) {
                if (writable < app->mtd_size)
                    std::printf("warning: bootloader partition (%u bytes) is no whole number of flash pages "
                                "(%u bytes): only %u bytes can be written\n",
                                app->mtd_size, app->mtd_page, writable);
                std::printf("warning: image is bigger than bootlogo partition ... truncating\n");
                truncated = true;
                break;
            }
            unsigned char r = 0, g = 0, b = 0;
            if (x < width && y < height) {
                const QColor c(image.pixel(static_cast<int>(x), static_cast<int>(y)));
                r = static_cast<unsigned char>(c.red());
                g = static_cast<unsigned char>(c.green());
                b = static_cast<unsigned char>(c.blue());
            }
            if (!out.put(r, g, b)) {
                written = false;
                break;
            }
            count += kPixelBytes;
        }
    }
    written = written && out.flush();
    // A full file system may show only at the close.
    written = fd.close() && written;
    if (!written) {
        std::printf("error: couldn't write raw image file\n");
        // A cut logo is of no use to anyone.
        unlink(RAW_IMAGE_FILE);
        return false;
    }
    return true;
}

}  // namespace

int scan_parameters(int argc, char **argv, app_data_t *app)
{
    app->force = 0;
    app->keep = 0;
    app->image_name = nullptr;
    if (argc < 2)
        return -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-f") == 0) {
            app->force = 1;
        } else if (std::strcmp(argv[i], "-k") == 0) {
            app->keep = 1;
        } else {
            // The image comes last.
            if (i != argc - 1)
                return -1;
            app->image_name = argv[i];
        }
    }
    return app->image_name != nullptr ? 0 : -1;
}

int get_mtd_partition(app_data_t *app)
{
    std::memset(app->mtd_part, 0, sizeof app->mtd_part);
    app->mtd_size = 0;
    app->mtd_page = 0;

    File table(std::fopen(kMtdTable, "re"));
    if (!table) {
        std::printf("error: couldn't open MTD partition table\n");
        return -1;
    }
    if (read_mtd_partition(table.get(), app) != 0)
        return -1;
    // The page as nandwrite takes it, where the kernel gives it.
    if (unsigned page = sysfs_page(app->mtd_part))
        app->mtd_page = page;
    return 0;
}

int read_mtd_partition(FILE *table, app_data_t *app)
{
    std::memset(app->mtd_part, 0, sizeof app->mtd_part);
    app->mtd_size = 0;
    app->mtd_page = 0;

    char *line = nullptr;
    size_t capacity = 0;
    bool found = false;
    while (!found && getline(&line, &capacity, table) >= 0) {
        char device[10] = "", size[10] = "", name[50] = "";
        // The erase size word is taken whole, as long as it is.
        int erase_from = 0, erase_to = 0;
        if (std::sscanf(line, "%9s %9s %n%*s%n %49s", device, size, &erase_from, &erase_to, name) != 3)
            continue;
        if (std::strcmp(name, kLogoPartition) != 0 || !mtd_device_word(device))
            continue;
        // "mtdN:" without the colon.
        std::memcpy(app->mtd_part, device, std::strlen(device) - 1);
        // The size is hexadecimal, as the kernel prints it; a size that is
        // none, or 0, would have the partition erased for nothing written.
        char *end = nullptr;
        unsigned long bytes = std::isxdigit(static_cast<unsigned char>(size[0])) ? std::strtoul(size, &end, 16) : 0;
        if (end == nullptr || *end != '\0' || bytes == 0) {
            std::free(line);
            std::printf("error: bootloader partition has no valid size\n");
            return -1;
        }
        app->mtd_size = bytes > UINT_MAX ? UINT_MAX : static_cast<unsigned>(bytes);
        // A partition of whole erase blocks is whole pages, whatever the
        // page: there the erase block stands for the page.
        const std::string erase(line + erase_from, static_cast<size_t>(erase_to - erase_from));
        const unsigned block = number_word(erase.c_str(), 16);
        app->mtd_page = block != 0 && app->mtd_size % block == 0 ? block : 0;
        found = true;
    }
    std::free(line);
    if (!found) {
        std::printf("error: no bootloader partition was found\n");
        return -1;
    }
    return 0;
}

int get_fb_parameters(app_data_t *app)
{
    Fd fd(open(kFramebuffer, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        std::printf("error: couldn't open framebuffer.\n");
        return -1;
    }
    fb_var_screeninfo var;
    std::memset(&var, 0, sizeof var);
    if (ioctl(fd.get(), FBIOGET_VSCREENINFO, &var) < 0) {
        std::printf("error: couldn't get display dimensions from framebuffer.\n");
        return -1;
    }
    // A display without pixels would give an empty logo.
    if (var.xres == 0 || var.yres == 0) {
        std::printf("error: couldn't get display dimensions from framebuffer.\n");
        return -1;
    }
    app->fb_width = var.xres;
    app->fb_height = var.yres;
    return 0;
}

int load_image(app_data_t *app)
{
    if (!app->image_data.load(QFile::decodeName(app->image_name))) {
        std::printf("error: couldn't load image file %s\n", app->image_name);
        return -1;
    }
    if (static_cast<unsigned>(app->image_data.width()) == app->fb_width &&
        static_cast<unsigned>(app->image_data.height()) == app->fb_height)
        return 0;
    if (app->force) {
        std::printf("warning: image dimension and display dimension does not fit, but still continue due to -f option\n");
        return 0;
    }
    std::printf("error: image dimension and display dimension does not fit\n");
    return -1;
}

int store_image(app_data_t *app)
{
    if (!write_raw_file(app))
        return -1;

    const std::string device = std::string("/dev/") + app->mtd_part;
    if (!run_tool({kFlashErase, device, "0", "0"})) {
        std::printf("error: couldn't erase bootloader partition %s\n", device.c_str());
        remove_raw_file(app);
        return -1;
    }
    if (!run_tool({kNandWrite, "-p", "-q", device, RAW_IMAGE_FILE})) {
        std::printf("error: couldn't write bootloader partition %s\n", device.c_str());
        remove_raw_file(app);
        return -1;
    }
    remove_raw_file(app);
    return 0;
}
