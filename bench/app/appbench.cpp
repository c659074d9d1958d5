#include "appbench.h"

#include "bus.h"
#include "node.h"

#include <QColor>
#include <QString>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace appbench {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// ================================================================ frames

namespace {

struct Message {
    canid_t id;
    uint8_t data[8];
};

// One frame of each of the implement's eleven messages, as a working
// implement sends them: drum on, additive ready, counters and hours
// counting, a calibration and a warm-up at 50 % (byte 1 of Calibration1,
// byte 3 of SprayWarmSeq), no trouble code.
const Message kMessages[] = {
    {0x18FFA082, {0x55, 0x55, 0x20, 0x03, 0x1A, 0x03, 0x55, 0x05}},
    {0x18FFA182, {0x10, 0x27, 0x00, 0x00, 0x40, 0x9C, 0x00, 0x00}},
    {0x18FFA282, {0x20, 0xA1, 0x07, 0x00, 0x00, 0x5A, 0x62, 0x02}},
    {0x18FFA382, {0x39, 0x30, 0x00, 0x00, 0xE1, 0x10, 0x00, 0x00}},
    {0x0CFFB082, {0x05, 0x32, 0xFF, 0xFF, 0x0A, 0x00, 0xFF, 0xFF}},
    {0x18FFB182, {0xD2, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0x10FFC082, {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0x18FFC182, {0x01, 0x1E, 0x00, 0x32, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0x18FFD082, {0x50, 0x00, 0xC0, 0x12, 0x21, 0x00, 0x70, 0x17}},
    {0x18FFD182, {0x64, 0x3C, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0x0CFECA82, {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}},
};
const int kCalibration1 = 4;

// The bus library keeps one bus object per board path and process, with
// the board's files open; the benchmark lays a fresh board at the same
// path again and again. Each use reaches the board through a path of its
// own (a link), so it gets a bus object that opens the fresh board's files.
std::string fresh_bus_path(const std::string &board_dir)
{
    static std::string links;
    static int count = 0;
    if (links.empty()) {
        char tmpl[] = "/tmp/appbench-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return board_dir;
        links = tmpl;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(links, ec);
        });
    }
    const std::string link = links + "/bus" + std::to_string(++count);
    if (symlink(board_dir.c_str(), link.c_str()) != 0)
        return board_dir;
    return link;
}

}  // namespace

Flood flood(const std::string &board_dir, const Mix &mix, long frames, double rate)
{
    Flood result;
    simcan::Bus *bus = simcan::Bus::get(fresh_bus_path(board_dir));
    if (bus == nullptr)
        return result;
    const long dropped_before = static_cast<long>(bus->dropped());
    const long step_ns = static_cast<long>(1e9 / rate);
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    const auto started = Clock::now();
    const long n = static_cast<long>(sizeof kMessages / sizeof kMessages[0]);
    for (long i = 0; i < frames; ++i) {
        const int which = static_cast<int>(i % n);
        can_frame f;
        std::memset(&f, 0, sizeof f);
        f.can_id = kMessages[which].id | CAN_EFF_FLAG;
        f.can_dlc = 8;
        std::memcpy(f.data, kMessages[which].data, 8);
        if (mix.progress && which == kCalibration1)
            f.data[1] = static_cast<uint8_t>(50 + (i / std::max(1L, mix.frames_per_step)) % 50);
        if (bus->send(nullptr, false, simcan::ifindex_of(0), f) == 0)
            ++result.sent;
        else
            ++result.refused;
        next.tv_nsec += step_ns;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    result.seconds = ms_between(started, Clock::now()) / 1000.0;
    result.dropped = static_cast<long>(bus->dropped()) - dropped_before;
    return result;
}

struct Recorder::State {
    std::unique_ptr<simcan::Node> node;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::map<uint32_t, std::vector<double>> arrivals;
    std::map<uint32_t, size_t> marks;
};

Recorder::Recorder(const std::string &board_dir, const std::vector<uint32_t> &ids) : s_(new State)
{
    simcan::Settings settings;
    settings.ifindex = 0;
    settings.filters.clear();
    for (uint32_t id : ids)
        settings.filters.push_back(
            can_filter{id | CAN_EFF_FLAG, CAN_EFF_FLAG | CAN_RTR_FLAG | CAN_EFF_MASK});
    s_->node.reset(new simcan::Node(fresh_bus_path(board_dir), settings));
    State *s = s_.get();
    s_->thread = std::thread([s] {
        while (!s->stop.load()) {
            can_frame f;
            int iface = -1;
            if (!s->node->receive(&f, &iface, 100))
                continue;
            const double t = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
            std::lock_guard<std::mutex> lock(s->mutex);
            s->arrivals[f.can_id & CAN_EFF_MASK].push_back(t);
        }
    });
}

Recorder::~Recorder()
{
    s_->stop = true;
    s_->thread.join();
}

bool Recorder::wait_first(uint32_t id, int limit_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (Clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> lock(s_->mutex);
            if (!s_->arrivals[id].empty())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void Recorder::mark()
{
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->marks.clear();
    for (auto &a : s_->arrivals)
        s_->marks[a.first] = a.second.size();
}

std::vector<double> Recorder::since_mark(uint32_t id)
{
    std::lock_guard<std::mutex> lock(s_->mutex);
    const std::vector<double> &all = s_->arrivals[id];
    const size_t from = s_->marks.count(id) ? s_->marks[id] : 0;
    return std::vector<double>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
}

Periods period_errors(const std::vector<double> &arrivals, double period_ms)
{
    Periods p;
    std::vector<double> errors;
    for (size_t i = 1; i < arrivals.size(); ++i)
        errors.push_back(std::abs((arrivals[i] - arrivals[i - 1]) * 1000.0 - period_ms));
    if (errors.empty())
        return p;
    std::sort(errors.begin(), errors.end());
    auto at = [&](double q) {
        size_t k = static_cast<size_t>(q * static_cast<double>(errors.size() - 1) + 0.5);
        return errors[std::min(k, errors.size() - 1)];
    };
    p.count = errors.size();
    p.p50 = at(0.50);
    p.p99 = at(0.99);
    p.max = errors.back();
    return p;
}

// ================================================================ screen and keys

namespace {

bool read_all(int fd, void *buf, size_t n, int limit_ms)
{
    auto *p = static_cast<unsigned char *>(buf);
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (n > 0) {
        const int left = static_cast<int>(ms_between(Clock::now(), deadline));
        if (left <= 0)
            return false;
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, left) <= 0)
            continue;
        const ssize_t got = ::read(fd, p, n);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            return false;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool write_all(int fd, const void *buf, size_t n)
{
    auto *p = static_cast<const unsigned char *>(buf);
    while (n > 0) {
        const ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
        if (put <= 0) {
            if (put < 0 && errno == EINTR)
                continue;
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

unsigned be16(const unsigned char *b) { return (unsigned(b[0]) << 8) | b[1]; }
uint32_t be32(const unsigned char *b)
{
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

const int kIoMs = 20000;

QImage artwork(const std::string &name)
{
    return QImage(QString::fromStdString(simboard::fixture("app/media/" + name + ".png")))
        .convertToFormat(QImage::Format_RGB32)
        .scaled(272, 480);
}

bool near(QRgb p, QRgb q)
{
    return std::abs(qRed(p) - qRed(q)) <= 8 && std::abs(qGreen(p) - qGreen(q)) <= 8 &&
           std::abs(qBlue(p) - qBlue(q)) <= 8;
}

const char *const kBackgrounds[] = {"Avvio",      "SchermataDiLavoro", "TaraturaStart",
                                    "TaraturaInCorso", "schermataTabella_noButton"};

}  // namespace

bool shows(const QImage &screen, const std::string &background)
{
    if (screen.size() != QSize(272, 480))
        return false;
    static std::map<std::string, QImage> cache;
    auto art = [](const std::string &name) -> const QImage & {
        auto it = cache.find(name);
        if (it == cache.end())
            it = cache.emplace(name, artwork(name)).first;
        return it->second;
    };
    const QImage &mine = art(background);
    for (const char *other : kBackgrounds) {
        if (background == other)
            continue;
        const QImage &theirs = art(other);
        long differ = 0, shown = 0;
        for (int y = 0; y < 480; y += 2) {
            for (int x = 0; x < 272; x += 2) {
                if (near(mine.pixel(x, y), theirs.pixel(x, y)))
                    continue;
                ++differ;
                if (near(screen.pixel(x, y), mine.pixel(x, y)))
                    ++shown;
            }
        }
        if (differ > 0 && shown * 20 < differ * 13)
            return false;
    }
    return true;
}

namespace {

int any_free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

}  // namespace

int free_port()
{
    // Never the same port twice: two programs started one after the other
    // would otherwise both be handed a port that is free now.
    static std::set<int> given;
    for (int tries = 0; tries < 100; ++tries) {
        const int port = any_free_port();
        if (port < 0 || given.insert(port).second)
            return port;
    }
    return -1;
}


Screen::~Screen()
{
    if (fd_ >= 0)
        close(fd_);
}

bool Screen::connect(int port, int limit_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
            break;
        close(fd_);
        fd_ = -1;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Version 3.3: no security negotiation beyond "none".
    char version[12];
    if (!read_all(fd_, version, 12, kIoMs) || std::strncmp(version, "RFB 003.", 8) != 0)
        return false;
    unsigned char b[24];
    if (!write_all(fd_, "RFB 003.003\n", 12) || !read_all(fd_, b, 4, kIoMs) || be32(b) != 1)
        return false;
    const unsigned char shared = 1;
    if (!write_all(fd_, &shared, 1) || !read_all(fd_, b, 24, kIoMs))
        return false;
    const unsigned width = be16(b), height = be16(b + 2);
    std::vector<unsigned char> name(be32(b + 20));
    if (!name.empty() && !read_all(fd_, name.data(), name.size(), kIoMs))
        return false;
    image_ = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    image_.fill(Qt::black);
    // 32-bit little-endian true colour 0x00RRGGBB; raw encoding only.
    const unsigned char format[] = {0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0,
                                    2, 0, 0, 1, 0, 0, 0, 0};
    return write_all(fd_, format, sizeof format) && request(false);
}

bool Screen::request(bool incremental)
{
    const unsigned w = static_cast<unsigned>(image_.width()), h = static_cast<unsigned>(image_.height());
    const unsigned char msg[] = {3, static_cast<unsigned char>(incremental), 0, 0, 0, 0,
                                 static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w),
                                 static_cast<unsigned char>(h >> 8), static_cast<unsigned char>(h)};
    return write_all(fd_, msg, sizeof msg);
}

bool Screen::read_update(int limit_ms)
{
    unsigned char type = 0;
    if (!read_all(fd_, &type, 1, limit_ms))
        return false;
    unsigned char b[16];
    switch (type) {
    case 0: {
        if (!read_all(fd_, b, 3, kIoMs))
            return false;
        const unsigned rects = be16(b + 1);
        for (unsigned r = 0; r < rects; ++r) {
            if (!read_all(fd_, b, 12, kIoMs) || be32(b + 8) != 0)
                return false;
            const unsigned x = be16(b), y = be16(b + 2), w = be16(b + 4), h = be16(b + 6);
            std::vector<unsigned char> px(size_t(w) * h * 4);
            if (!px.empty() && !read_all(fd_, px.data(), px.size(), kIoMs))
                return false;
            for (unsigned row = 0; row < h; ++row)
                for (unsigned col = 0; col < w; ++col) {
                    const unsigned char *p = &px[(size_t(row) * w + col) * 4];
                    if (int(x + col) < image_.width() && int(y + row) < image_.height())
                        image_.setPixel(int(x + col), int(y + row), qRgb(p[2], p[1], p[0]));
                }
        }
        return request(true);
    }
    case 1: {
        if (!read_all(fd_, b, 5, kIoMs))
            return false;
        std::vector<unsigned char> skip(size_t(be16(b + 3)) * 6);
        return skip.empty() || read_all(fd_, skip.data(), skip.size(), kIoMs);
    }
    case 2:
        return true;
    case 3: {
        if (!read_all(fd_, b, 7, kIoMs))
            return false;
        std::vector<unsigned char> skip(be32(b + 3));
        return skip.empty() || read_all(fd_, skip.data(), skip.size(), kIoMs);
    }
    default:
        return false;
    }
}

bool Screen::wait_for(const std::string &background, int limit_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    if (fd_ < 0)
        return false;
    while (!shows(image_, background)) {
        const int left = static_cast<int>(ms_between(Clock::now(), deadline));
        if (left <= 0 || !read_update(left)) {
            if (const char *dump = std::getenv("BENCH_APP_SCREEN_DUMP"))
                image_.save(QString::fromLocal8Bit(dump));
            return false;
        }
    }
    return true;
}

bool Screen::key(unsigned keysym)
{
    for (unsigned char down : {1, 0}) {
        const unsigned char msg[8] = {4, down, 0, 0, static_cast<unsigned char>(keysym >> 24),
                                      static_cast<unsigned char>(keysym >> 16),
                                      static_cast<unsigned char>(keysym >> 8), static_cast<unsigned char>(keysym)};
        if (!write_all(fd_, msg, sizeof msg))
            return false;
    }
    // The server keeps sending updates: read what has come, without waiting.
    pollfd pfd{fd_, POLLIN, 0};
    while (poll(&pfd, 1, 0) > 0)
        if (!read_update(kIoMs))
            return false;
    return true;
}

// ================================================================ the program

namespace {

const char kValgrindDir[] = "/usr/libexec/valgrind";

std::string utf16le(const std::string &ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

void prepare(const simboard::Board &board)
{
    board.write_file("/opt/discLic.cfg", "");
    board.write_file("/opt/targetRatio.txt", utf16le("650\n"));
}

int find_pid(const std::string &board_dir, const std::string &program)
{
    char want[PATH_MAX];
    if (realpath(program.c_str(), want) == nullptr)
        return -1;
    const std::string marker = "SIMBOARD_DIR=" + board_dir;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return -1;
    int found = -1;
    while (dirent *e = readdir(proc)) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        char exe[PATH_MAX];
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        const ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
        if (n <= 0)
            continue;
        exe[n] = '\0';
        if (std::strcmp(exe, want) != 0)
            continue;
        const std::string env = slurp("/proc/" + std::to_string(pid) + "/environ");
        std::istringstream vars(env);
        for (std::string v; std::getline(vars, v, '\0');)
            if (v == marker)
                found = pid;
    }
    closedir(proc);
    return found;
}

long rss_kb(int pid)
{
    if (pid <= 0)
        return 0;
    std::istringstream status(slurp("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

Viewer::Viewer(const simboard::Board &board, const ViewerOptions &options) : board_(board), options_(options)
{
    port_ = options.port > 0 ? options.port : free_port();
    simboard::RunOptions run;
    run.pidns = true;
    run.env = {"QT_QPA_PLATFORM=vnc:size=272x480:port=" + std::to_string(port_)};
    // BENCH_APP_VIEWER_ENV=NAME=VALUE: one more variable for the program.
    if (const char *extra = std::getenv("BENCH_APP_VIEWER_ENV"))
        run.env.push_back(extra);
    std::vector<std::string> argv;
    if (options.callgrind) {
        // The tool binary is started directly: the valgrind wrapper is a
        // script, and the stand-in library is loaded into the board's first
        // program only.
        run.env.push_back(std::string("VALGRIND_LIB=") + kValgrindDir);
        run.env.push_back("VALGRIND_LAUNCHER=/usr/bin/valgrind.bin");
        // With BENCH_APP_CALLGRIND_OUT (a folder) the profiles are kept
        // there for callgrind_annotate.
        const char *out = std::getenv("BENCH_APP_CALLGRIND_OUT");
        argv = {std::string(kValgrindDir) + "/callgrind-amd64-linux", "--tool=callgrind",
                std::string("--callgrind-out-file=") + (out ? "/tmp/callgrind.out" : "/dev/null"),
                options.program};
    } else {
        argv = {options.program};
    }
    process_ = board.spawn(argv, run);
}

Viewer::~Viewer()
{
    if (process_ && process_->running())
        stop();
}

bool Viewer::wait_page(const std::string &background, int limit_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    if (!screen_.connect(port_, limit_ms))
        return false;
    return screen_.wait_for(background, std::max(1, static_cast<int>(ms_between(Clock::now(), deadline))));
}

long Viewer::rss_kb() const
{
    if (options_.callgrind)
        return 0;
    return appbench::rss_kb(find_pid(board_.dir(), options_.program));
}

long long Viewer::stop()
{
    if (!process_)
        return -1;
    process_->signal(SIGTERM);
    process_->wait();
    if (!options_.callgrind)
        return -1;
    if (const char *out = std::getenv("BENCH_APP_CALLGRIND_OUT")) {
        static int kept = 0;
        const std::string to = std::string(out) + "/callgrind.out." + std::to_string(getpid()) + "." +
                               std::to_string(++kept);
        if (std::rename(board_.host("/tmp/callgrind.out").c_str(), to.c_str()) != 0)
            std::fprintf(stderr, "bench_app: no profile kept in %s\n", to.c_str());
    }
    const std::string err = process_->err();
    const size_t at = err.rfind("Collected : ");
    if (at == std::string::npos)
        return -1;
    return std::atoll(err.c_str() + at + std::strlen("Collected : "));
}

}  // namespace appbench
