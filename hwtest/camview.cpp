// camview: shows the camera image on the display through the camera
// driver's video overlay.
//
// Prepares the graphics plane over the video (global alpha, colour key and
// optional test patterns), reports the camera driver's settings and changes
// those given on the command line, starts the overlay, waits for Enter and
// stops it. Every report and failure line comes from libhwtest.
#include <cstdio>
#include <cstring>
#include <sys/mman.h>

#include "fb.h"
#include "video.h"

namespace {

const char kDefaultVideoDevice[] = "/dev/video";
const char kFramebufferDevice[] = "/dev/fb";
const enum v4l2_buf_type kOverlayType = V4L2_BUF_TYPE_VIDEO_OVERLAY;

video_arg_value_t g_device, g_interface, g_crop, g_window, g_hflip, g_vflip, g_rotation, g_brightness, g_contrast,
    g_saturation, g_hue, g_cco_state, g_cross_hair, g_color_key, g_global_alpha;

// The supported arguments, in the order of the usage and help texts.
video_arg_list_t supported_args[] = {
    {VIDEO_ARG_DEVICE, &g_device},
    {VIDEO_ARG_INTERFACE, &g_interface},
    {VIDEO_ARG_CROP, &g_crop},
    {VIDEO_ARG_WINDOW, &g_window},
    {VIDEO_ARG_HFLIP, &g_hflip},
    {VIDEO_ARG_VFLIP, &g_vflip},
    {VIDEO_ARG_ROTATION, &g_rotation},
    {VIDEO_ARG_BRIGHTNESS, &g_brightness},
    {VIDEO_ARG_CONTRAST, &g_contrast},
    {VIDEO_ARG_SATURATION, &g_saturation},
    {VIDEO_ARG_HUE, &g_hue},
    {VIDEO_ARG_CCO_STATE, &g_cco_state},
    {VIDEO_ARG_CROSS_HAIR, &g_cross_hair},
    {VIDEO_ARG_COLOR_KEY, &g_color_key},
    {VIDEO_ARG_GLOBAL_ALPHA, &g_global_alpha},
};
const size_t kSupportedArgCount = sizeof supported_args / sizeof supported_args[0];

// A picture or output control: its driver value is reported, then set when
// its argument was given.
struct Control {
    int (*get)(int fd);
    int (*set)(int fd, int value);
    const video_arg_value_t *arg;
};

int get_and_set(int fd, const Control *controls, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const Control &c = controls[i];
        if (c.get(fd) < 0)
            return -1;
        if (c.arg->used && c.set(fd, c.arg->v.s32) < 0)
            return -1;
    }
    return 0;
}

// Reports the driver's settings, changes those asked for and starts the
// overlay. The first step that fails ends the set-up with -1.
int video_setup(int fd)
{
    if (video_query_capabilities(fd) < 0)
        return -1;
    std::printf("\n");
    video_query_controls(fd);
    std::printf("\n");

    if (video_get_interface_count(fd) < 0 || video_get_interface(fd) < 0)
        return -1;
    if (g_interface.used && video_set_interface(fd, g_interface.v.s32) < 0)
        return -1;
    std::printf("\n");

    // A driver that cannot tell its standard is not ready for the overlay.
    if (video_query_standard(fd) < 0)
        return -1;
    std::printf("\n");

    if (video_query_cropcap(fd, kOverlayType) < 0 || video_get_crop(fd, kOverlayType) < 0)
        return -1;
    if (g_crop.used && video_set_crop(fd, g_crop.v.v4l2_rect, kOverlayType) < 0)
        return -1;
    std::printf("\n");

    if (video_get_overlay_window(fd) < 0)
        return -1;
    if (g_window.used && video_set_overlay_window(fd, g_window.v.v4l2_rect) < 0)
        return -1;
    std::printf("\n");

    const Control geometry[] = {
        {video_get_hflip, video_set_hflip, &g_hflip},
        {video_get_vflip, video_set_vflip, &g_vflip},
        {video_get_rotation, video_set_rotation, &g_rotation},
    };
    if (get_and_set(fd, geometry, sizeof geometry / sizeof geometry[0]) < 0)
        return -1;
    std::printf("\n");

    const Control picture[] = {
        {video_get_brightness, video_set_brightness, &g_brightness},
        {video_get_contrast, video_set_contrast, &g_contrast},
        {video_get_saturation, video_set_saturation, &g_saturation},
        {video_get_hue, video_set_hue, &g_hue},
    };
    if (get_and_set(fd, picture, sizeof picture / sizeof picture[0]) < 0)
        return -1;
    std::printf("\n");

    const Control output[] = {{video_get_cco_state, video_set_cco_state, &g_cco_state}};
    if (get_and_set(fd, output, 1) < 0)
        return -1;
    std::printf("\n");

    if (video_start_overlay(fd) < 0)
        return -1;
    std::printf("\n");
    return 0;
}

// Waits for Enter, or for the end of the input.
void wait_for_enter()
{
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // Lines reach a pipe as soon as they are complete, as on a terminal.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    std::printf("V4L2 video overlay test\n=======================\n");

    args_parser_desc_t args = {1, argc, argv};
    if (video_parse_all_arguments(&args, supported_args, kSupportedArgCount) < 0)
        return 1;
    if (!g_device.used)
        std::strcpy(g_device.v.string, kDefaultVideoDevice);

    // The graphics plane over the video.
    int fb = fb_open(kFramebufferDevice);
    if (fb < 0)
        return 1;
    struct fb_var_screeninfo var;
    std::memset(&var, 0, sizeof var);
    if (fb_get_var_screeninfo(fb, &var) < 0) {
        fb_close(fb);
        return 1;
    }
    std::printf("\n");
    if (fb_get_global_alpha(fb) < 0 || fb_set_global_alpha(fb, g_global_alpha.used, g_global_alpha.v.u8) < 0) {
        fb_close(fb);
        return 1;
    }
    std::printf("\n");
    if (fb_get_color_key(fb) < 0 || fb_set_color_key(fb, g_color_key.used) < 0) {
        fb_close(fb);
        return 1;
    }
    std::printf("\n");
    size_t fb_size = 0;
    char *fbp = fb_mmap(fb, &var, &fb_size);
    if (fbp == MAP_FAILED) {
        fb_close(fb);
        return 1;
    }

    if (g_global_alpha.used)
        draw_gray_color_gauge(fbp, &var);
    if (g_color_key.used)
        draw_color_key_jalousie(fbp, &var);
    if (g_cross_hair.used)
        draw_cross_hair(fbp, &var);

    int video = video_open(g_device.v.string);
    if (video < 0) {
        fb_munmap(fbp, fb_size);
        fb_close(fb);
        return 1;
    }

    int status = 1;
    if (video_setup(video) == 0) {
        std::printf("video overlay started, hit [ENTER] to exit\n");
        std::fflush(stdout);
        wait_for_enter();
        status = video_stop_overlay(video) == 0 ? 0 : 1;
    }

    video_close(video);
    fb_munmap(fbp, fb_size);
    fb_close(fb);
    return status;
}
