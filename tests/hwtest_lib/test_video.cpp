// The Video4Linux2 functions against the simulated camera: queries,
// controls with the driver's own read-back values, overlay, capture.
#include <cstdlib>
#include <gtest/gtest.h>
#include <cctype>
#include <string>
#include <vector>

#include "board.h"
#include "board_files.h"

namespace {

using simboard::Board;

// Drives the video functions through a probe program whose path comes from the HWLIB_PROBE
// environment variable, which must be set. A test describes the camera in v4l2.conf, run_video()
// hands the probe a list of steps, and the result holds exit status, standard output and error
// text. report() drops the probe's own lines from the output, while the board's log shows which
// requests reached the simulated driver. The steps of one run work on one opened device, so their
// order matters: buffers are requested, prepared, started, dequeued and stopped.
std::string probe() { return std::getenv("HWLIB_PROBE"); }

// steps is taken by value because three entries go in front of it: {"caps"} becomes the probe's
// path, video, /dev/video, caps. The caller's list, which FailuresNameTheStep still reads after
// the run, stays as it was.
simboard::Result run_video(const Board &b, std::vector<std::string> steps, const std::string &device = "/dev/video")
{
    steps.insert(steps.begin(), {probe(), "video", device});
    return b.run(steps);
}

// The extra text is appended as it is, so it has to consist of whole lines. The device line gives
// the camera two names, /dev/video and /dev/video0. Assigning a new camera() to a board replaces
// its settings, whereas write_board_file() changes them on the same board.
Board camera(const std::string &more = "")
{
    Board b;
    write_board_file(b, "v4l2.conf", "device /dev/video /dev/video0\n" + more);
    return b;
}

// The library's report lines (the probe's own lines end in "rc=N").
std::string report(const std::string &out)
{
    std::string lines;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        // end is moved past the newline so that kept lines still carry it; a last line without one
        // runs to the end of the text.
        end = end == std::string::npos ? out.size() : end + 1;
        std::string line = out.substr(at, end - at);
        // Drops lines such as "caps rc=0" and the library's line about the device being opened,
        // which would otherwise start each report. rfind with position 0 matches at the start of
        // the line and nowhere else.
        if (line.find(" rc=") == std::string::npos && line.rfind(" - using video capture device:", 0) != 0)
            lines += line;
        at = end;
    }
    return lines;
}

// Buffer addresses ("0: 0x7f...") become ADDRESS, time stamps ("[12.000345]") TIME.
std::string without_addresses_and_times(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // The four characters ": 0x" must be followed by a hex digit, and the length test comes
        // first so that text[i + 4] is not read past the end. "0: 0x7f12" becomes "0: ADDRESS",
        // while the size line "0: 155648 bytes" has no 0x and is copied unchanged.
        if (text.compare(i, 4, ": 0x") == 0 && i + 4 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 4]))) {
            out += ": ADDRESS";
            i += 4;
            while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])))
                ++i;
        } else if (text[i] == '[' && (i == 0 || text[i - 1] == '\n')) {
            // A bracket counts as a time stamp just at the start of a line, as in "[12.000345]
            // sequence 0", which becomes "[TIME] sequence 0". Without a closing bracket the rest
            // of the text is swallowed.
            size_t close = text.find(']', i);
            out += "[TIME]";
            i = close == std::string::npos ? text.size() : close + 1;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The first run compares the whole output, probe lines included, and so also fixes the order open,
// step, close. The later run looks at the report alone, with values taken from the configuration.
TEST(Video, CapabilitiesOfTheCamera)
{
    Board b = camera();
    auto r = run_video(b, {"caps"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, " - using video capture device:          /dev/video\n"
                     "open rc=0\n"
                     " - video driver name:                   mx3-camera\n"
                     " - video card name:                     camera\n"
                     " - video bus info:                      platform:mx3-camera.0\n"
                     " - video driver version:                2.6.32\n"
                     " - video device capabilities:           VIDEO_CAPTURE VIDEO_OVERLAY READWRITE STREAMING\n"
                     "caps rc=0\n"
                     "close rc=0\n");
    write_board_file(b, "v4l2.conf",
                     "device /dev/video0\ndriver other\ncard \"Camera board 2\"\nversion 0x030A05\ncaps 0x04000005\n");
    // The new configuration names /dev/video0 alone, so the device is passed explicitly. Version
    // 0x030A05 is split into its bytes 3, 10 and 5. Capabilities 0x04000005 are the bits 0x1 for
    // capture, 0x4 for overlay and 0x04000000 for streaming; READWRITE is not set and must be
    // missing from the line. The bus info is not configured and keeps its default.
    r = run_video(b, {"caps"}, "/dev/video0");
    EXPECT_EQ(report(r.out), " - video driver name:                   other\n"
                             " - video card name:                     Camera board 2\n"
                             " - video bus info:                      platform:mx3-camera.0\n"
                             " - video driver version:                3.10.5\n"
                             " - video device capabilities:           VIDEO_CAPTURE VIDEO_OVERLAY STREAMING\n");
}

// The names belong to complete values, not to single bits. 0x600 is PAL but its part 0x200 is not
// recognized, and 0x1000 is not either although it is contained in the NTSC value 0xB000. 0xFFFF,
// which joins the PAL and NTSC values of the table, has no name of its own.
TEST(Video, StandardsByExactValue)
{
    struct Case {
        const char *std;
        const char *line;
    } cases[] = {
        {"0xFF", "PAL (0xFF)"},       {"0x100", "PAL (0x100)"},     {"0x600", "PAL (0x600)"},
        {"0x800", "PAL (0x800)"},     {"0xB000", "NTSC (0xB000)"},  {"0x4000", "NTSC (0x4000)"},
        {"0xFF0000", "SECAM (0xFF0000)"}, {"0x1000", "unrecognized (0x1000)"}, {"0x200", "unrecognized (0x200)"},
        {"0xFFFF", "unrecognized (0xFFFF)"}, {"0", "unrecognized (0x0)"},
    };
    Board b = camera();
    for (const auto &c : cases) {
        // The same board is used for the whole table; writing the file again before each run is
        // enough to change the standard.
        write_board_file(b, "v4l2.conf", std::string("device /dev/video\nstd ") + c.std + "\n");
        auto r = run_video(b, {"std"});
        EXPECT_EQ(report(r.out), std::string(" - video standard:                      ") + c.line + "\n") << c.std;
    }
    // A camera that cannot tell its standard: the failure line on standard output.
    write_board_file(b, "v4l2.conf", "device /dev/video\nfail VIDIOC_QUERYSTD EIO\n");
    auto r = run_video(b, {"std"});
    EXPECT_EQ(report(r.out), "Failed to read video standard, error 5 (Input/output error)\n");
    // report() has removed this line because it contains " rc=", so the return code is looked up
    // in the raw output.
    EXPECT_NE(r.out.find("std rc=-1"), std::string::npos);
    // The queries in FailuresNameTheStep put their failure line on the error stream; this one must
    // leave it empty.
    EXPECT_EQ(r.err, "");
}

TEST(Video, InputPaths)
{
    // The number after the name is the input type: 2 prints as CAMERA, 1 as TUNER, and 7 and 0 as
    // unknown. The order of the lines gives the index, 0 to 3. With "keep input" the driver
    // accepts a new input but stays on the old one.
    Board b = camera("input Camera 2 0\ninput \"Tuner in\" 1 0x10\ninput Other 7 0\ninput None 0 0\nkeep input\n");
    auto r = run_video(b, {"inputs", "input", "input-set:2", "input-set:4"});
    // Setting input 2 succeeds, yet the line afterwards says 0, because the library prints what it
    // reads back and not what was asked for. Input 4 does not exist; the set fails, so there is no
    // "using" line after its request.
    EXPECT_EQ(report(r.out), " - available input paths:\n"
                             "\t0: name='Camera'; type=CAMERA; capabilities=0x00000000\n"
                             "\t1: name='Tuner in'; type=TUNER; capabilities=0x00000010\n"
                             "\t2: name='Other'; type=unknown; capabilities=0x00000000\n"
                             "\t3: name='None'; type=unknown; capabilities=0x00000000\n"
                             " - actual input path:                   0\n"
                             " - requested input path:                2\n"
                             " - using input path:                    0\n"
                             " - requested input path:                4\n");
    EXPECT_EQ(r.err, "Failed to set new input path, error 22 (Invalid argument)\n");

    // after=1 lets one VIDIOC_G_INPUT pass. The input step uses it up, so the failure hits the
    // read-back inside input-set.
    b = camera("input A 2 0\ninput B 2 0\nfail VIDIOC_G_INPUT EIO after=1\n");
    r = run_video(b, {"input", "input-set:1"});
    EXPECT_EQ(report(r.out), " - actual input path:                   0\n"
                             " - requested input path:                1\n");
    EXPECT_EQ(r.err, "Failed to read back new input path, error 5 (Input/output error)\n");
    // Shows that the set request had reached the driver before the read-back failed: the -1 of the
    // step does not mean that the input is unchanged.
    EXPECT_NE(b.log().find("v4l2: /dev/video VIDIOC_S_INPUT 1"), std::string::npos) << b.log();
}

// Compares the listing as a whole, order included. Flag names are printed with a space after each,
// which is why a line ends in "SLIDER " and a control without flags ends right after the equals
// sign.
TEST(Video, ControlList)
{
    Board b = camera();
    auto r = run_video(b, {"controls"});
    EXPECT_EQ(report(r.out), " - available video controls:\n"
                             "\tBrightness: min=0; max=255, step=1, default=128, flags=SLIDER \n"
                             "\tContrast: min=0; max=255, step=1, default=128, flags=SLIDER \n"
                             "\tSaturation: min=0; max=255, step=1, default=128, flags=SLIDER \n"
                             "\tHue: min=-128; max=127, step=1, default=0, flags=SLIDER \n"
                             "\tHorizontal Flip: min=0; max=1, step=1, default=0, flags=\n"
                             "\tVertical Flip: min=0; max=1, step=1, default=0, flags=\n"
                             "\tRotate: min=0; max=270, step=90, default=0, flags=\n"
                             "\tInterface Count: min=2; max=2, step=1, default=2, flags=READ_ONLY \n"
                             "\tVideo Interface: min=0; max=1, step=1, default=0, flags=\n"
                             "\tCamera Control Output: min=0; max=1, step=1, default=0, flags=\n");
    // No private controls, one control with every flag; the last private id asked is +99.
    b = camera("no_control private\nno_control 0x980903\ncontrol 0x980910 Gamma 0 10 1 5 5 0x7F\n"
               "control 0x8000063 Last 0 1 1 0\ncontrol 0x8000064 Beyond 0 1 1 0\n");
    // Removing control 0x980903 takes Hue out without ending the listing: Gamma, at 0x980910, and
    // the flip controls still follow. Gamma's flags 0x7F set seven bits and give seven names, and
    // DISABLED does not hide it. In the private range 0x8000063 is base + 99 and is listed as
    // Last; 0x8000064 is base + 100 and must not appear.
    r = run_video(b, {"controls"});
    EXPECT_EQ(report(r.out), " - available video controls:\n"
                             "\tBrightness: min=0; max=255, step=1, default=128, flags=SLIDER \n"
                             "\tContrast: min=0; max=255, step=1, default=128, flags=SLIDER \n"
                             "\tSaturation: min=0; max=255, step=1, default=128, flags=SLIDER \n"
                             "\tGamma: min=0; max=10, step=1, default=5, "
                             "flags=DISABLED GRABBED READ_ONLY UPDATE INACTIVE SLIDER WRITE_ONLY \n"
                             "\tHorizontal Flip: min=0; max=1, step=1, default=0, flags=\n"
                             "\tVertical Flip: min=0; max=1, step=1, default=0, flags=\n"
                             "\tRotate: min=0; max=270, step=90, default=0, flags=\n"
                             "\tLast: min=0; max=1, step=1, default=0, flags=\n");
}

// Setting a control prints the request and then the value read back, which may differ. Brightness
// 300 is limited to its maximum 255 and contrast -5 to its minimum 0, and rotation 100 ends at 90
// because its step is 90. Hue -20 lies within -128 to 127 and stays.
TEST(Video, ControlsReportTheValueReadBack)
{
    // 0x980914 is the horizontal flip. The driver takes the request but keeps the old value, so
    // the report says requested 1, using 0, while the vertical flip does change to 1.
    Board b = camera("keep 0x980914\n");
    auto r = run_video(b, {"ifcount", "if", "if-set:1", "hflip", "hflip-set:1", "vflip-set:1", "rotation",
                           "rotation-set:100", "brightness-set:300", "contrast-set:-5", "saturation", "hue-set:-20",
                           "cco", "cco-set:1"});
    EXPECT_EQ(report(r.out), " - supported number of interfaces:      2\n"
                             " - actual video interface:              0\n"
                             " - requested video input:               1\n"
                             " - using video input:                   1\n"
                             " - actual horizontal flip value:        0\n"
                             " - requested horizontal flip value:     1\n"
                             " - using horizontal flip value:         0\n"
                             " - requested vertical flip value:       1\n"
                             " - using vertical flip value:           1\n"
                             " - actual rotation angle:               0 degree\n"
                             " - requested rotation angle:            100 degree\n"
                             " - using rotation angle:                90 degree\n"
                             " - requested brightness value:          300\n"
                             " - using brightness value:              255\n"
                             " - requested contrast value:            -5\n"
                             " - using contrast value:                0\n"
                             " - actual saturation value:             128\n"
                             " - requested hue value:                 -20\n"
                             " - using hue value:                     -20\n"
                             " - actual camera control output state:  0\n"
                             " - requested camera control output state: 1\n"
                             " - using camera control output state:   1\n");
    EXPECT_EQ(r.err, "");
    // A value that the driver adjusted or ignored is not an error: no step may return -1 here.
    EXPECT_EQ(r.out.find("rc=-1"), std::string::npos);
    // The log gives the value asked for and, after the arrow, the one the driver holds. The
    // horizontal flip was really requested as 1; the 0 in the report does not come from a request
    // that was never sent.
    EXPECT_NE(b.log().find("v4l2: /dev/video VIDIOC_S_CTRL 0x980914=1 -> 0"), std::string::npos) << b.log();
    EXPECT_NE(b.log().find("v4l2: /dev/video VIDIOC_S_CTRL 0x8000007=1 -> 1"), std::string::npos) << b.log();
}

// Each row adds one line to the configuration, or none, and expects its last step to fail with one
// exact message. Rows without a line rely on the driver's own refusal, as for crop type 7 or a
// dequeue before anything was queued. A set and its read-back have different messages, so a
// failing VIDIOC_G_CTRL in saturation-set is told apart from a failing VIDIOC_S_CTRL in hue-set.
// The queue failure shows up in the start step, which is where the buffers are queued.
TEST(Video, FailuresNameTheStep)
{
    struct Case {
        std::string conf;
        std::vector<std::string> steps;
        std::string err;
    } cases[] = {
        {"fail VIDIOC_QUERYCAP EIO", {"caps"}, "Failed to read video device capabilities, error 5 (Input/output error)\n"},
        {"fail VIDIOC_G_INPUT EIO", {"input"}, "Failed to read actual input path, error 5 (Input/output error)\n"},
        {"fail VIDIOC_CROPCAP EINVAL", {"cropcap:3"}, "Failed to read cropping capabilities, error 22 (Invalid argument)\n"},
        {"fail VIDIOC_G_CROP EINVAL", {"crop:3"}, "Failed to read actual crop settings, error 22 (Invalid argument)\n"},
        {"fail VIDIOC_S_CROP EBUSY", {"crop-set:3:0:0:10:10"}, "Failed to set new crop settings, error 16 (Device or resource busy)\n"},
        {"fail VIDIOC_G_CROP EIO after=0", {"crop-set:3:0:0:10:10"}, "Failed to read back new crop settings, error 5 (Input/output error)\n"},
        {"", {"crop-set:7:0:0:10:10"}, "Failed to set new crop settings, error 22 (Invalid argument)\n"},
        {"fail VIDIOC_G_CTRL EIO id=0x980914", {"vflip", "hflip"}, "Failed to read video control, error 5 (Input/output error)\n"},
        {"fail VIDIOC_S_CTRL EBUSY", {"hue-set:1"}, "Failed to set video control, error 16 (Device or resource busy)\n"},
        {"fail VIDIOC_G_CTRL EIO", {"saturation-set:1"}, "Failed to read back video control value, error 5 (Input/output error)\n"},
        {"no_control all", {"hflip-set:1"}, "Failed to set video control, error 22 (Invalid argument)\n"},
        {"fail VIDIOC_G_FMT EIO", {"window"}, "Failed to read actual overlay window, error 5 (Input/output error)\n"},
        {"fail VIDIOC_S_FMT EIO", {"window-set:0:0:10:10"}, "Failed to set overlay window, error 5 (Input/output error)\n"},
        {"fail VIDIOC_G_FMT EIO", {"fmt"}, "Failed to read actual capture size, error 5 (Input/output error)\n"},
        {"fail VIDIOC_S_FMT EINVAL", {"fmt-set:320:240:RGBP:0"}, "Failed to set capture size, error 22 (Invalid argument)\n"},
        {"fail VIDIOC_REQBUFS ENOMEM", {"reqbufs:4"}, "Failed to request capture buffers, error 12 (Cannot allocate memory)\n"},
        {"fail VIDIOC_QBUF EIO", {"reqbufs:2", "prepare", "start"}, "Failed to queue capture buffer, error 5 (Input/output error)\n"},
        {"fail VIDIOC_STREAMON EIO", {"reqbufs:2", "prepare", "start"}, "Failed to start video stream, error 5 (Input/output error)\n"},
        {"", {"reqbufs:2", "dequeue"}, "Failed to read capture buffer, error 22 (Invalid argument)\n"},
        {"fail VIDIOC_STREAMOFF EIO", {"stop"}, "Failed to stop video stream, error 5 (Input/output error)\n"},
        {"fail read EIO", {"still:100"}, "Failed to capture still image from video capture device, error 5 (Input/output error)\n"},
    };
    Board b = camera();
    for (const auto &c : cases) {
        write_board_file(b, "v4l2.conf", "device /dev/video\n" + c.conf + "\n");
        auto r = run_video(b, c.steps);
        // The probe exits with 0 even though a step failed, so a failure has to be looked for in
        // its rc line and in the error text.
        EXPECT_EQ(r.status, 0) << c.conf;
        // Comparing the whole error text also shows that the steps before the last one reported
        // nothing there, such as vflip before the failing hflip.
        EXPECT_EQ(r.err, c.err) << c.conf;
        // Cuts the arguments off: "crop-set:3:0:0:10:10" gives crop-set. For a step without a
        // colon find() returns npos and substr() keeps the whole name.
        std::string last = c.steps.back().substr(0, c.steps.back().find(':'));
        EXPECT_NE(r.out.find(last + " rc=-1\n"), std::string::npos) << c.conf << "\n" << r.out;
    }
    // The device itself.
    Board none;
    // A board without a v4l2.conf has no camera, so the open itself fails even with no steps
    // given. The output ends after the open line; there is no close for a device that was not
    // opened.
    auto r = run_video(none, {});
    EXPECT_EQ(r.err, "Failed to open video device /dev/video, error 2 (No such file or directory)\n");
    EXPECT_EQ(r.out, " - using video capture device:          /dev/video\nopen rc=-1\n");
}

// Crop and overlay requests may be adjusted by the driver, and the library reports the rectangle
// read back. The steps run in one probe call, so the "actual" lines show the configured state
// before the sets change it.
TEST(Video, CropAndOverlay)
{
    Board b = camera("bounds 0 0 640 480\ndefrect 8 8 624 464\ncrop 8 8 624 464\nscreen 272 480\n");
    auto r = run_video(b, {"cropcap:3", "crop:3", "crop-set:3:-10:20:800:100", "window", "window-set:10:10:400:100",
                           "overlay-start", "overlay-stop"});
    // The crop request starts at -10 and is 800 wide; it is fitted into the bounds as left 0 and
    // width 640, while top 20 and height 100 stay. The window of 400 is reduced to the screen
    // width 272, which leaves room for no left offset, so 10 becomes 0.
    EXPECT_EQ(report(r.out), " - crop boundaries:                     0, 0, 640x480 px\n"
                             " - default crop settings:               8, 8, 624x464 px\n"
                             " - actual video capture cropping:       8, 8, 624x464 px\n"
                             " - requesting video capture cropping:   -10, 20, 800x100 px\n"
                             " - using video capture cropping:        0, 20, 640x100 px\n"
                             " - actual overlay window:               0, 0, 272x480 px\n"
                             " - requested overlay window:            10, 10, 400x100 px\n"
                             " - using overlay window:                0, 10, 272x100 px\n"
                             " - video overlay started               \n"
                             " - video overlay stopped               \n");
    // The 3 given to the cropcap step arrives at the driver as the type.
    EXPECT_NE(b.log().find("v4l2: /dev/video VIDIOC_CROPCAP type 3"), std::string::npos) << b.log();
    EXPECT_NE(b.log().find("v4l2: /dev/video VIDIOC_OVERLAY 1"), std::string::npos) << b.log();

    // A start that fails does not keep the stop from asking the driver.
    b = camera("fail VIDIOC_OVERLAY EBUSY\n");
    r = run_video(b, {"overlay-start", "overlay-stop"});
    EXPECT_EQ(r.err, "Failed to start overlay video, error 16 (Device or resource busy)\n"
                     "Failed to stop overlay video, error 16 (Device or resource busy)\n");
    // The newline in the search text ends the number. Together the two lookups show that both the
    // start and the stop were sent, although both were refused.
    EXPECT_NE(b.log().find("VIDIOC_OVERLAY 1\n"), std::string::npos) << b.log();
    EXPECT_NE(b.log().find("VIDIOC_OVERLAY 0\n"), std::string::npos) << b.log();
}

// Runs the full life of mapped buffers in the order the driver needs: set the format, request,
// map, queue and start, dequeue, stop, unmap. max_buffers makes the driver grant 3 of the 4
// buffers asked for, and the later steps have to work with the granted number.
TEST(Video, CaptureWithMappedBuffers)
{
    Board b = camera("max_buffers 3\n");
    auto r = run_video(b, {"fmt", "fmt-set:320:240:RGBP:0", "reqbufs:4", "prepare", "start", "dequeue", "dequeue",
                           "dequeue", "dequeue", "stop", "release"});
    EXPECT_EQ(r.err, "");
    std::string text = report(r.out);
    // The text is split at the first buffer address. The part before it is the same in each run
    // and is compared as it is. Its sizes follow from two bytes per pixel: 720 x 2 = 1440 per line
    // and 1440 x 576 = 829440 per image, then 320 x 2 = 640 and 640 x 240 = 153600.
    EXPECT_EQ(text.substr(0, text.find(" - capture buffer address:")),
              " - actual capture size:                 720x576 px\n"
              " - actual capture pixelformat:          UYVY\n"
              " - actual capture line size:            1440 bytes\n"
              " - actual capture image size:           829440 bytes\n"
              " - actual capture fields:               V4L2_FIELD_INTERLACED\n"
              " - requested capture size:              320x240 px\n"
              " - requested capture pixelformat:       RGBP\n"
              " - requested capture fields:            V4L2_FIELD_ANY\n"
              " - using capture size:                  320x240 px\n"
              " - using capture pixelformat:           RGBP\n"
              " - using capture line size:             640 bytes\n"
              " - using capture image size:            153600 bytes\n"
              " - using capture fields:                V4L2_FIELD_INTERLACED\n"
              " - requested number of capture buffers: 4\n"
              " - using number of capture buffers:     3\n");
    // From here on the text holds mapping addresses and time stamps, which change between runs, so
    // they are replaced before comparing.
    std::string tail = without_addresses_and_times(text.substr(text.find(" - capture buffer address:")));
    // A buffer is 155648 bytes, the image size 153600 rounded up to 38 pages of 4096. The first
    // byte of a frame matches its sequence number. The fourth dequeue returns buffer 0 with 0x03,
    // which is possible just because a dequeued buffer is queued again. After release the count of
    // mapped buffers must be back at 0.
    EXPECT_EQ(tail, " - capture buffer address:              0: ADDRESS\n"
                    " - capture buffer size:                 0: 155648 bytes\n"
                    " - capture buffer address:              1: ADDRESS\n"
                    " - capture buffer size:                 1: 155648 bytes\n"
                    " - capture buffer address:              2: ADDRESS\n"
                    " - capture buffer size:                 2: 155648 bytes\n"
                    "handed out buffers, mapped buffers 3\n"
                    " - capture buffer queued:               0\n"
                    " - capture buffer queued:               1\n"
                    " - capture buffer queued:               2\n"
                    " - video stream started                \n"
                    "[TIME] sequence 0, field V4L2_FIELD_INTERLACED\n"
                    "buffer 0 starts 0x00\n"
                    "[TIME] sequence 1, field V4L2_FIELD_INTERLACED\n"
                    "buffer 1 starts 0x01\n"
                    "[TIME] sequence 2, field V4L2_FIELD_INTERLACED\n"
                    "buffer 2 starts 0x02\n"
                    "[TIME] sequence 3, field V4L2_FIELD_INTERLACED\n"
                    "buffer 0 starts 0x03\n"
                    " - video stream stopped                \n"
                    "mapped buffers 0\n");
}

// The user step takes the place of reqbufs and prepare, and no release step is needed for
// mappings. With two buffers, the third dequeue must bring back buffer 0 holding new data, 0x02,
// so user buffers are queued again as well.
TEST(Video, CaptureWithUserBuffers)
{
    Board b = camera("format 64 48 RGB3 1\n");
    auto r = run_video(b, {"fmt", "user:2", "start", "dequeue", "dequeue", "dequeue", "stop"});
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("buffer 0 starts 0x00\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("buffer 1 starts 0x01\n"), std::string::npos) << r.out;
    // The search starts at the closing bracket to leave out the time stamp. Both lines are in one
    // text, so the buffer line must directly follow its sequence line.
    EXPECT_NE(r.out.find("] sequence 2, field V4L2_FIELD_NONE\nbuffer 0 starts 0x02\n"), std::string::npos) << r.out;
}

// Five buffers are requested and preparing them breaks off at different points. after=2 lets two
// mappings succeed and fails the third; after=3 lets three status queries pass and fails the
// fourth; without after the first mapping fails and there is nothing to undo.
TEST(Video, BufferSetUpThatFailsHalfWayReleasesWhatItMade)
{
    struct Case {
        const char *conf;
        const char *err;
    } cases[] = {
        {"fail mmap ENOMEM after=2", "Failed to mmap video buffers, error 12 (Cannot allocate memory)\n"},
        {"fail VIDIOC_QUERYBUF EINVAL after=3", "Failed to query video buffer status, error 22 (Invalid argument)\n"},
        {"fail mmap ENOMEM", "Failed to mmap video buffers, error 12 (Cannot allocate memory)\n"},
    };
    for (const auto &c : cases) {
        // A new board per row keeps one row's log and settings out of the next.
        Board b = camera(std::string(c.conf) + "\n");
        auto r = run_video(b, {"reqbufs:5", "prepare"});
        EXPECT_EQ(r.status, 0);  // the sanitizer build also finds the array freed
        EXPECT_EQ(r.err, c.err);
        // On failure the caller gets no buffer array and the mapped count is back at 0, so it has
        // nothing to release. A change to the preparing loop must keep undoing the mappings made
        // so far.
        EXPECT_NE(r.out.find("handed out nothing, mapped buffers 0\nprepare rc=-1\n"), std::string::npos)
            << c.conf << "\n" << r.out;
    }
}

// The last number of the format line is the field value, and 12 is higher than the values V4L2
// defines. Both places that print a field, the format report and the dequeue line, must fall back
// to "unknown" and not index past the table.
TEST(Video, FieldValuesBeyondTheNameTable)
{
    Board b = camera("format 320 240 UYVY 12\n");
    auto r = run_video(b, {"fmt", "reqbufs:1", "prepare", "start", "dequeue"});
    EXPECT_NE(r.out.find(" - actual capture fields:               unknown\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("] sequence 0, field unknown\n"), std::string::npos) << r.out;
}

// The number in the step is the room offered, 100000 bytes. The report gives what was received: 64
// x 32 pixels of 4 bytes are 8192. A short read like this is a success.
TEST(Video, StillImage)
{
    Board b = camera("format 64 32 RGB4 1\n");
    auto r = run_video(b, {"still:100000"});
    EXPECT_EQ(report(r.out), "capturing one still image from video capture device ...\n"
                             " - received data bytes:                 8192 bytes\n");
}

}  // namespace
