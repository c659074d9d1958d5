// hwlib_probe: runs functions of libhwtest on the simulated board, step by
// step as the command line says, and prints each step's result after the
// library's own lines.
//
//   hwlib_probe detect
//   hwlib_probe sysfs read PATH ENTRY ATTR        sysfs_attr_read_part, 127 bytes at most
//   hwlib_probe sysfs write PATH ENTRY ATTR TEXT  sysfs_attr_write_part of TEXT and its NUL
//   hwlib_probe sysfs test ATTR EXPECTED          one read test of the runner, verbose
//   hwlib_probe netlink FAMILY        then lines on standard input:
//       wait TIMEOUT_US DEST...       DEST: tN (text of N bytes) or vN (value of N bytes);
//                                     prints "wait#K rc=R DEST-BYTES..." and "done#K"
//       quit
//   hwlib_probe fb DEVICE STEP...     STEP: info alpha alpha-set:EN:VAL key key-set:EN
//                                     mmap clear gauge jalousie cross unmap
//   hwlib_probe video DEVICE STEP...  (see run_video)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <vector>

#include "event_if.h"
#include "fb.h"
#include "hw_detect.h"
#include "sysfs_attr.h"
#include "sysfs_ut.h"
#include "video.h"

namespace {

// Empty pieces are kept: "a::b" split at ':' gives "a", "" and "b". An empty string gives one
// empty piece, so element 0 exists for every caller.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t pos = s.find(sep, start);
        parts.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos)
            return parts;
        start = pos + 1;
    }
}

// Base 0 lets the prefix choose the base: "0x10" is 16, "010" is 8 and "10" is ten. Text that
// doesn't start with a number gives 0.
long num(const std::string &s) { return std::strtol(s.c_str(), nullptr, 0); }

// Two lowercase digits per byte without separators, so the bytes 0x0a 0xff become "0aff".
std::string hex(const unsigned char *p, size_t n)
{
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        out += b;
    }
    return out;
}

// ------------------------------------------------------------ board detection

int run_detect()
{
    hw_detect_variants_t v = hw_detect_get_variant();
    std::printf("variant %d\nname '%s'\n", static_cast<int>(v), hw_detect_boardname(v));
    return 0;
}

// ------------------------------------------------------------ sysfs

int run_sysfs(int argc, char **argv)
{
    // main passes its arguments from the operation on, so argv[0] is the operation itself and the
    // counts below include it: "read" plus three operands makes 4.
    std::string op = argv[0];
    if (op == "read" && argc == 4) {
        char buf[128];
        std::memset(buf, 0, sizeof buf);
        ssize_t n = sysfs_attr_read_part(argv[1], argv[2], argv[3], buf, sizeof buf - 1);
        // The read is limited to 127 bytes, so the terminator fits in buf even after a full read.
        // A negative n is an error and must not be used as an index.
        if (n >= 0)
            buf[n] = '\0';
        std::printf("read rc=%d text='%s'\n", static_cast<int>(n), n >= 0 ? buf : "");
        return 0;
    }
    if (op == "write" && argc == 5) {
        // The length includes the NUL, so writing "resume" passes 7 bytes.
        ssize_t n = sysfs_attr_write_part(argv[1], argv[2], argv[3], argv[4], std::strlen(argv[4]) + 1);
        std::printf("write rc=%d\n", static_cast<int>(n));
        return 0;
    }
    if (op == "test" && argc == 3) {
        char buf[129];
        std::string expected = argv[2];
        // The expected count is one more than the length of the text, 6 for "1.2.0", which is also
        // what a plain read of such an attribute returns. buf has one byte more than the 128 given
        // here.
        struct sysfs_attr_test t = {"read", argv[1], SAO_READ, static_cast<int>(expected.size() + 1), buf, 128,
                                    argv[2], 0, nullptr, 0, nullptr, nullptr};
        // The runner's result becomes the exit status of the probe; the board tests expect 0 when
        // the test passes and 1 when it fails.
        return sysfs_perform_attr_test_list(&t, 1, 1, 1, 0, nullptr);
    }
    return 2;
}

// ------------------------------------------------------------ netlink

constexpr size_t kCanary = 16;
// Two different patterns tell two things apart: 0xEE left inside a destination shows bytes the
// library didn't write, while a changed 0xCC behind it shows a write past the end.
constexpr unsigned char kCanaryByte = 0xCC, kFill = 0xEE;

// A destination with a canary after it.
struct Dest {
    bool text;
    size_t size;
    std::vector<unsigned char> bytes;  // size + kCanary
    void *data() { return bytes.data(); }
    // The size as the library takes it: wrapped in EVENT_IF_TEXT for a text destination, plain for
    // a value.
    size_t arg() const { return text ? EVENT_IF_TEXT(size) : size; }
    bool canary_intact() const
    {
        // Starts at the first byte after the destination, so what was written inside it has no
        // influence on the result.
        for (size_t i = size; i < bytes.size(); ++i) {
            if (bytes[i] != kCanaryByte)
                return false;
        }
        return true;
    }
};

// The destinations are passed as separate arguments, and their number must be fixed when
// compiling, hence one case per count. The count before the pairs has to equal the number of pairs
// that follow. More than five destinations give -100 without calling the library.
int wait_with(int s, int family, unsigned timeout, std::vector<Dest> &d)
{
    switch (d.size()) {
    case 0: return event_if_waitevent(s, family, 1, timeout, 0);
    case 1: return event_if_waitevent(s, family, 1, timeout, 1, d[0].data(), d[0].arg());
    case 2: return event_if_waitevent(s, family, 1, timeout, 2, d[0].data(), d[0].arg(), d[1].data(), d[1].arg());
    case 3:
        return event_if_waitevent(s, family, 1, timeout, 3, d[0].data(), d[0].arg(), d[1].data(), d[1].arg(),
                                  d[2].data(), d[2].arg());
    case 4:
        return event_if_waitevent(s, family, 1, timeout, 4, d[0].data(), d[0].arg(), d[1].data(), d[1].arg(),
                                  d[2].data(), d[2].arg(), d[3].data(), d[3].arg());
    case 5:
        return event_if_waitevent(s, family, 1, timeout, 5, d[0].data(), d[0].arg(), d[1].data(), d[1].arg(),
                                  d[2].data(), d[2].arg(), d[3].data(), d[3].arg(), d[4].data(), d[4].arg());
    default: return -100;
    }
}

int run_netlink(const char *family)
{
    // Starting values that stay visible in the connect line if the call stores nothing: family_id
    // -7, an empty group and group_id 0.
    int family_id = -7;
    char group[32];
    std::memset(group, 0, sizeof group);
    unsigned int group_id = 0;
    int s = event_if_connect(family, &family_id, group, &group_id);
    std::printf("connect rc=%d family_id=%d group='%s' group_id=%u\n", s < 0 ? -1 : 0, family_id, group, group_id);
    // Standard output is fully buffered when it is a pipe, so without the flush a program driving
    // the probe would wait for this line in vain.
    std::fflush(stdout);
    if (s < 0)
        return 1;
    std::string line;
    int call = 0;
    while (std::getline(std::cin, line)) {
        auto words = split(line, ' ');
        if (words[0] == "quit")
            break;
        // Lines that are no complete wait request are skipped without output and don't advance the
        // call number.
        if (words[0] != "wait" || words.size() < 2)
            continue;
        std::vector<Dest> dests;
        for (size_t i = 2; i < words.size(); ++i) {
            Dest d;
            // A leading 't' selects text; any other letter is taken as a value.
            d.text = words[i][0] == 't';
            d.size = static_cast<size_t>(num(words[i].substr(1)));
            // The whole buffer gets the canary byte first, then its front part is overwritten with
            // the fill byte. For "t4" that makes 20 bytes: 4 of 0xEE followed by 16 of 0xCC.
            d.bytes.assign(d.size + kCanary, kCanaryByte);
            std::fill(d.bytes.begin(), d.bytes.begin() + static_cast<long>(d.size), kFill);
            dests.push_back(std::move(d));
        }
        int rc = wait_with(s, family_id, static_cast<unsigned>(num(words[1])), dests);
        // Numbering starts at 1, and the done line below repeats the same number so that a reader
        // can pair the two.
        std::printf("wait#%d rc=%d", ++call, rc);
        // The bytes are printed whatever rc is, so a timed-out wait also shows what became of its
        // destinations. An untouched "v2" prints as "eeee".
        for (const auto &d : dests)
            std::printf(" %s%s", hex(d.bytes.data(), d.size).c_str(), d.canary_intact() ? "" : "!canary");
        std::printf("\ndone#%d\n", call);
        std::fflush(stdout);
    }
    event_if_disconnect(s);
    return 0;
}

// ------------------------------------------------------------ framebuffer

int run_fb(const char *device, int argc, char **argv)
{
    int fd = fb_open(device);
    std::printf("open rc=%d\n", fd < 0 ? -1 : 0);
    if (fd < 0)
        return 1;
    // var, fbp and size carry state from step to step. An mmap step without an earlier info step
    // hands the library a zeroed var.
    struct fb_var_screeninfo var;
    std::memset(&var, 0, sizeof var);
    // MAP_FAILED stands for "no mapping" throughout the loop, and the drawing and unmap steps are
    // accepted only while fbp differs from it.
    char *fbp = static_cast<char *>(MAP_FAILED);
    size_t size = 0;
    for (int i = 0; i < argc; ++i) {
        // The step name comes first and its operands follow, so "alpha-set:1:128" gives three
        // parts, and the size checks below count the name too.
        auto w = split(argv[i], ':');
        const std::string &s = w[0];
        int rc = 0;
        if (s == "info")
            rc = fb_get_var_screeninfo(fd, &var);
        else if (s == "alpha")
            rc = fb_get_global_alpha(fd);
        else if (s == "alpha-set" && w.size() == 3)
            rc = fb_set_global_alpha(fd, static_cast<int>(num(w[1])), static_cast<uint8_t>(num(w[2])));
        else if (s == "key")
            rc = fb_get_color_key(fd);
        else if (s == "key-set" && w.size() == 2)
            rc = fb_set_color_key(fd, static_cast<int>(num(w[1])));
        else if (s == "mmap") {
            fbp = fb_mmap(fd, &var, &size);
            rc = fbp == MAP_FAILED ? -1 : 0;
            if (rc == 0)
                std::printf("mapped %zu bytes\n", size);
        } else if (fbp != MAP_FAILED && s == "clear")
            fb_clear_screen(fbp, size);
        else if (fbp != MAP_FAILED && s == "gauge")
            draw_gray_color_gauge(fbp, &var);
        else if (fbp != MAP_FAILED && s == "jalousie")
            draw_color_key_jalousie(fbp, &var);
        else if (fbp != MAP_FAILED && s == "cross")
            draw_cross_hair(fbp, &var);
        else if (fbp != MAP_FAILED && s == "unmap") {
            fb_munmap(fbp, size);
            // Marks the mapping as gone, so that later drawing steps are refused and the end of
            // the function doesn't unmap a second time.
            fbp = static_cast<char *>(MAP_FAILED);
        } else {
            // Also reached by a known step with the wrong number of operands and by a drawing step
            // without a mapping. The remaining steps are not run.
            std::printf("unknown step %s\n", argv[i]);
            return 2;
        }
        std::printf("%s rc=%d\n", s.c_str(), rc);
    }
    if (fbp != MAP_FAILED)
        fb_munmap(fbp, size);
    std::printf("close rc=%d\n", fb_close(fd));
    return 0;
}

// ------------------------------------------------------------ video

// Mappings of the camera's buffer memory in this process.
int mapped_buffers()
{
    // Each line of this file describes one mapping of the process, so counting the lines that
    // contain the buffer file's name counts the mappings. The result is -1 if the file can't be
    // opened.
    FILE *f = std::fopen("/proc/self/maps", "r");
    if (f == nullptr)
        return -1;
    char line[512];
    int n = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strstr(line, "v4l2-buffers") != nullptr)
            ++n;
    }
    std::fclose(f);
    return n;
}

// Reads four parts from index at on: left, top, width, height. The caller must have checked that w
// has at least at + 4 parts, as crop-set does with 6 parts and at = 2.
v4l2_rect rect_of(const std::vector<std::string> &w, size_t at)
{
    v4l2_rect r;
    r.left = static_cast<int32_t>(num(w[at]));
    r.top = static_cast<int32_t>(num(w[at + 1]));
    r.width = static_cast<uint32_t>(num(w[at + 2]));
    r.height = static_cast<uint32_t>(num(w[at + 3]));
    return r;
}

// Names shorter than four characters are padded with zero bytes, and longer ones are cut after the
// fourth.
uint32_t fourcc_of(const std::string &s)
{
    char c[4] = {0, 0, 0, 0};
    std::memcpy(c, s.data(), std::min<size_t>(4, s.size()));
    return v4l2_fourcc(c[0], c[1], c[2], c[3]);
}

int run_video(const char *device, int argc, char **argv)
{
    int fd = video_open(device);
    std::printf("open rc=%d\n", fd < 0 ? -1 : 0);
    if (fd < 0)
        return 1;
    // Controls that differ only in their functions: "hflip" calls get and "hflip-set:1" calls set.
    // A null set, as for ifcount, means there is no "-set" step.
    struct {
        const char *name;
        int (*get)(int);
        int (*set)(int, int);
    } controls[] = {
        {"ifcount", video_get_interface_count, nullptr},
        {"if", video_get_interface, video_set_interface},
        {"hflip", video_get_hflip, video_set_hflip},
        {"vflip", video_get_vflip, video_set_vflip},
        {"rotation", video_get_rotation, video_set_rotation},
        {"brightness", video_get_brightness, video_set_brightness},
        {"contrast", video_get_contrast, video_set_contrast},
        {"saturation", video_get_saturation, video_set_saturation},
        {"hue", video_get_hue, video_set_hue},
        {"cco", video_get_cco_state, video_set_cco_state},
    };
    // reqbuf and format are shared by the steps, which makes their order matter: reqbufs or user
    // fills reqbuf for prepare, start and dequeue, and the user step takes its buffer size from
    // format.
    struct v4l2_requestbuffers reqbuf;
    std::memset(&reqbuf, 0, sizeof reqbuf);
    struct v4l2_format format;
    std::memset(&format, 0, sizeof format);
    video_buffer_t *bufs = nullptr;
    size_t nbufs = 0;
    // user owns the memory and user_bufs only points into it, so user must not be changed or
    // destroyed while the driver may still fill the buffers.
    std::vector<std::vector<char>> user;
    std::vector<video_buffer_t> user_bufs;
    for (int i = 0; i < argc; ++i) {
        auto w = split(argv[i], ':');
        const std::string &s = w[0];
        int rc = 0;
        bool known = true;
        if (s == "caps")
            rc = video_query_capabilities(fd);
        else if (s == "std")
            rc = video_query_standard(fd);
        else if (s == "inputs")
            video_query_inputs(fd);
        else if (s == "input")
            rc = video_get_input(fd);
        else if (s == "input-set" && w.size() == 2)
            rc = video_set_input(fd, static_cast<int>(num(w[1])));
        else if (s == "cropcap" && w.size() == 2)
            rc = video_query_cropcap(fd, static_cast<v4l2_buf_type>(num(w[1])));
        else if (s == "crop" && w.size() == 2)
            rc = video_get_crop(fd, static_cast<v4l2_buf_type>(num(w[1])));
        else if (s == "crop-set" && w.size() == 6)
            rc = video_set_crop(fd, rect_of(w, 2), static_cast<v4l2_buf_type>(num(w[1])));
        else if (s == "controls")
            video_query_controls(fd);
        else if (s == "window")
            rc = video_get_overlay_window(fd);
        else if (s == "window-set" && w.size() == 5)
            rc = video_set_overlay_window(fd, rect_of(w, 1));
        else if (s == "overlay-start")
            rc = video_start_overlay(fd);
        else if (s == "overlay-stop")
            rc = video_stop_overlay(fd);
        else if (s == "fmt")
            rc = video_get_capture_format(fd, &format);
        else if (s == "fmt-set" && w.size() == 5) {
            // Clears what an earlier fmt or fmt-set left behind, so only the four values given
            // here are requested.
            std::memset(&format, 0, sizeof format);
            format.fmt.pix.width = static_cast<uint32_t>(num(w[1]));
            format.fmt.pix.height = static_cast<uint32_t>(num(w[2]));
            format.fmt.pix.pixelformat = fourcc_of(w[3]);
            format.fmt.pix.field = static_cast<uint32_t>(num(w[4]));
            rc = video_set_capture_format(fd, &format);
        } else if (s == "reqbufs" && w.size() == 2)
            rc = video_request_cap_mmap_buffers(fd, &reqbuf, static_cast<size_t>(num(w[1])));
        else if (s == "prepare") {
            // Kept apart from reqbuf because a later user step overwrites reqbuf, while the
            // release needs the count that was prepared.
            nbufs = reqbuf.count;
            rc = video_prepare_cap_mmap_buffers(fd, &bufs, nbufs);
            std::printf("handed out %s, mapped buffers %d\n", bufs ? "buffers" : "nothing", mapped_buffers());
        } else if (s == "release") {
            video_release_cap_mmap_buffers(bufs, nbufs);
            // The release at the end of the function runs in any case and must not get the pointer
            // already released here.
            bufs = nullptr;
            std::printf("mapped buffers %d\n", mapped_buffers());
        } else if (s == "user" && w.size() == 2) {
            // User memory buffers instead of mapped ones.
            std::memset(&reqbuf, 0, sizeof reqbuf);
            reqbuf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            reqbuf.memory = V4L2_MEMORY_USERPTR;
            reqbuf.count = static_cast<uint32_t>(num(w[1]));
            rc = ioctl(fd, VIDIOC_REQBUFS, &reqbuf);
            // The driver may change the count in the request, so the number of buffers follows
            // reqbuf.count and not the operand. sizeimage is 0 until a fmt or fmt-set step has
            // filled format, and the buffers would then be empty.
            user.assign(reqbuf.count, std::vector<char>(format.fmt.pix.sizeimage));
            user_bufs.clear();
            // Iterates by reference, since pointers into copies would dangle after each pass.
            for (auto &u : user)
                user_bufs.push_back({u.data(), u.size()});
        } else if (s == "start")
            rc = video_start_capturing(fd, &reqbuf, user_bufs.empty() ? nullptr : user_bufs.data());
        else if (s == "dequeue") {
            struct v4l2_buffer buf;
            rc = video_dequeue_cap_buffer(fd, &reqbuf, &buf, 1);
            if (rc == 0) {
                // buf.index names the filled buffer; the memory type of the last request decides
                // which of the two arrays it refers to.
                const unsigned char *p = reqbuf.memory == V4L2_MEMORY_USERPTR
                                             ? reinterpret_cast<unsigned char *>(user[buf.index].data())
                                             : static_cast<unsigned char *>(bufs[buf.index].start);
                // Looks at the first byte before queueing, because the driver may write to the
                // buffer again once it has it back. The rc printed for the step is then that of
                // the queueing.
                std::printf("buffer %u starts 0x%02x\n", buf.index, p[0]);
                rc = video_queue_cap_buffer(fd, &buf);
            }
        } else if (s == "stop")
            rc = video_stop_capturing(fd);
        else if (s == "still" && w.size() == 2) {
            std::vector<char> b(static_cast<size_t>(num(w[1])));
            rc = video_still_capture(fd, b.data(), b.size());
        } else {
            // The remaining names are looked up in the table, and known stays false if neither a
            // getter nor a setter with its one operand matches.
            known = false;
            for (const auto &c : controls) {
                if (s == c.name) {
                    rc = c.get(fd);
                    known = true;
                } else if (c.set != nullptr && s == std::string(c.name) + "-set" && w.size() == 2) {
                    rc = c.set(fd, static_cast<int>(num(w[1])));
                    known = true;
                }
            }
        }
        if (!known) {
            std::printf("unknown step %s\n", argv[i]);
            return 2;
        }
        std::printf("%s rc=%d\n", s.c_str(), rc);
    }
    video_release_cap_mmap_buffers(bufs, nbufs);
    std::printf("close rc=%d\n", video_close(fd));
    return 0;
}

}  // namespace

// Steps start after the device name, at argv + 3. With no steps given, fb and video just open and
// close the device. Exit status 2 stands for a wrong command line, here as in the functions
// called.
int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "detect") == 0)
        return run_detect();
    if (argc >= 3 && std::strcmp(argv[1], "sysfs") == 0)
        return run_sysfs(argc - 2, argv + 2);
    if (argc >= 3 && std::strcmp(argv[1], "netlink") == 0)
        return run_netlink(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "fb") == 0)
        return run_fb(argv[2], argc - 3, argv + 3);
    if (argc >= 3 && std::strcmp(argv[1], "video") == 0)
        return run_video(argv[2], argc - 3, argv + 3);
    std::fprintf(stderr, "usage: hwlib_probe detect | sysfs ... | netlink FAMILY | fb DEVICE STEP... | video DEVICE STEP...\n");
    return 2;
}
