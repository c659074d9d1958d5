// Plain types shared by the test library's modules and the test programs.
#pragma once

#include <cstdint>
#include <linux/types.h>

// Truth values are C++'s own bool (false = 0, true = 1).

// A size in pixels.
typedef struct {
    int32_t width;
    int32_t height;
} dimension_t;

// A rectangle in pixels: left and top corner, width and height.
typedef struct {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
} rectangle_t;

// One row of a table naming the bits of a flag word.
typedef struct {
    __u32 flag;
    const char *name;
} flag_name_t;
