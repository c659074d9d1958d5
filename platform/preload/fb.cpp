// Stand-in for the terminal's framebuffer (the i.MX3 display controller).
//
// Each line of <board>/fb.conf makes one framebuffer device:
//
//   /dev/fb0 /dev/fb xres=272 yres=480 bpp=32
//
// Words beginning with '/' are the device's paths (all name the same
// screen); the others are settings (see platform/README.md). The screen
// memory is the file <board>/fb/<name of the first path>: yres rows of xres
// pixels, filled up to the next page with a guard pattern, so that a test
// reads back what a program drew and sees any write past the screen.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/fb.h>
#include <linux/ioctl.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "board_conf.h"
#include "preload.h"

namespace {

// The display controller's private requests, as its driver defines them.
struct GlobalAlpha {
    // With padding the struct takes 8 bytes. The request numbers below contain that size, so a
    // changed field would give numbers that a program's calls no longer match.
    int enable;
    uint8_t alpha;
};
struct ColorKey {
    int enable;
    uint32_t color_key;
};
constexpr unsigned long kSetGlobalAlpha = _IOW('F', 0x21, GlobalAlpha);
constexpr unsigned long kSetColorKey = _IOW('F', 0x22, ColorKey);
constexpr unsigned long kGetGlobalAlpha = _IOR('F', 0x31, GlobalAlpha);
constexpr unsigned long kGetColorKey = _IOR('F', 0x32, ColorKey);
// The numbers break down as direction, size, type and number: 0x40084621 is write (0x4), 8 bytes
// (0x08), 'F' (0x46) and 0x21. The check stops the build if a struct's size drifts.
static_assert(kSetGlobalAlpha == 0x40084621 && kGetGlobalAlpha == 0x80084631, "driver request numbers");
static_assert(kSetColorKey == 0x40084622 && kGetColorKey == 0x80084632, "driver request numbers");

constexpr unsigned char kGuard = 0xA5;

size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
// Rounds up to whole pages. With 4096-byte pages, a 272x480 screen at 32 bpp has 522240 bytes and
// becomes 524288, which leaves 2048 for the guard pattern. Zero stays zero, so callers that need
// at least one page pass 1 instead.
size_t page_align(size_t n) { return (n + page_size() - 1) / page_size() * page_size(); }

// One configured screen, shared by all its paths and open descriptors. After parse() only alpha
// and key change, and that happens under the mutex in Screens; the geometry stays fixed, so size()
// is also called without the lock.
struct Screen {
    // Never empty once parse() has returned the screen, so paths[0] can be used without a check.
    std::vector<std::string> paths;
    std::string name;  // the memory file's name
    fb_var_screeninfo var{};
    GlobalAlpha alpha{0, 0xFF};
    ColorKey key{0, 0};
    std::map<std::string, int> fail;  // request name -> errno
    std::set<std::string> ignore;     // set requests that change nothing

    // The division comes first, so the depth counts in whole bytes: 16 bpp gives 2, and a depth
    // below 8 gives a size of 0.
    size_t size() const { return static_cast<size_t>(var.yres) * var.xres * (var.bits_per_pixel / 8); }
    std::string memory_file() const { return simboard::board_path("fb/") + name; }
    // The configured failure of a request: sets errno and returns true.
    bool fails(const char *request) const
    {
        // Looks up the exact name that the caller passes, so a name in the configuration that no
        // caller uses has no effect. A caller that gets true must return its own failure value at
        // once, before it changes any state.
        auto it = fail.find(request);
        if (it == fail.end())
            return false;
        errno = it->second;
        simboard::log("fb", "%s %s fails with error %d", paths[0].c_str(), request, it->second);
        return true;
    }
};

struct Screens {
    std::mutex mutex;
    std::vector<std::shared_ptr<Screen>> list;
};

Screens &screens()
{
    // Created on first use, so the static registration object at the end can already call this
    // during start-up. It is never deleted, so calls that arrive while the process exits still
    // find a valid mutex and list.
    static Screens *s = new Screens;  // used until the process ends
    return *s;
}

void set_layout(fb_bitfield *f, const std::string &value)
{
    // The value is offset/length, so "11/5" means 5 bits starting at bit 11. Any other number of
    // parts leaves the default layout in place.
    auto parts = simboard::conf::split(value, '/');
    if (parts.size() == 2) {
        f->offset = static_cast<uint32_t>(simboard::conf::number_or(parts[0], f->offset));
        f->length = static_cast<uint32_t>(simboard::conf::number_or(parts[1], f->length));
    }
}

void default_layout(fb_var_screeninfo *v)
{
    auto set = [](fb_bitfield *f, uint32_t offset, uint32_t length) {
        f->offset = offset;
        f->length = length;
        f->msb_right = 0;
    };
    // Offsets count from the lowest bit of the pixel: in 5-6-5, blue takes bits 0 to 4, green 5 to
    // 10 and red 11 to 15. A transp length of 0 means there are no alpha bits. Depths not listed
    // get the 32-bit layout.
    switch (v->bits_per_pixel) {
    case 16:  // RGB 5-6-5
        set(&v->red, 11, 5), set(&v->green, 5, 6), set(&v->blue, 0, 5), set(&v->transp, 0, 0);
        break;
    case 24:
        set(&v->red, 16, 8), set(&v->green, 8, 8), set(&v->blue, 0, 8), set(&v->transp, 0, 0);
        break;
    default:  // 32: ARGB
        set(&v->red, 16, 8), set(&v->green, 8, 8), set(&v->blue, 0, 8), set(&v->transp, 24, 8);
        break;
    }
}

std::shared_ptr<Screen> parse(const simboard::conf::Line &words)
{
    auto s = std::make_shared<Screen>();
    // Settings are collected first and applied after the loop, because words may come in any order
    // while some defaults depend on others: xres_virtual on xres, and the colour layout on bpp. A
    // repeated key keeps its last value.
    std::map<std::string, std::string> set;
    for (const auto &w : words) {
        if (w[0] == '/') {
            s->paths.push_back(w);
            continue;
        }
        auto eq = w.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = w.substr(0, eq), value = w.substr(eq + 1);
        if (key == "fail") {
            auto parts = simboard::conf::split(value, ':');
            // The form is fail=request:error, where the request is "open", "mmap" or an ioctl name
            // as spelled in the fails() calls. Without the error part the request fails with EIO.
            s->fail[parts[0]] = parts.size() > 1 ? simboard::conf::error_number(parts[1], EIO) : EIO;
        } else if (key == "ignore") {
            s->ignore.insert(value);
        } else {
            set[key] = value;
        }
    }
    // A line without a path could never be opened, so it makes no screen and the caller must skip
    // the null result.
    if (s->paths.empty())
        return nullptr;
    auto num = [&](const char *key, long long fallback) {
        auto it = set.find(key);
        return static_cast<uint32_t>(it == set.end() ? fallback : simboard::conf::number_or(it->second, fallback));
    };
    fb_var_screeninfo &v = s->var;
    v.xres = num("xres", 272);
    v.yres = num("yres", 480);
    v.xres_virtual = num("xres_virtual", v.xres);
    v.yres_virtual = num("yres_virtual", v.yres);
    v.xoffset = num("xoffset", 0);
    v.yoffset = num("yoffset", 0);
    v.bits_per_pixel = num("bpp", 32);
    v.grayscale = num("grayscale", 0);
    v.nonstd = num("nonstd", 0);
    v.width = num("width", 54);
    v.height = num("height", 95);
    v.activate = FB_ACTIVATE_NOW;
    default_layout(&v);
    // Must come after default_layout(), which would otherwise overwrite the configured fields.
    for (auto f : {std::make_pair("red", &v.red), std::make_pair("green", &v.green),
                   std::make_pair("blue", &v.blue), std::make_pair("transp", &v.transp)}) {
        auto it = set.find(f.first);
        if (it != set.end())
            set_layout(f.second, it->second);
    }
    s->alpha.enable = static_cast<int>(num("alpha_enable", 0));
    s->alpha.alpha = static_cast<uint8_t>(num("alpha", 0xFF));
    s->key.enable = static_cast<int>(num("color_key_enable", 0));
    s->key.color_key = num("color_key", 0);
    std::string first = s->paths[0];
    // "/dev/fb0" gives "fb0". Every path begins with '/', so rfind() always finds one. Using the
    // first path makes all aliases share one memory file.
    s->name = first.substr(first.rfind('/') + 1);
    return s;
}

std::shared_ptr<Screen> find_screen(const char *path)
{
    Screens &all = screens();
    std::lock_guard<std::mutex> lock(all.mutex);
    for (const auto &s : all.list) {
        for (const auto &p : s->paths) {
            // The match is exact, with no cleaning up of the path. The returned shared pointer
            // keeps the screen usable after the lock is released.
            if (p == path)
                return s;
        }
    }
    return nullptr;
}

// The memory file: kept across runs like the screen's contents, made anew
// (black, guard pattern after the screen) when missing or of another size.
bool prepare_memory(const Screen &s)
{
    std::string file = s.memory_file();
    // The result is not checked because the directory usually exists already; if it can't be made,
    // the open below fails instead.
    mkdir(simboard::board_path("fb").c_str(), 0755);
    // A screen of size 0 still gets one page, all of it guard pattern. A size that is already a
    // multiple of the page gets no guard bytes.
    size_t total = page_align(s.size() == 0 ? 1 : s.size());
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) == total)
        return true;
    int fd = simboard::real::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<unsigned char> bytes(total, 0);
    std::memset(bytes.data() + s.size(), kGuard, total - s.size());
    // A short write counts as failure. The file it leaves has the wrong size, so the next open
    // makes it anew.
    bool ok = simboard::real::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    simboard::real::close(fd);
    return ok;
}

// The device behind one open descriptor. Descriptors of the same screen share its Screen, so an
// alpha value set through one is read back through another; path_ is only the name used for
// opening, kept for the log.
class Framebuffer : public simboard::Device {
public:
    explicit Framebuffer(std::shared_ptr<Screen> s, std::string path) : screen_(std::move(s)), path_(std::move(path)) {}

    int ioctl(int, unsigned long request, void *arg) override
    {
        Screen &s = *screen_;
        // Held for the whole request, so a get never sees a half-changed alpha or key. Each case
        // logs first, then applies a configured failure, and only then copies or changes anything.
        std::lock_guard<std::mutex> lock(screens().mutex);
        switch (request) {
        case FBIOGET_VSCREENINFO:
            simboard::log("fb", "%s FBIOGET_VSCREENINFO", path_.c_str());
            if (s.fails("FBIOGET_VSCREENINFO"))
                return -1;
            std::memcpy(arg, &s.var, sizeof s.var);
            return 0;
        case kGetGlobalAlpha:
            simboard::log("fb", "%s MX3FB_GET_GBL_ALPHA", path_.c_str());
            if (s.fails("MX3FB_GET_GBL_ALPHA"))
                return -1;
            std::memcpy(arg, &s.alpha, sizeof s.alpha);
            return 0;
        case kSetGlobalAlpha: {
            GlobalAlpha a;
            std::memcpy(&a, arg, sizeof a);
            simboard::log("fb", "%s MX3FB_SET_GBL_ALPHA enable=%d alpha=0x%02X", path_.c_str(), a.enable, a.alpha);
            if (s.fails("MX3FB_SET_GBL_ALPHA"))
                return -1;
            // An ignored request still reports success, and a later get returns the old value.
            // Enable is stored as 0 or 1, so a program that sets 5 reads back 1.
            if (s.ignore.count("MX3FB_SET_GBL_ALPHA") == 0)
                s.alpha = {a.enable != 0, a.alpha};
            return 0;
        }
        case kGetColorKey:
            simboard::log("fb", "%s MX3FB_GET_CLR_KEY", path_.c_str());
            if (s.fails("MX3FB_GET_CLR_KEY"))
                return -1;
            std::memcpy(arg, &s.key, sizeof s.key);
            return 0;
        case kSetColorKey: {
            ColorKey k;
            std::memcpy(&k, arg, sizeof k);
            simboard::log("fb", "%s MX3FB_SET_CLR_KEY enable=%d key=0x%06X", path_.c_str(), k.enable, k.color_key);
            if (s.fails("MX3FB_SET_CLR_KEY"))
                return -1;
            // Only the low 24 bits of the key are kept: 0xFF123456 is stored as 0x123456.
            if (s.ignore.count("MX3FB_SET_CLR_KEY") == 0)
                s.key = {k.enable != 0, k.color_key & 0xFFFFFF};
            return 0;
        }
        default:
            simboard::log("fb", "%s unknown request 0x%lX", path_.c_str(), request);
            errno = ENOTTY;
            return -1;
        }
    }

    void *mmap(void *, size_t len, int prot, int flags, int fd, off64_t off) override
    {
        simboard::log("fb", "%s mmap %zu bytes at %lld", path_.c_str(), len, static_cast<long long>(off));
        {
            std::lock_guard<std::mutex> lock(screens().mutex);
            if (screen_->fails("mmap"))
                return MAP_FAILED;
        }
        // The limit includes the guard bytes, since mappings work in whole pages. A program can
        // therefore overrun into them, which check_guard() detects later.
        size_t limit = page_align(screen_->size());
        // The offset is compared with the limit before the subtraction, which would otherwise wrap
        // around to a huge unsigned value and let any length pass.
        if (off < 0 || len == 0 || off > static_cast<off64_t>(limit) || len > limit - static_cast<size_t>(off)) {
            errno = EINVAL;
            return MAP_FAILED;
        }
        // The screen memory, then an inaccessible page: a write beyond the
        // mapping ends the program instead of landing in other memory.
        size_t mapped = page_align(len);
        // Reserves the mapping and one page more in a single step, so the inaccessible page is
        // certain to follow directly. For 522240 bytes and 4096-byte pages that is 524288 + 4096.
        void *area = simboard::real::mmap(nullptr, mapped + page_size(), PROT_NONE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED)
            return MAP_FAILED;
        // MAP_FIXED replaces the front of the reserved area with the file's pages and leaves the
        // last page as it was.
        void *p = simboard::real::mmap(area, len, prot, flags | MAP_FIXED, fd, off);
        if (p == MAP_FAILED) {
            // Saved because munmap() may change errno, and the program should see why the mapping
            // failed.
            int e = errno;
            munmap(area, mapped + page_size());
            errno = e;
        }
        return p;
    }

    ssize_t read(int fd, void *buf, size_t n) override { return simboard::real::read(fd, buf, bounded(fd, n)); }
    ssize_t write(int fd, const void *buf, size_t n) override
    {
        return simboard::real::write(fd, buf, bounded(fd, n));
    }

    int close(int fd) override
    {
        simboard::log("fb", "%s close", path_.c_str());
        // Checked at each close, while the outcome of drawing is in the file. Stores reach the
        // file only through a shared mapping, not a private one.
        check_guard();
        return simboard::real::close(fd);
    }

private:
    // Reads and writes end at the end of the screen memory.
    size_t bounded(int fd, size_t n)
    {
        // Limits a transfer to what is left of the screen: at position 522000 of 522240, a request
        // for 4096 bytes becomes 240. At or past the end it becomes 0, so read and write never
        // touch the guard bytes.
        off64_t pos = simboard::real::lseek(fd, 0, SEEK_CUR);
        size_t size = screen_->size();
        if (pos < 0 || static_cast<size_t>(pos) >= size)
            return 0;
        return std::min(n, size - static_cast<size_t>(pos));
    }

    void check_guard()
    {
        std::string file = screen_->memory_file();
        // Uses its own descriptor, because the program's may be open for writing only.
        int fd = simboard::real::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        size_t size = screen_->size(), total = page_align(size == 0 ? 1 : size);
        std::vector<unsigned char> tail(total - size);
        if (simboard::real::pread(fd, tail.data(), tail.size(), static_cast<off64_t>(size)) ==
            static_cast<ssize_t>(tail.size())) {
            for (unsigned char c : tail) {
                // One message is enough per close. The memory file is kept between runs, so a
                // damaged guard is reported again until the file is made anew.
                if (c != kGuard) {
                    simboard::log("fb", "%s written outside the screen memory", path_.c_str());
                    break;
                }
            }
        }
        simboard::real::close(fd);
    }

    std::shared_ptr<Screen> screen_;
    std::string path_;
};

int open_fb(const char *path, int flags, mode_t)
{
    auto s = find_screen(path);
    // kPass tells the caller that this path belongs to none of the screens.
    if (!s)
        return simboard::kPass;
    simboard::log("fb", "open %s", path);
    {
        // Tested before prepare_memory(), so a configured open failure leaves the memory file
        // untouched.
        std::lock_guard<std::mutex> lock(screens().mutex);
        if (s->fails("open"))
            return -1;
    }
    if (!prepare_memory(*s)) {
        errno = ENODEV;
        return -1;
    }
    // Only the access mode and two harmless flags pass through. O_TRUNC in particular must not, as
    // it would empty the screen memory and its guard.
    int fd = simboard::real::open(s->memory_file().c_str(), flags & (O_ACCMODE | O_CLOEXEC | O_NONBLOCK));
    if (fd < 0)
        return -1;
    simboard::attach(fd, std::make_shared<Framebuffer>(s, path));
    return fd;
}

// The static object below runs this constructor during start-up, which reads the configuration and
// registers the paths.
struct Register {
    Register()
    {
        for (const auto &line : simboard::conf::read("fb.conf")) {
            auto s = parse(line);
            if (!s)
                continue;
            // The screen joins the list before its paths are registered, because open_fb()
            // receives just a path and has to find the screen there.
            screens().list.push_back(s);
            for (const auto &p : s->paths)
                simboard::register_path(p.c_str(), open_fb);
        }
    }
} register_fb;

}  // namespace
