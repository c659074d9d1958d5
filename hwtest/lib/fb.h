// Framebuffer access for the video tests: screen configuration, the display
// controller's global alpha and colour key, the screen memory, test
// patterns and captured frames.
//
// Failures print one line naming the step on standard error and return -1;
// progress lines go to standard output as " - <label> <value>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <linux/fb.h>
#include <linux/videodev2.h>

#include "mx3fb.h"

// The colour key: pixels of exactly this colour let the video show through.
#define FB_COLOR_KEY 0x7F7F7FU

int fb_open(const char *device);
int fb_close(int fd);
// Reads the screen configuration and prints it (seven lines).
int fb_get_var_screeninfo(int fd, struct fb_var_screeninfo *var);

int fb_get_global_alpha(int fd);
// Sets global alpha, then prints the setting the driver reports back.
int fb_set_global_alpha(int fd, int enable, uint8_t value);
int fb_get_color_key(int fd);
// Sets the colour key FB_COLOR_KEY on or off, then prints the setting read back.
int fb_set_color_key(int fd, int enable);

// Maps the screen memory (yres rows of xres pixels) and clears it; stores
// its size. Returns MAP_FAILED on failure.
char *fb_mmap(int fd, struct fb_var_screeninfo *var, size_t *size);
void fb_munmap(char *fbp, size_t size);
void fb_clear_screen(char *fbp, size_t size);

// Test patterns: a grey ramp from black (top) to white (bottom), stripes of
// four rows of colour key and four of black, a green frame with a dotted
// magenta cross through the centre.
void draw_gray_color_gauge(char *fbp, const struct fb_var_screeninfo *var);
void draw_color_key_jalousie(char *fbp, const struct fb_var_screeninfo *var);
void draw_cross_hair(char *fbp, const struct fb_var_screeninfo *var);

// Copies one captured frame to the screen, or with `convert` converts its
// pixels (RGB3, BGR3, RGB4, RGBP) to the screen's 32-bit layout.
int fb_show_video_frame(char *fbp, const struct fb_var_screeninfo *var, char *img,
                        const struct v4l2_format *format, int convert);
