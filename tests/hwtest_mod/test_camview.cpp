// The overlay viewer on a board with a display and a camera: its report,
// the requests the display controller and the camera driver receive, the
// patterns left in the screen memory, failures and what is released; and
// the sensor placeholder.
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "board.h"
#include "board_files.h"
#include "probe_board.h"

namespace {

using probes::in_order;
using simboard::Board;

// Visible screen of the fixture's display, at 4 bytes a pixel: 272 * 480 * 4 = 522240 bytes. The
// helpers below take their offsets from these two numbers, so they have to match the resolution
// that the program reports.
const int kWidth = 272, kHeight = 480;

// One pixel of the screen memory as the program left it, as hex bytes in
// memory order (blue, green, red, alpha).
std::string pixel(const Board &b, int x, int y)
{
    // The screen memory is a plain file of the board, so it can still be read after the program
    // has unmapped it and exited.
    std::string mem = read_board_file(b, "fb/fb0");
    // Rows follow each other without padding. The last pixel (271, 479) has index 271 + 479 * 272
    // = 130559 and starts at byte 522236, so its four bytes end exactly at 522240.
    size_t at = static_cast<size_t>(x + y * kWidth) * 4;
    if (mem.size() < at + 4)
        return "none";
    // Two digits for each of four bytes, plus the terminating null.
    char hex[9];
    // The casts matter where char is signed: 0xff would become a negative int and print as
    // "ffffffff". The buffer would then hold only the start of that, and the pixel ff00ff7f would
    // read as "ffffffff".
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", static_cast<unsigned char>(mem[at]),
                  static_cast<unsigned char>(mem[at + 1]), static_cast<unsigned char>(mem[at + 2]),
                  static_cast<unsigned char>(mem[at + 3]));
    return hex;
}

// True only if the file holds at least one full screen and each byte of that screen is zero, alpha
// included. A short or empty file is a failure, not a black screen.
bool screen_is_black_and_transparent(const Board &b)
{
    std::string mem = read_board_file(b, "fb/fb0");
    if (mem.size() < static_cast<size_t>(kWidth * kHeight * 4))
        return false;
    // With no non-zero byte at all the search gives npos, the largest size_t, so the comparison
    // holds. A non-zero byte behind the visible screen gives an index of 522240 or more and is
    // ignored too.
    return mem.find_first_not_of('\0') >= static_cast<size_t>(kWidth * kHeight * 4);
}

// The vector is taken by value, so putting the program in front leaves the caller's table as it
// was. The tests rely on this when they name a case by args[0], which stays the first option.
std::vector<std::string> with_program(std::vector<std::string> args)
{
    args.insert(args.begin(), CAMVIEW_PROGRAM);
    return args;
}

// Compares the complete report, so a changed space, a missing line or an added line fails it.
// Anything that changes the fixture's display, controls or driver names has to be followed here.
TEST(Camview, WithoutArgumentsItReportsStartsAndStopsTheOverlay)
{
    Board b = probes::terminal();
    // The line break is the ENTER that the program waits for once the overlay runs.
    auto r = b.run({CAMVIEW_PROGRAM}, "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The "actual" values are read before the program writes its own. That is why global alpha is
    // reported as 0xFF first and as 0x00 afterwards, though no option asked for a change.
    EXPECT_EQ(r.out, "V4L2 video overlay test\n"
                     "=======================\n"
                     " - using frame buffer output device:    /dev/fb\n"
                     " - physical screen resolution:          272x480 px\n"
                     " - virtual screen resolution:           272x480 px\n"
                     " - virtual offset/panning:              0x0 px\n"
                     " - using color depth:                   32 bpp\n"
                     " - gray scale levels:                   0\n"
                     " - pixel format:                        0\n"
                     " - display dimensions:                  54x95 mm\n"
                     "\n"
                     " - actual global alpha setting:         disabled: 0xFF\n"
                     " - requested global alpha setting:      disabled: 0x00\n"
                     " - using global alpha setting:          disabled: 0x00\n"
                     "\n"
                     " - actual color key setting:            disabled: 0x000000\n"
                     " - requested color key setting:         disabled: 0x7F7F7F\n"
                     " - using color key setting:             disabled: 0x7F7F7F\n"
                     "\n"
                     " - using video capture device:          /dev/video\n"
                     " - video driver name:                   mx3-camera\n"
                     " - video card name:                     camera\n"
                     " - video bus info:                      platform:mx3-camera.0\n"
                     " - video driver version:                2.6.32\n"
                     " - video device capabilities:           VIDEO_CAPTURE VIDEO_OVERLAY READWRITE STREAMING\n"
                     "\n"
                     " - available video controls:\n"
                     "\tBrightness: min=0; max=255, step=1, default=128, flags=SLIDER \n"
                     "\tContrast: min=0; max=255, step=1, default=128, flags=SLIDER \n"
                     "\tSaturation: min=0; max=255, step=1, default=128, flags=SLIDER \n"
                     "\tHue: min=-128; max=127, step=1, default=0, flags=SLIDER \n"
                     "\tHorizontal Flip: min=0; max=1, step=1, default=0, flags=\n"
                     "\tVertical Flip: min=0; max=1, step=1, default=0, flags=\n"
                     "\tRotate: min=0; max=270, step=90, default=0, flags=\n"
                     "\tInterface Count: min=2; max=2, step=1, default=2, flags=READ_ONLY \n"
                     "\tVideo Interface: min=0; max=1, step=1, default=0, flags=\n"
                     "\tCamera Control Output: min=0; max=1, step=1, default=0, flags=\n"
                     "\n"
                     " - supported number of interfaces:      2\n"
                     " - actual video interface:              0\n"
                     "\n"
                     " - video standard:                      PAL (0xFF)\n"
                     "\n"
                     " - crop boundaries:                     0, 0, 720x576 px\n"
                     " - default crop settings:               0, 0, 720x576 px\n"
                     " - actual video capture cropping:       0, 0, 720x576 px\n"
                     "\n"
                     " - actual overlay window:               0, 0, 272x480 px\n"
                     "\n"
                     " - actual horizontal flip value:        0\n"
                     " - actual vertical flip value:          0\n"
                     " - actual rotation angle:               0 degree\n"
                     "\n"
                     " - actual brightness value:             128\n"
                     " - actual contrast value:               128\n"
                     " - actual saturation value:             128\n"
                     " - actual hue value:                    0\n"
                     "\n"
                     " - actual camera control output state:  0\n"
                     "\n"
                     " - video overlay started               \n"
                     "\n"
                     "video overlay started, hit [ENTER] to exit\n"
                     " - video overlay stopped               \n");
    // Taken after the program has ended, so the closing requests are in it as well.
    std::string log = b.log();
    // Even without options the program writes both blending settings, with enable=0. The display
    // is opened first and closed last, around the whole use of the camera. Other log lines may
    // stand between these, which is why unwanted requests need the separate search below.
    EXPECT_TRUE(in_order(log, {"fb: open /dev/fb\n", "fb: /dev/fb MX3FB_SET_GBL_ALPHA enable=0 alpha=0x00\n",
                               "fb: /dev/fb MX3FB_SET_CLR_KEY enable=0 key=0x7F7F7F\n", "fb: /dev/fb mmap ",
                               "v4l2: open /dev/video\n", "v4l2: /dev/video VIDIOC_CROPCAP type 3\n",
                               "v4l2: /dev/video VIDIOC_G_CROP type 3\n", "v4l2: /dev/video VIDIOC_OVERLAY 1\n",
                               "v4l2: /dev/video VIDIOC_OVERLAY 0\n", "v4l2: /dev/video close\n",
                               "fb: /dev/fb close\n"}));
    // Every driver setting is left as it was; no pattern is drawn.
    for (const char *request : {"VIDIOC_S_", "SET_CLR_KEY enable=1", "SET_GBL_ALPHA enable=1"})
        EXPECT_EQ(log.find(request), std::string::npos) << request << "\n" << log;
    EXPECT_TRUE(screen_is_black_and_transparent(b));
}

// Uses a running process instead of a finished one, because only then can the log show the state
// between the start and the stop of the overlay.
TEST(Camview, TheOverlayRunsUntilEnterOrTheEndOfTheInput)
{
    Board b = probes::terminal();
    auto p = b.spawn({CAMVIEW_PROGRAM});
    // The prompt is printed after the start request, so once it has been seen the log can be
    // examined without a delay. An ASSERT ends the test here, as the later steps make no sense
    // without a running overlay.
    ASSERT_TRUE(p->expect("video overlay started, hit [ENTER] to exit\n")) << p->out() << p->err();
    EXPECT_NE(b.log().find("VIDIOC_OVERLAY 1\n"), std::string::npos);
    // The overlay must not be stopped yet: nothing has been sent to the program's input.
    EXPECT_EQ(b.log().find("VIDIOC_OVERLAY 0\n"), std::string::npos);
    // Text in front of the line break is accepted and has no meaning; the line as a whole ends the
    // overlay.
    p->send("any text\n");
    EXPECT_EQ(p->wait(), 0);
    EXPECT_TRUE(in_order(b.log(), {"VIDIOC_OVERLAY 1\n", "VIDIOC_OVERLAY 0\n"}));

    // The end of the input ends it as well.
    Board b2 = probes::terminal();
    // This input ends without a line break. A program that waited for the line break alone would
    // not return from here.
    auto r = b2.run({CAMVIEW_PROGRAM}, "no line break");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(in_order(r.out, {"hit [ENTER] to exit\n", " - video overlay stopped"}));
}

// Each case draws with one set of options, checks the two blending requests and samples single
// pixels, then runs the program again on the same board to see the pattern removed.
TEST(Camview, PatternsAndBlendingOfTheGraphicsPlane)
{
    // Written as pixel() returns them: blue, green, red, alpha. So "00ff007f" is green and
    // "ff00ff7f" is magenta, both with alpha 0x7f. The key colour is the 0x7F7F7F of the colour
    // key request with full alpha, and "clear" is a pixel that nothing was drawn on.
    const std::string key = "7f7f7fff", black = "000000ff", clear = "00000000";
    const std::string green = "00ff007f", magenta = "ff00ff7f";
    struct Pixel {
        int x, y;
        std::string value;
    };
    // The pixels sit on the edges of the patterns. For the stripes, y / 4 is even for the key
    // colour and odd for black: row 3 gives 0, row 4 gives 1, row 472 gives 118 and row 479 gives
    // 119. For the cross hair, column 135 and row 239 lie at the middle of 272x480. In the
    // combined case row 478 must be black: the ramp is nearly white there, so black shows that the
    // stripes were drawn over it.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> log;
        // Positions are in screen pixels with the origin at the top left; values are compared as
        // text, so "none" from a short file fails with a readable message.
        std::vector<Pixel> pixels;
    } cases[] = {
        // The camera shows through every other group of four rows.
        {{"--color-key"},
         {"MX3FB_SET_GBL_ALPHA enable=0 alpha=0x00\n", "MX3FB_SET_CLR_KEY enable=1 key=0x7F7F7F\n"},
         {{0, 0, key}, {271, 3, key}, {0, 4, black}, {100, 7, black}, {5, 8, key}, {271, 479, black}, {0, 472, key}}},
        // A grey ramp from black to white under global alpha 0x80.
        {{"--global-alpha", "128"},
         {"MX3FB_SET_GBL_ALPHA enable=1 alpha=0x80\n", "MX3FB_SET_CLR_KEY enable=0 key=0x7F7F7F\n"},
         {{0, 0, black}, {271, 0, black}, {10, 240, "808080ff"}, {0, 479, "ffffffff"}}},
        {{"--cross-hair"},
         {"MX3FB_SET_GBL_ALPHA enable=0 alpha=0x00\n", "MX3FB_SET_CLR_KEY enable=0 key=0x7F7F7F\n"},
         {{0, 0, green}, {271, 479, green}, {135, 2, magenta}, {135, 1, clear}, {2, 239, magenta}, {10, 10, clear}}},
        // All three, drawn in the order ramp, stripes, cross hair.
        {{"--cross-hair", "--global-alpha", "0x20", "--color-key"},
         {"MX3FB_SET_GBL_ALPHA enable=1 alpha=0x20\n", "MX3FB_SET_CLR_KEY enable=1 key=0x7F7F7F\n"},
         {{0, 0, green}, {10, 1, key}, {10, 4, black}, {10, 478, black}, {135, 4, magenta}}},
    };
    for (const auto &c : cases) {
        // A new board for each case keeps the log and the screen memory free of what an earlier
        // case left.
        Board b = probes::terminal();
        auto r = b.run(with_program(c.args), "\n");
        EXPECT_EQ(r.status, 0) << r.err;
        // Global alpha is set before the colour key, so the two entries of a case must stay in
        // that order.
        EXPECT_TRUE(in_order(b.log(), c.log));
        // The pixels are read after the program has exited: it leaves its pattern in the screen
        // memory.
        for (const auto &px : c.pixels)
            EXPECT_EQ(pixel(b, px.x, px.y), px.value) << c.args[0] << " at " << px.x << "," << px.y;
        // The next run without patterns clears what this one drew.
        r = b.run({CAMVIEW_PROGRAM}, "\n");
        EXPECT_EQ(r.status, 0);
        // This proves something only because the board is reused and its memory still holds the
        // pattern. A new board here would hide a program that does not clear the screen.
        EXPECT_TRUE(screen_is_black_and_transparent(b));
    }
}

// Sets each camera option once and follows it through the report (actual, requested, using) and
// through the driver's log. The value after "using" is what the driver kept, which may differ from
// the request.
TEST(Camview, GivenSettingsAreRequestedAndReadBack)
{
    Board b = probes::terminal();
    // The camera keeps its vertical flip: the value read back is reported.
    write_board_file(b, "v4l2.conf", "device /dev/video /dev/video0\nkeep 0x980915\n");
    // The options are given in roughly the reverse of the order in which they take effect. The
    // output and the log below still begin with the interface and end with the control output, so
    // the order on the command line does not matter.
    auto r = b.run(with_program({"--cco-state", "1", "--hue", "-10", "--saturation", "80", "--contrast", "90",
                                 "--brightness", "300", "--rotation", "180", "--vflip", "1", "--hflip", "1",
                                 "--window", "10", "20", "200", "150", "--crop", "8", "16", "640", "480",
                                 "--interface", "1", "--device", "/dev/video0"}),
                   "\n");
    // A setting that the driver adjusts or ignores is no failure: brightness and vertical flip
    // both end up different from the request and the status is still 0.
    EXPECT_EQ(r.status, 0) << r.err;
    // Two values show the read back: brightness 300 is above the maximum of 255 and is reported as
    // 255, and vertical flip 1 is reported as 0 because the camera keeps that control. The texts
    // that end in two line breaks also check that a block closes right after its "using" line.
    EXPECT_TRUE(in_order(r.out, {" - using video capture device:          /dev/video0\n",
                                 " - actual video interface:              0\n",
                                 " - requested video input:               1\n",
                                 " - using video input:                   1\n\n",
                                 " - video standard:",
                                 " - actual video capture cropping:       0, 0, 720x576 px\n",
                                 " - requesting video capture cropping:   8, 16, 640x480 px\n",
                                 " - using video capture cropping:        8, 16, 640x480 px\n\n",
                                 " - actual overlay window:               0, 0, 272x480 px\n",
                                 " - requested overlay window:            10, 20, 200x150 px\n",
                                 " - using overlay window:                10, 20, 200x150 px\n\n",
                                 " - actual horizontal flip value:        0\n",
                                 " - requested horizontal flip value:     1\n",
                                 " - using horizontal flip value:         1\n",
                                 " - actual vertical flip value:          0\n",
                                 " - requested vertical flip value:       1\n",
                                 " - using vertical flip value:           0\n",
                                 " - actual rotation angle:               0 degree\n",
                                 " - requested rotation angle:            180 degree\n",
                                 " - using rotation angle:                180 degree\n\n",
                                 " - actual brightness value:             128\n",
                                 " - requested brightness value:          300\n",
                                 " - using brightness value:              255\n",
                                 " - actual contrast value:               128\n",
                                 " - requested contrast value:            90\n",
                                 " - using contrast value:                90\n",
                                 " - actual saturation value:             128\n",
                                 " - requested saturation value:          80\n",
                                 " - using saturation value:              80\n",
                                 " - actual hue value:                    0\n",
                                 " - requested hue value:                 -10\n",
                                 " - using hue value:                     -10\n\n",
                                 " - actual camera control output state:  0\n",
                                 " - requested camera control output state: 1\n",
                                 " - using camera control output state:   1\n\n",
                                 " - video overlay started"}));
    // A control line reads as the value asked for, then the value kept. "300 -> 255" shows that
    // the program passes the number on unchanged and the limit is applied on the driver's side.
    // The interface is chosen before the video standard is queried, and the overlay starts only
    // after the last setting.
    EXPECT_TRUE(in_order(b.log(), {"v4l2: open /dev/video0\n", "VIDIOC_S_CTRL 0x8000005=1 -> 1\n", "VIDIOC_QUERYSTD",
                                   "VIDIOC_S_CROP type 3", "VIDIOC_S_FMT overlay window", "VIDIOC_S_CTRL 0x980914=1 -> 1\n",
                                   "VIDIOC_S_CTRL 0x980915=1 -> 0\n", "VIDIOC_S_CTRL 0x980922=180 -> 180\n",
                                   "VIDIOC_S_CTRL 0x980900=300 -> 255\n", "VIDIOC_S_CTRL 0x980901=90 -> 90\n",
                                   "VIDIOC_S_CTRL 0x980902=80 -> 80\n", "VIDIOC_S_CTRL 0x980903=-10 -> -10\n",
                                   "VIDIOC_S_CTRL 0x8000007=1 -> 1\n", "VIDIOC_OVERLAY 1\n", "VIDIOC_OVERLAY 0\n",
                                   "v4l2: /dev/video0 close\n"}))
        << b.log();
}

// Arguments are checked completely before the display or the camera is opened, so a mistake in
// them cannot change the screen.
TEST(Camview, ArgumentsItDoesNotTakePrintTheHelpBeforeAnyDevice)
{
    // Compared with the whole standard output, title included. A new option in the program needs
    // its line here and its part in the usage line.
    const std::string help =
        "V4L2 video overlay test\n"
        "=======================\n"
        "usage: camview [--device <device>] [--interface <number>] [--crop <left> <top> <width> <height>] "
        "[--window <left> <top> <width> <height>] [--hflip <value>] [--vflip <value>] [--rotation <angle>] "
        "[--brightness <value>] [--contrast <value>] [--saturation <value>] [--hue <value>] [--cco-state <state>] "
        "[--cross-hair] [--color-key] [--global-alpha <value>]\n"
        "\n"
        "   --device <device>:      use video device <device>\n"
        "   --interface <number>:   use video input I/F <number>, starting with 0\n"
        "   --crop <...>:           use cropping <left>, <top>, <width>x<height> px\n"
        "   --window <...>:         use output window <left>, <top>, <width>x<height> px\n"
        "   --hflip <value>:        set horizontal flip <value>\n"
        "   --vflip <value>:        set vertical flip <value>\n"
        "   --rotation <angle>:     rotate video image by <angle> degree\n"
        "   --brightness <value>:   use brightness <value>\n"
        "   --contrast <value>:     use contrast <value>\n"
        "   --saturation <value>:   use saturation <value>\n"
        "   --hue <value>:          use hue <value>\n"
        "   --cco-state <state>:    set camera control output <state>\n"
        "   --cross-hair:           draw a cross hair on screen\n"
        "   --color-key:            use color key for transparency\n"
        "   --global-alpha <value>: use global alpha <value> instead of local alpha\n"
        "\n";
    // Each row is a different kind of mistake: an unknown option, alpha just above 255 and just
    // below 0, three of the four crop numbers, a word in place of a number, a stray word after an
    // option without a value, and an option whose value is missing.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--size", "320", "240"},  // a video argument of other programs
        {"--global-alpha", "256"},
        {"--global-alpha", "-1"},
        {"--crop", "0", "0", "100"},
        {"--hflip", "yes"},
        {"--color-key", "extra"},
        {"--device"},
    };
    for (const auto &args : cases) {
        Board b = probes::terminal();
        auto r = b.run(with_program(args), "\n");
        // The help counts as a failure here, since it was printed because of a wrong argument:
        // status 1, with the text on standard output.
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.out, help) << args[0];
        // An empty log means that no device was even opened.
        EXPECT_EQ(b.log(), "") << args[0];
    }
}

// Every failure ends with status 1 without the overlay running, after
// releasing what was opened: the camera before the display.
TEST(Camview, FailuresReleaseWhatWasOpened)
{
    // One way to fail. The board gets exactly the two configurations named here, and the program
    // must report the message and stop at that step.
    struct Case {
        const char *name;
        const char *fb_conf;    // null: no display
        const char *v4l2_conf;  // null: no camera
        std::vector<std::string> args;
        // Without "out:" the text must be the whole of standard error, so a second message fails
        // the row. With it, the text may stand anywhere in standard output and standard error must
        // be empty.
        std::string message;  // on standard error, or on standard output when it starts with "out:"
        std::vector<std::string> log;     // in this order
        // Usually the request that would come next, which shows that the program stopped at the
        // failed step and did not carry on.
        std::vector<std::string> absent;  // from the log
    };
    // Working defaults for the rows that break the other device. The camera has the single name
    // /dev/video, which is why /dev/video1 cannot be opened in the row "other camera".
    const char *fb = "/dev/fb0 /dev/fb\n";
    const char *cam = "device /dev/video\n";
    // The rows follow the program's own order of steps, from opening the display to stopping the
    // overlay. A "fail" without an error name gives error 5; a name such as ENOMEM gives its own
    // number, 12. In the row "stop", after=1 lets the first VIDIOC_OVERLAY pass and fails the
    // second, so the overlay starts and only its stop fails. The row "start" expects no stop
    // request, as nothing was started.
    const Case cases[] = {
        {"no display", nullptr, cam, {}, "Failed to open frame buffer /dev/fb, error 2 (No such file or directory)\n",
         {}, {"fb: /dev/fb", "v4l2:"}},
        {"screen info", "/dev/fb0 /dev/fb fail=FBIOGET_VSCREENINFO\n", cam, {},
         "Failed to read frame buffer configuration, error 5 (Input/output error)\n", {"fb: /dev/fb close\n"},
         {"ALPHA", "v4l2:"}},
        {"alpha", "/dev/fb0 /dev/fb fail=MX3FB_GET_GBL_ALPHA\n", cam, {},
         "Failed to read actual global alpha setting, error 5 (Input/output error)\n", {"fb: /dev/fb close\n"},
         {"SET_GBL_ALPHA", "v4l2:"}},
        {"set alpha", "/dev/fb0 /dev/fb fail=MX3FB_SET_GBL_ALPHA:EINVAL\n", cam, {"--global-alpha", "7"},
         "Failed to set global alpha setting, error 22 (Invalid argument)\n", {"fb: /dev/fb close\n"},
         {"CLR_KEY", "v4l2:"}},
        {"colour key", "/dev/fb0 /dev/fb fail=MX3FB_SET_CLR_KEY\n", cam, {"--color-key"},
         "Failed to set color key setting, error 5 (Input/output error)\n", {"fb: /dev/fb close\n"},
         {"mmap", "v4l2:"}},
        {"mapping", "/dev/fb0 /dev/fb fail=mmap:ENOMEM\n", cam, {},
         "Failed to map frame buffer memory, error 12 (Cannot allocate memory)\n", {"fb: /dev/fb close\n"},
         {"v4l2:"}},
        {"no camera", fb, nullptr, {},
         "Failed to open video device /dev/video, error 2 (No such file or directory)\n", {"fb: /dev/fb close\n"},
         {"v4l2:"}},
        {"other camera", fb, cam, {"--device", "/dev/video1"},
         "Failed to open video device /dev/video1, error 2 (No such file or directory)\n", {"fb: /dev/fb close\n"},
         {"v4l2:"}},
        {"capabilities", fb, "device /dev/video\nfail VIDIOC_QUERYCAP\n", {},
         "Failed to read video device capabilities, error 5 (Input/output error)\n",
         {"v4l2: /dev/video close\n", "fb: /dev/fb close\n"}, {"VIDIOC_QUERYCTRL", "VIDIOC_OVERLAY"}},
        {"interface count", fb, "device /dev/video\nno_control private\n", {},
         "Failed to read video control, error 22 (Invalid argument)\n",
         {"v4l2: /dev/video close\n", "fb: /dev/fb close\n"}, {"VIDIOC_QUERYSTD", "VIDIOC_OVERLAY"}},
        {"set interface", fb, "device /dev/video\nfail VIDIOC_S_CTRL id=0x8000005\n", {"--interface", "1"},
         "Failed to set video control, error 5 (Input/output error)\n", {"v4l2: /dev/video close\n", "fb: /dev/fb close\n"},
         {"VIDIOC_QUERYSTD", "VIDIOC_OVERLAY"}},
        {"standard", fb, "device /dev/video\nfail VIDIOC_QUERYSTD\n", {},
         "out:Failed to read video standard, error 5 (Input/output error)\n",
         {"v4l2: /dev/video close\n", "fb: /dev/fb close\n"}, {"VIDIOC_CROPCAP", "VIDIOC_OVERLAY"}},
        {"crop", fb, "device /dev/video\nfail VIDIOC_S_CROP\n", {"--crop", "0", "0", "100", "100"},
         "Failed to set new crop settings, error 5 (Input/output error)\n",
         {"v4l2: /dev/video close\n", "fb: /dev/fb close\n"}, {"VIDIOC_G_FMT", "VIDIOC_OVERLAY"}},
        {"window", fb, "device /dev/video\nfail VIDIOC_G_FMT\n", {},
         "Failed to read actual overlay window, error 5 (Input/output error)\n",
         {"v4l2: /dev/video close\n", "fb: /dev/fb close\n"}, {"VIDIOC_G_CTRL 0x980914", "VIDIOC_OVERLAY"}},
        {"hflip", fb, "device /dev/video\nfail VIDIOC_S_CTRL id=0x980914\n", {"--hflip", "1"},
         "Failed to set video control, error 5 (Input/output error)\n", {"v4l2: /dev/video close\n", "fb: /dev/fb close\n"},
         {"VIDIOC_G_CTRL 0x980915", "VIDIOC_OVERLAY"}},
        {"hue", fb, "device /dev/video\nfail VIDIOC_G_CTRL id=0x980903\n", {},
         "Failed to read video control, error 5 (Input/output error)\n",
         {"v4l2: /dev/video close\n", "fb: /dev/fb close\n"}, {"VIDIOC_G_CTRL 0x8000007", "VIDIOC_OVERLAY"}},
        {"output state", fb, "device /dev/video\nfail VIDIOC_S_CTRL id=0x8000007\n", {"--cco-state", "1"},
         "Failed to set video control, error 5 (Input/output error)\n", {"v4l2: /dev/video close\n", "fb: /dev/fb close\n"}, {"VIDIOC_OVERLAY"}},
        {"start", fb, "device /dev/video\nfail VIDIOC_OVERLAY\n", {},
         "Failed to start overlay video, error 5 (Input/output error)\n",
         {"v4l2: /dev/video close\n", "fb: /dev/fb close\n"}, {"VIDIOC_OVERLAY 0"}},
        {"stop", fb, "device /dev/video\nfail VIDIOC_OVERLAY after=1\n", {},
         "Failed to stop overlay video, error 5 (Input/output error)\n",
         {"VIDIOC_OVERLAY 1\n", "VIDIOC_OVERLAY 0\n", "v4l2: /dev/video close\n", "fb: /dev/fb close\n"}, {}},
    };
    for (const auto &c : cases) {
        Board b = probes::terminal();
        // The fixture brings its own configurations, so both are removed first; otherwise a null
        // entry would still leave a working device. Removing a file that does not exist is no
        // error.
        std::filesystem::remove(b.dir() + "/fb.conf");
        std::filesystem::remove(b.dir() + "/v4l2.conf");
        if (c.fb_conf)
            write_board_file(b, "fb.conf", c.fb_conf);
        if (c.v4l2_conf)
            write_board_file(b, "v4l2.conf", c.v4l2_conf);
        auto r = b.run(with_program(c.args), "\n");
        EXPECT_EQ(r.status, 1) << c.name;
        // The library's one failure line, and nothing else on standard error.
        if (c.message.rfind("out:", 0) == 0) {
            // substr(4) cuts off the four characters of "out:". Only a search is possible here,
            // because the report up to the failed step stands in the same output.
            EXPECT_NE(r.out.find(c.message.substr(4)), std::string::npos) << c.name << "\n" << r.out;
            EXPECT_EQ(r.err, "") << c.name;
        } else {
            EXPECT_EQ(r.err, c.message) << c.name;
        }
        // The name is a C string, so one side has to be a std::string; comparing two pointers
        // would not compare the text.
        bool stopped = c.name == std::string("stop");
        // Checks both directions at once: the prompt must appear in the row "stop", where the
        // overlay did run, and must be absent from the others.
        EXPECT_EQ(r.out.find("hit [ENTER] to exit") != std::string::npos, stopped) << c.name << "\n" << r.out;
        std::string log = b.log();
        // For failures after the camera was opened, the listed order puts its close before that of
        // the display.
        EXPECT_TRUE(in_order(log, c.log)) << c.name;
        for (const auto &a : c.absent)
            EXPECT_EQ(log.find(a), std::string::npos) << c.name << ": " << a << "\n" << log;
    }
}

// The program takes no notice of its arguments or its input: "--help" prints nothing, and the
// waiting "q" changes nothing.
TEST(Gaugeprobe, EndsAtOnceWithStatusZero)
{
    Board b = probes::terminal();
    // The type is spelled out for both elements because a range-for cannot deduce it from nested
    // braces alone.
    for (const std::vector<std::string> &argv :
         {std::vector<std::string>{GAUGEPROBE_PROGRAM}, std::vector<std::string>{GAUGEPROBE_PROGRAM, "--help"}}) {
        auto r = b.run(argv, "q\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
    // Both runs share the board, so this one check covers them both: neither touched a device.
    EXPECT_EQ(b.log(), "");
}

}  // namespace
