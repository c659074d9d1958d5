// The i.MX3 display controller's private framebuffer requests: global alpha
// blending of the graphics plane and its colour key.
#pragma once

#include <cstdint>
#include <linux/ioctl.h>

struct mx3fb_gbl_alpha {
    int enable;
    uint8_t alpha;
};

struct mx3fb_color_key {
    int enable;
    uint32_t color_key;
};

#define MX3FB_SET_GBL_ALPHA _IOW('F', 0x21, struct mx3fb_gbl_alpha)
#define MX3FB_SET_CLR_KEY _IOW('F', 0x22, struct mx3fb_color_key)
#define MX3FB_GET_GBL_ALPHA _IOR('F', 0x31, struct mx3fb_gbl_alpha)
#define MX3FB_GET_CLR_KEY _IOR('F', 0x32, struct mx3fb_color_key)

static_assert(MX3FB_SET_GBL_ALPHA == 0x40084621, "request number of the driver");
static_assert(MX3FB_SET_CLR_KEY == 0x40084622, "request number of the driver");
static_assert(MX3FB_GET_GBL_ALPHA == 0x80084631, "request number of the driver");
static_assert(MX3FB_GET_CLR_KEY == 0x80084632, "request number of the driver");
