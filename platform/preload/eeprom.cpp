// EEPROM stand-in: the I2C EEPROM's user area /dev/eeprom0 and its hidden
// partitions with their sysfs unlock attributes.
//
// Settings come from SIMBOARD_DIR/eeprom.conf (read when the program
// starts; without the file the board has no EEPROM):
//   size N                         bytes of the user area (default 28672)
//   stuck OFFSET VALUE             a byte of the user area that always reads VALUE
//   fail REQUEST [ERRNO] [at=OFFSET] [after=N]
//                                  the request fails (default EIO): open (the
//                                  user area or a present partition), lseek,
//                                  read, write (the user area), unlock; with
//                                  at= only a read or write that covers the
//                                  byte at OFFSET, or a seek to it; with
//                                  after= once N such calls have succeeded
//   partition DEVICE ATTRIBUTE ID START [size=N] [unlocked] [shared] [keep]
//                                  a hidden partition; the driver accepts as
//                                  unlock code zlib's crc32 of the identifier
//                                  ID started from START, as 4 little-endian bytes
//
// The user area behaves as a device of fixed size: a seek past its end
// fails with EINVAL, a read at its end returns 0 and one across it returns
// what is left, a write at its end fails with ENOSPC and one across it
// writes what fits.
//
// A hidden partition's device is absent (ENOENT) until its attribute is
// written the right code (anything else fails with EINVAL); then one
// opener at a time has it (a second open fails with EBUSY; `shared`: the
// driver lets a second in), and the device is gone again once that opener
// closes it (`keep`: it stays) or ends. `unlocked`: present from the start.
//
// The state is the board's, in SIMBOARD_DIR/eeprom/: the contents of the
// user area ("eeprom0", erased to 0xFF when it is first used, kept at the
// size set) and of each partition, and each partition's state ("eeprom1.state":
// "unlocked" or "open"; no file: locked). The opener of a partition holds
// an flock on its contents file, so the partition is released when the
// opener ends in any way, as the driver's release does.
//
// Logged to board.log ("eeprom: ...").
#include "board_conf.h"
#include "preload.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace simboard {
namespace {

const char kModule[] = "eeprom";
const char kUserArea[] = "/dev/eeprom0";
const long long kDefaultSize = 28672;
const long long kDefaultPartitionSize = 256;

// zlib's crc32 (reflected polynomial 0xEDB88320, inverted before and after).
uint32_t crc32_of(uint32_t start, const std::string &bytes)
{
    uint32_t crc = ~start;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct Failure {
    int error = EIO;
    long long at = -1;    // the byte whose requests fail; -1: any request
    long long after = 0;  // calls that still succeed
};

struct Partition {
    std::string device;
    std::string attribute;
    std::string id;
    uint32_t start = 0;
    long long size = kDefaultPartitionSize;
    bool unlocked = false;
    bool shared = false;
    bool keep = false;
};

struct Settings {
    bool present = false;
    long long size = kDefaultSize;
    std::map<long long, unsigned char> stuck;
    std::map<std::string, Failure> fail;
    std::vector<Partition> partitions;
};

std::mutex g_mutex;  // the settings' failure counters

Settings &settings()
{
    static Settings *s = [] {
        auto *st = new Settings;
        std::string path = board_path("eeprom.conf");
        if (path.empty() || access(path.c_str(), F_OK) != 0)
            return st;
        st->present = true;
        int number = 0;
        for (const auto &line : conf::read("eeprom.conf")) {
            ++number;
            const std::string &key = line[0];
            long long v = 0, w = 0;
            if (key == "size" && line.size() == 2 && conf::number(line[1], &v) && v >= 0) {
                st->size = v;
            } else if (key == "stuck" && line.size() == 3 && conf::number(line[1], &v) &&
                       conf::number(line[2], &w) && v >= 0 && w >= 0 && w <= 0xFF) {
                st->stuck[v] = static_cast<unsigned char>(w);
            } else if (key == "fail" && line.size() >= 2) {
                Failure f;
                for (size_t i = 2; i < line.size(); ++i) {
                    if (line[i].compare(0, 6, "after=") == 0)
                        f.after = conf::number_or(line[i].substr(6), 0);
                    else if (line[i].compare(0, 3, "at=") == 0)
                        f.at = conf::number_or(line[i].substr(3), -1);
                    else
                        f.error = conf::error_number(line[i], EIO);
                }
                st->fail[line[1]] = f;
            } else if (key == "partition" && line.size() >= 5 && line[3].size() == 6 &&
                       conf::number(line[4], &v) && v >= 0 && v <= 0xFFFFFFFFLL) {
                Partition p;
                p.device = line[1];
                p.attribute = line[2];
                p.id = line[3];
                p.start = static_cast<uint32_t>(v);
                for (size_t i = 5; i < line.size(); ++i) {
                    if (line[i] == "unlocked")
                        p.unlocked = true;
                    else if (line[i] == "shared")
                        p.shared = true;
                    else if (line[i] == "keep")
                        p.keep = true;
                    else if (line[i].compare(0, 5, "size=") == 0)
                        p.size = conf::number_or(line[i].substr(5), kDefaultPartitionSize);
                }
                st->partitions.push_back(p);
            } else {
                log(kModule, "eeprom.conf line %d not understood", number);
            }
        }
        return st;
    }();
    return *s;
}

// Whether the request on the bytes [from, from + len) fails now (counting
// the calls that still succeed); len 0 stands for a seek to `from`.
bool failing(const char *request, int *error, long long from = -1, long long len = 0)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = settings().fail.find(request);
    if (it == settings().fail.end())
        return false;
    Failure &f = it->second;
    if (f.at >= 0 && !(len == 0 ? from == f.at : f.at >= from && f.at < from + len))
        return false;
    if (f.after > 0) {
        --f.after;
        return false;
    }
    *error = f.error;
    return true;
}

std::string state_dir() { return board_path("eeprom"); }

std::string base_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string contents_file(const std::string &device) { return state_dir() + "/" + base_name(device); }

// Makes the contents file of a device exist with its size; new bytes are
// erased (0xFF).
bool prepare_contents(const std::string &device, long long size)
{
    mkdir(state_dir().c_str(), 0755);
    std::string file = contents_file(device);
    int fd = real::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok && st.st_size < size) {
        std::vector<unsigned char> erased(static_cast<size_t>(size - st.st_size), 0xFF);
        ok = real::pwrite(fd, erased.data(), erased.size(), st.st_size) == static_cast<ssize_t>(erased.size());
    } else if (ok && st.st_size > size) {
        ok = ftruncate(fd, size) == 0;
    }
    real::close(fd);
    return ok;
}

// ---------------------------------------------------------------- the user area

class UserArea : public Device {
public:
    explicit UserArea(int accmode) : accmode_(accmode) {}

    off64_t lseek(int fd, off64_t off, int whence) override
    {
        long long base = 0;
        if (whence == SEEK_CUR)
            base = real::lseek(fd, 0, SEEK_CUR);
        else if (whence == SEEK_END)
            base = settings().size;
        else if (whence != SEEK_SET) {
            errno = EINVAL;
            return -1;
        }
        long long to = base + off;
        int error = 0;
        if (failing("lseek", &error, to)) {
            log(kModule, "%s lseek to %lld fails with error %d", kUserArea, to, error);
            errno = error;
            return -1;
        }
        if (to < 0 || to > settings().size) {
            log(kModule, "%s lseek to %lld: past the end", kUserArea, to);
            errno = EINVAL;
            return -1;
        }
        return real::lseek(fd, to, SEEK_SET);
    }

    ssize_t read(int fd, void *buf, size_t n) override
    {
        off64_t at = real::lseek(fd, 0, SEEK_CUR);
        ssize_t r = pread(fd, buf, n, at);
        if (r > 0)
            real::lseek(fd, at + r, SEEK_SET);
        return r;
    }

    ssize_t write(int fd, const void *buf, size_t n) override
    {
        off64_t at = real::lseek(fd, 0, SEEK_CUR);
        ssize_t r = pwrite(fd, buf, n, at);
        if (r > 0)
            real::lseek(fd, at + r, SEEK_SET);
        return r;
    }

    ssize_t pread(int fd, void *buf, size_t n, off64_t at) override
    {
        int error = 0;
        if (accmode_ == O_WRONLY) {
            errno = EBADF;
            return -1;
        }
        if (failing("read", &error, at, static_cast<long long>(n))) {
            log(kModule, "%s read at %lld fails with error %d", kUserArea, static_cast<long long>(at), error);
            errno = error;
            return -1;
        }
        long long size = settings().size;
        if (at >= size) {
            log(kModule, "%s read at %lld: at the end", kUserArea, static_cast<long long>(at));
            return 0;
        }
        size_t k = static_cast<size_t>(std::min<long long>(static_cast<long long>(n), size - at));
        if (k < n)
            log(kModule, "%s read at %lld: %zu of %zu bytes lie before the end", kUserArea,
                static_cast<long long>(at), k, n);
        ssize_t r = real::pread(fd, buf, k, at);
        if (r <= 0)
            return r;
        for (const auto &s : settings().stuck) {
            if (s.first >= at && s.first < at + r)
                static_cast<unsigned char *>(buf)[s.first - at] = s.second;
        }
        read_ += r;
        return r;
    }

    ssize_t pwrite(int fd, const void *buf, size_t n, off64_t at) override
    {
        int error = 0;
        if (accmode_ == O_RDONLY) {
            errno = EBADF;
            return -1;
        }
        if (failing("write", &error, at, static_cast<long long>(n))) {
            log(kModule, "%s write at %lld fails with error %d", kUserArea, static_cast<long long>(at), error);
            errno = error;
            return -1;
        }
        long long size = settings().size;
        if (at >= size && n > 0) {
            log(kModule, "%s write at %lld: past the end", kUserArea, static_cast<long long>(at));
            errno = ENOSPC;
            return -1;
        }
        size_t k = static_cast<size_t>(std::min<long long>(static_cast<long long>(n), size - at));
        if (k < n)
            log(kModule, "%s write at %lld: %zu of %zu bytes fit", kUserArea, static_cast<long long>(at), k, n);
        ssize_t r = real::pwrite(fd, buf, k, at);
        if (r > 0)
            written_ += r;
        return r;
    }

    int ioctl(int, unsigned long request, void *) override
    {
        log(kModule, "%s ioctl 0x%lx: not supported", kUserArea, request);
        errno = ENOTTY;
        return -1;
    }

    void *mmap(void *, size_t, int, int, int, off64_t) override
    {
        errno = ENODEV;
        return MAP_FAILED;
    }

    int close(int fd) override
    {
        log(kModule, "close %s (%lld bytes read, %lld written)", kUserArea, read_, written_);
        return real::close(fd);
    }

private:
    int accmode_;
    long long read_ = 0;
    long long written_ = 0;
};

int open_user_area(const char *path, int flags, mode_t)
{
    int error = 0;
    if (failing("open", &error)) {
        log(kModule, "open %s fails with error %d", path, error);
        errno = error;
        return -1;
    }
    if (!prepare_contents(path, settings().size)) {
        errno = EIO;
        return -1;
    }
    int accmode = flags & O_ACCMODE;
    int fd = real::open(contents_file(path).c_str(), accmode | (flags & O_CLOEXEC));
    if (fd < 0)
        return -1;
    attach(fd, std::make_shared<UserArea>(accmode));
    log(kModule, "open %s (%lld bytes)", path, settings().size);
    return fd;
}

// ---------------------------------------------------------------- hidden partitions

const Partition *partition_of_device(const char *path)
{
    for (const auto &p : settings().partitions) {
        if (p.device == path)
            return &p;
    }
    return nullptr;
}

const Partition *partition_of_attribute(const char *path)
{
    for (const auto &p : settings().partitions) {
        if (p.attribute == path)
            return &p;
    }
    return nullptr;
}

// Serialises the partitions' state changes between the board's programs.
class BoardLock {
public:
    BoardLock()
    {
        mkdir(state_dir().c_str(), 0755);
        fd_ = real::open((state_dir() + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0)
            flock(fd_, LOCK_EX);
    }
    ~BoardLock()
    {
        if (fd_ >= 0)
            real::close(fd_);  // releases the lock
    }
    BoardLock(const BoardLock &) = delete;
    BoardLock &operator=(const BoardLock &) = delete;

private:
    int fd_ = -1;
};

enum class State { Locked, Unlocked, Open };

std::string state_file(const Partition &p) { return contents_file(p.device) + ".state"; }

void set_state(const Partition &p, State s)
{
    std::string file = state_file(p);
    if (s == State::Locked) {
        unlink(file.c_str());
        return;
    }
    std::string tmp = file + ".tmp";
    int fd = real::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const char *text = s == State::Open ? "open\n" : "unlocked\n";
    (void)!real::write(fd, text, std::strlen(text));
    real::close(fd);
    rename(tmp.c_str(), file.c_str());
}

// Whether some descriptor still holds the partition.
bool held(const Partition &p)
{
    int fd = real::open(contents_file(p.device).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0;
    real::close(fd);
    return busy;
}

// The partition's state; an opener that ended without closing has released
// it. Called under the board lock.
State state_of(const Partition &p)
{
    static std::once_flag first;
    std::call_once(first, [] {
        // The partitions set unlocked in the settings are present when the
        // board starts, that is before its first program looks.
        std::string started = state_dir() + "/started";
        if (access(started.c_str(), F_OK) == 0)
            return;
        for (const auto &q : settings().partitions) {
            if (q.unlocked)
                set_state(q, State::Unlocked);
        }
        int fd = real::open(started.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            real::close(fd);
    });
    char buf[16] = {};
    int fd = real::open(state_file(p).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return State::Locked;
    ssize_t n = real::read(fd, buf, sizeof buf - 1);
    real::close(fd);
    if (n > 0 && std::strncmp(buf, "open", 4) == 0) {
        if (held(p))
            return State::Open;
        log(kModule, "%s released: its opener ended", p.device.c_str());
        if (p.keep) {
            set_state(p, State::Unlocked);
            return State::Unlocked;
        }
        set_state(p, State::Locked);
        return State::Locked;
    }
    return n > 0 ? State::Unlocked : State::Locked;
}

class PartitionDevice : public Device {
public:
    explicit PartitionDevice(const Partition &p) : partition_(p) {}

    int ioctl(int, unsigned long request, void *) override
    {
        log(kModule, "%s ioctl 0x%lx: not supported", partition_.device.c_str(), request);
        errno = ENOTTY;
        return -1;
    }

    int close(int fd) override
    {
        BoardLock lock;
        int r = real::close(fd);  // lets the flock go
        if (partition_.keep) {
            if (!held(partition_))
                set_state(partition_, State::Unlocked);
            log(kModule, "close %s: the device stays", partition_.device.c_str());
        } else {
            set_state(partition_, State::Locked);
            log(kModule, "close %s: the device is removed", partition_.device.c_str());
        }
        return r;
    }

private:
    const Partition &partition_;
};

int open_partition(const char *path, int flags, mode_t)
{
    const Partition *p = partition_of_device(path);
    if (p == nullptr)
        return kPass;
    BoardLock lock;
    State s = state_of(*p);
    if (s == State::Locked) {
        log(kModule, "open %s: no such device (locked)", path);
        errno = ENOENT;
        return -1;
    }
    int error = 0;
    if (failing("open", &error)) {
        log(kModule, "open %s fails with error %d", path, error);
        errno = error;
        return -1;
    }
    if (!prepare_contents(p->device, p->size)) {
        errno = EIO;
        return -1;
    }
    int fd = real::open(contents_file(p->device).c_str(), (flags & O_ACCMODE) | (flags & O_CLOEXEC));
    if (fd < 0)
        return -1;
    if (flock(fd, (p->shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        real::close(fd);
        log(kModule, "open %s: busy, declined", path);
        errno = EBUSY;
        return -1;
    }
    set_state(*p, State::Open);
    attach(fd, std::make_shared<PartitionDevice>(*p));
    log(kModule, "open %s", path);
    return fd;
}

// The sysfs unlock attribute: write only, each write one store.
class UnlockAttribute : public Device {
public:
    explicit UnlockAttribute(const Partition &p) : partition_(p) {}

    ssize_t read(int, void *, size_t) override
    {
        errno = EACCES;
        return -1;
    }

    ssize_t write(int, const void *buf, size_t n) override
    {
        const char *dev = partition_.device.c_str();
        int error = 0;
        if (failing("unlock", &error)) {
            log(kModule, "unlock %s fails with error %d", dev, error);
            errno = error;
            return -1;
        }
        if (n != 4) {
            log(kModule, "unlock %s: %zu bytes written, not 4", dev, n);
            errno = EINVAL;
            return -1;
        }
        const unsigned char *b = static_cast<const unsigned char *>(buf);
        uint32_t code = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                        static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
        if (code != crc32_of(partition_.start, partition_.id)) {
            log(kModule, "unlock %s: wrong code 0x%08x", dev, code);
            errno = EINVAL;
            return -1;
        }
        BoardLock lock;
        if (state_of(partition_) == State::Locked) {
            set_state(partition_, State::Unlocked);
            log(kModule, "unlock %s: code 0x%08x accepted, device created", dev, code);
        } else {
            log(kModule, "unlock %s: code 0x%08x accepted, device already there", dev, code);
        }
        return 4;
    }

    ssize_t pwrite(int fd, const void *buf, size_t n, off64_t) override { return write(fd, buf, n); }

    int close(int fd) override { return real::close(fd); }

private:
    const Partition &partition_;
};

int open_attribute(const char *path, int flags, mode_t)
{
    const Partition *p = partition_of_attribute(path);
    if (p == nullptr)
        return kPass;
    if ((flags & O_ACCMODE) != O_WRONLY) {
        log(kModule, "open %s for reading: permission denied", path);
        errno = EACCES;
        return -1;
    }
    int fd = real::open("/dev/null", O_WRONLY | (flags & O_CLOEXEC));
    if (fd < 0)
        return -1;
    attach(fd, std::make_shared<UnlockAttribute>(*p));
    log(kModule, "open %s", path);
    return fd;
}

struct Register {
    Register()
    {
        if (!settings().present)
            return;
        register_path(kUserArea, open_user_area);
        for (const auto &p : settings().partitions) {
            register_path(p.device.c_str(), open_partition);
            register_path(p.attribute.c_str(), open_attribute);
        }
    }
} register_eeprom;

}  // namespace
}  // namespace simboard
