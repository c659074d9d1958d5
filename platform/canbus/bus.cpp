/*
 * Carries CAN frames between sockets of one or more processes through files in a board's
 * directory. A mapped table holds a slot for each receiving socket with its interface and filters,
 * and each slot has a FIFO from which its socket reads. Bus::get opens the table, open_endpoint
 * claims a slot, and configure must follow before frames arrive there. send walks the table and
 * writes a record into the FIFO of each slot that takes the frame. The mutex orders threads, the
 * file lock orders processes, and a locked byte per slot shows that its owner still lives.
 */
#include "bus.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace simcan {

namespace {

constexpr uint64_t kMagic = 0x5355424e41434d53ull;  // "SMCANBUS"
constexpr uint32_t kVersion = 1;
// The byte of the table file whose lock tells that a slot's owner lives
// (past the end of the data: locks need no bytes behind them).
constexpr off_t kLockBase = off_t(1) << 24;

Bus::Logger logger = nullptr;

void note(const char *format, ...) __attribute__((format(printf, 1, 2)));
void note(const char *format, ...)
{
    if (logger == nullptr)
        return;
    char text[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    logger(text);
}

// Holds the table's flock for a scope.
class FileLock {
public:
    // A flock belongs to the open file, which all threads of a Bus share through table_fd_. It
    // therefore keeps out other processes but not other threads, which is why callers take mutex_
    // first.
    FileLock(int fd, int how) : fd_(fd)
    {
        while (flock(fd_, how) < 0 && errno == EINTR) {
        }
    }
    ~FileLock() { flock(fd_, LOCK_UN); }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int fd_;
};

// Example: can_id 0x120 with mask 0x7F0 takes 0x12A, since 0x12A & 0x7F0 is 0x120, and refuses
// 0x130.
bool filter_accepts(const can_filter &f, canid_t id)
{
    canid_t fid = f.can_id;
    canid_t mask = f.can_mask;
    // In a filter, bit 29 of the identifier inverts it and bit 29 of the
    // mask makes it an error-frame filter.
    const bool inverted = (fid & CAN_INV_FILTER) != 0;
    // An error frame needs just one class bit in common with the mask; can_id plays no part.
    if (mask & CAN_ERR_FLAG)
        return (id & CAN_ERR_FLAG) != 0 && (id & mask & CAN_ERR_MASK) != 0;
    if (id & CAN_ERR_FLAG)
        return false;
    // A mask with the extended flag on a standard identifier takes standard frames only.
    if ((mask & CAN_EFF_FLAG) && !(fid & CAN_EFF_FLAG))
        mask &= CAN_SFF_MASK | CAN_EFF_FLAG | CAN_RTR_FLAG;
    // Bit 29 is clear in the mask by now, so this also drops the invert flag, which would
    // otherwise spoil the comparison.
    fid &= mask;
    return inverted ? (id & mask) != fid : (id & mask) == fid;
}

// Error frames can pass by err_mask alone, even with no filters. Otherwise an empty list takes
// nothing, join demands that all filters match, and without join one match is enough.
template <typename Filters>
bool accepts_frame(bool join, uint32_t err_mask, const Filters &begin, size_t count, canid_t id)
{
    if ((id & CAN_ERR_FLAG) && (id & err_mask & CAN_ERR_MASK))
        return true;
    if (count == 0)
        return false;
    for (size_t i = 0; i < count; ++i) {
        bool ok = filter_accepts(begin[i], id);
        if (join && !ok)
            return false;
        if (!join && ok)
            return true;
    }
    // Reached with join when no filter refused, and without join when none matched.
    return join;
}

}  // namespace

// ---------------------------------------------------------------- the shared table

struct Entry {
    uint32_t used;
    // Tells successive owners of the same slot apart, so that an old Endpoint or cached writer is
    // not taken for the current one.
    uint32_t generation;
    uint64_t node;
    // -1 receives nothing, 0 receives from all interfaces, and another value from that interface
    // alone.
    int32_t ifindex;
    uint32_t recv_own;
    uint32_t join_filters;
    uint32_t err_mask;
    uint32_t nfilters;
    uint32_t reserved;
    can_filter filters[kMaxFilters];
};

// Processes share this layout through the mapping. A change to it or to Entry needs a new
// kVersion, so that open_files clears a table laid out differently.
struct Bus::Table {
    uint64_t magic;
    uint32_t version;
    uint32_t slots;
    uint32_t generation;  // last generation handed out
    uint32_t reserved;
    Entry entries[kSlots];
};

bool accepts(const Settings &s, canid_t can_id)
{
    return accepts_frame(s.join_filters, s.err_mask, s.filters.data(), s.filters.size(), can_id);
}

void Bus::set_logger(Logger l) { logger = l; }

// Buses are shared per board path, compared as text, and kept until the process ends. A failed
// opening is not remembered, so a later call tries again; it returns null with errno set.
Bus *Bus::get(const std::string &board)
{
    static std::mutex mutex;
    static auto *buses = new std::map<std::string, Bus *>;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = buses->find(board);
    if (it != buses->end())
        return it->second;
    Bus *bus = new Bus;
    int r = bus->open_files(board);
    if (r < 0) {
        delete bus;
        errno = -r;
        return nullptr;
    }
    (*buses)[board] = bus;
    return bus;
}

int Bus::open_files(const std::string &board)
{
    dir_ = board + "/can";
    if (mkdir(dir_.c_str(), 0755) < 0 && errno != EEXIST)
        return -errno;
    const std::string table = dir_ + "/table";
    table_fd_ = open(table.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (table_fd_ < 0)
        return -errno;
    {
        // Held through sizing and initialising, so that two processes starting together do not
        // clear each other's entries.
        FileLock lock(table_fd_, LOCK_EX);
        struct stat st;
        if (fstat(table_fd_, &st) < 0)
            return -errno;
        // The file only grows, and new bytes read as zero. A new table thus fails the magic check
        // below and is initialised.
        if (st.st_size < static_cast<off_t>(sizeof(Table)) && ftruncate(table_fd_, sizeof(Table)) < 0)
            return -errno;
        void *p = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, table_fd_, 0);
        if (p == MAP_FAILED)
            return -errno;
        table_ = static_cast<Table *>(p);
        if (table_->magic != kMagic || table_->version != kVersion || table_->slots != kSlots) {
            std::memset(table_, 0, sizeof(Table));
            table_->magic = kMagic;
            table_->version = kVersion;
            table_->slots = kSlots;
        }
    }
    if (getrandom(&node_, sizeof node_, 0) != sizeof node_) {
        timespec t;
        clock_gettime(CLOCK_REALTIME, &t);
        node_ = (static_cast<uint64_t>(t.tv_nsec) << 20) ^ static_cast<uint64_t>(t.tv_sec) ^
                (static_cast<uint64_t>(getpid()) << 40);
    }
    for (int n = 0; n < kInterfaces; ++n) {
        std::string controller = board + "/root/sys/devices/platform/FlexCAN." + std::to_string(n);
        // Looked up once: a controller directory that appears later is not noticed by this Bus.
        present_[n] = access(controller.c_str(), F_OK) == 0;
    }
    return 0;
}

bool Bus::present(int ifindex) const
{
    int n = iface_of(ifindex);
    return n >= 0 && present_[n];
}

std::string Bus::fifo_path(int slot) const { return dir_ + "/rx" + std::to_string(slot); }

// The kernel drops the owner's lock when its last descriptor for that open file closes, also when
// the process dies. F_OFD_GETLK does not report locks held through table_fd_ itself, so this is of
// use for other nodes' slots alone.
bool Bus::alive(int slot) const
{
    struct flock l;
    std::memset(&l, 0, sizeof l);
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = kLockBase + slot;
    l.l_len = 1;
    if (fcntl(table_fd_, F_OFD_GETLK, &l) < 0)
        return true;  // cannot tell: keep it
    return l.l_type != F_UNLCK;
}

void Bus::reclaim_dead()
{
    for (int slot = 0; slot < kSlots; ++slot) {
        Entry &e = table_->entries[slot];
        // This node's own slots must be skipped, as alive would report them dead. The caller holds
        // the exclusive table lock.
        if (e.used && e.node != node_ && !alive(slot)) {
            e.used = 0;
            unlink(fifo_path(slot).c_str());
            note("slot %d taken back from a node that is gone", slot);
        }
    }
}

int Bus::open_endpoint(Endpoint *ep)
{
    std::lock_guard<std::mutex> guard(mutex_);
    FileLock lock(table_fd_, LOCK_EX);
    reclaim_dead();
    int slot = 0;
    while (slot < kSlots && table_->entries[slot].used)
        ++slot;
    if (slot == kSlots) {
        note("no free slot for a receiving socket");
        return -ENOBUFS;
    }

    const std::string path = fifo_path(slot);
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0600) < 0)
        return -errno;
    // Opening a FIFO for reading and writing does not wait for a peer, and it keeps a writer
    // present, so readers see an empty queue rather than end of file. The second open is needed
    // because O_NONBLOCK belongs to the open file: fd blocks, nb_fd does not.
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    int nb = fd < 0 ? -1 : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct flock l;
    std::memset(&l, 0, sizeof l);
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = kLockBase + slot;
    l.l_len = 1;
    if (nb < 0 || fcntl(table_fd_, F_OFD_SETLK, &l) < 0) {
        // Saved first, since the closes and the unlink may change errno.
        int e = errno;
        if (fd >= 0)
            close(fd);
        if (nb >= 0)
            close(nb);
        unlink(path.c_str());
        return -e;
    }

    Entry &e = table_->entries[slot];
    std::memset(&e, 0, offsetof(Entry, filters));
    e.generation = ++table_->generation;
    // 0 is skipped when the counter wraps: after 0xFFFFFFFF comes 1.
    if (e.generation == 0)
        e.generation = ++table_->generation;
    e.node = node_;
    e.ifindex = -1;
    e.nfilters = 1;
    // A zero mask matches every frame that is not an error frame, but nothing arrives while
    // ifindex is -1.
    e.filters[0] = can_filter{0, 0};
    e.used = 1;

    ep->slot = slot;
    ep->generation = e.generation;
    ep->fd = fd;
    ep->nb_fd = nb;
    return 0;
}

// Closes nb_fd and leaves ep->fd open. Setting slot to -1 makes a second call harmless.
void Bus::close_endpoint(Endpoint *ep)
{
    if (ep->slot < 0)
        return;
    std::lock_guard<std::mutex> guard(mutex_);
    {
        FileLock lock(table_fd_, LOCK_EX);
        Entry &e = table_->entries[ep->slot];
        // The entry is freed only if it still belongs to this endpoint.
        if (e.used && e.generation == ep->generation && e.node == node_) {
            e.used = 0;
            unlink(fifo_path(ep->slot).c_str());
        }
        struct flock l;
        std::memset(&l, 0, sizeof l);
        // table_fd_ stays open for the other endpoints, so the lock byte has to be released
        // explicitly.
        l.l_type = F_UNLCK;
        l.l_whence = SEEK_SET;
        l.l_start = kLockBase + ep->slot;
        l.l_len = 1;
        fcntl(table_fd_, F_OFD_SETLK, &l);
    }
    Writer &w = writers_[ep->slot];
    if (w.fd >= 0 && w.generation == ep->generation) {
        close(w.fd);
        w.fd = -1;
    }
    if (ep->nb_fd >= 0)
        close(ep->nb_fd);
    ep->nb_fd = -1;
    ep->slot = -1;
}

int Bus::configure(const Endpoint &ep, const Settings &s)
{
    if (ep.slot < 0 || ep.slot >= kSlots)
        return -EBADF;
    if (s.filters.size() > static_cast<size_t>(kMaxFilters))
        return -EINVAL;
    std::lock_guard<std::mutex> guard(mutex_);
    // Exclusive, so that a sender never sees half of the new settings.
    FileLock lock(table_fd_, LOCK_EX);
    Entry &e = table_->entries[ep.slot];
    if (!e.used || e.generation != ep.generation || e.node != node_)
        return -EBADF;
    e.ifindex = s.ifindex;
    e.recv_own = s.recv_own;
    e.join_filters = s.join_filters;
    e.err_mask = s.err_mask;
    e.nfilters = static_cast<uint32_t>(s.filters.size());
    if (!s.filters.empty())
        std::memcpy(e.filters, s.filters.data(), s.filters.size() * sizeof(can_filter));
    return 0;
}

int Bus::writer(int slot, uint32_t generation)
{
    Writer &w = writers_[slot];
    // A reused slot has a new FIFO under the same path, while the cached descriptor still leads to
    // the old one. The generation shows this and forces a reopen. Callers hold mutex_.
    if (w.fd >= 0 && w.generation == generation)
        return w.fd;
    if (w.fd >= 0)
        close(w.fd);
    // Opened for reading too: a FIFO whose reader is gone then fills up
    // instead of raising SIGPIPE in the sender.
    w.fd = open(fifo_path(slot).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    w.generation = generation;
    return w.fd;
}

int Bus::send(const Endpoint *from, bool loopback, int ifindex, const can_frame &frame)
{
    if (!present(ifindex))
        return -ENXIO;
    Record rec;
    std::memset(&rec, 0, sizeof rec);
    rec.ifindex = ifindex;
    rec.frame = frame;

    std::lock_guard<std::mutex> guard(mutex_);
    FileLock lock(table_fd_, LOCK_SH);
    for (int slot = 0; slot < kSlots; ++slot) {
        const Entry &e = table_->entries[slot];
        Writer &w = writers_[slot];
        // A slot freed by another process is noticed here, and the writer kept for it is closed.
        if (!e.used) {
            if (w.fd >= 0) {
                close(w.fd);
                w.fd = -1;
            }
            continue;
        }
        if (e.ifindex < 0 || (e.ifindex != 0 && e.ifindex != ifindex))
            continue;
        uint32_t flags = 0;
        // Within this node, loopback decides whether other sockets get the frame, and the sender
        // itself also needs recv_own. Other nodes get it regardless, with no flags.
        if (e.node == node_) {
            bool own = from != nullptr && from->slot == slot && from->generation == e.generation;
            if (own && !(loopback && e.recv_own))
                continue;
            if (!own && !loopback)
                continue;
            flags = own ? (kLocal | kOwn) : kLocal;
        }
        // The count comes from shared memory, so it is capped before it indexes the filters.
        uint32_t nfilters = e.nfilters <= kMaxFilters ? e.nfilters : kMaxFilters;
        if (!accepts_frame(e.join_filters != 0, e.err_mask, e.filters, nfilters, frame.can_id))
            continue;
        int fd = writer(slot, e.generation);
        if (fd < 0)
            continue;
        rec.flags = flags;
        ssize_t n;
        do {
            n = write(fd, &rec, sizeof rec);
        } while (n < 0 && errno == EINTR);
        // A full queue loses the frame for that receiver alone. The others still get it, the
        // result stays 0, and just the first drop is logged.
        if (n < 0 && errno == EAGAIN) {
            if (dropped_++ == 0)
                note("a receive queue is full: frames are dropped for it");
        }
    }
    return 0;
}

uint64_t Bus::dropped() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return dropped_;
}

}  // namespace simcan
