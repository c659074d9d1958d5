// Video4Linux2 for the video test programs: the shared argument vocabulary,
// device queries, cropping, controls (with the camera driver's private
// ones), overlay and memory-mapped capture.
//
// Every function does one request (or a request and its read-back) and
// returns 0 (or a descriptor) on success, -1 on failure. Report lines go to
// standard output as " - <label> <value>"; a failure prints one line naming
// the step on standard error (the video standard query's on standard
// output). Set operations print the "requested" value, then the value the
// driver reports back ("using").
#pragma once

#include <cstddef>
#include <cstdint>
#include <linux/videodev2.h>

#include "args_parser.h"
#include "base_types.h"

// ------------------------------------------------------------ argument vocabulary

typedef enum : int {
    VIDEO_ARG_DEVICE = 0,
    VIDEO_ARG_INPUT,
    VIDEO_ARG_INTERFACE,
    VIDEO_ARG_CROP,
    VIDEO_ARG_SIZE,
    VIDEO_ARG_FORMAT,
    VIDEO_ARG_FIELDS,
    VIDEO_ARG_BUFFERS,
    VIDEO_ARG_WINDOW,
    VIDEO_ARG_HFLIP,
    VIDEO_ARG_VFLIP,
    VIDEO_ARG_ROTATION,
    VIDEO_ARG_BRIGHTNESS,
    VIDEO_ARG_CONTRAST,
    VIDEO_ARG_SATURATION,
    VIDEO_ARG_HUE,
    VIDEO_ARG_CCO_STATE,
    VIDEO_ARG_CONVERT_COLORS,
    VIDEO_ARG_FILE,
    VIDEO_ARG_COUNT,
    VIDEO_ARG_CROSS_HAIR,
    VIDEO_ARG_COLOR_KEY,
    VIDEO_ARG_GLOBAL_ALPHA,
    VIDEO_ARG_VERBOSE,
} video_arg_type_t;

#define VIDEO_ARG_TYPES 24

// The parsed value of one argument; the program owns one per supported
// argument, all zero at start.
typedef struct {
    bool used;  // the argument was given
    union {
        char string[255];  // device, file: at most 254 characters, terminated
        uint8_t u8;        // global alpha
        int32_t s32;       // numbers
        uint32_t u32;      // four-character pixel format code
        dimension_t dim;   // capture size
        struct v4l2_rect v4l2_rect;    // crop, window
        enum v4l2_field v4l2_field;    // fields
    } v;
} video_arg_value_t;

// One row of a program's table of supported arguments.
typedef struct {
    video_arg_type_t type;
    video_arg_value_t *data;
} video_arg_list_t;

// One row of the vocabulary: the key, its usage fragment and help line.
struct video_arg_desc {
    const char *key;
    const char *usage;
    const char *help;
};

extern const struct video_arg_desc video_args_desc[VIDEO_ARG_TYPES];
// The field words of "--fields", each with its enum v4l2_field value.
extern args_parser_enum_t video_args_fields[10];

// "usage: <program> [fragment]...", then an empty line.
void video_show_usage(char *app_name, video_arg_list_t *arg_list, size_t arg_count);
// The usage, then each listed argument's help line, then an empty line.
void video_show_help(char *app_name, video_arg_list_t *arg_list, size_t arg_count);
// Parses the whole command line (from args->values[1]) against the
// program's table, marking and storing each argument given. Returns 0, or
// -1 after printing the help text when an argument is not understood.
int video_parse_all_arguments(args_parser_desc_t *args, video_arg_list_t *arg_list, size_t arg_count);

// ------------------------------------------------------------ name tables

extern const flag_name_t video_cap_names[18];
extern const flag_name_t video_ctrlflag_names[7];
// By V4L2_INPUT_TYPE_ value (index 0 has no type: "unknown").
extern const char *const video_input_type_names[3];
// By enum v4l2_field value.
extern const char *const v4l2_field_names[10];

// ------------------------------------------------------------ common

int video_open(const char *device);
int video_close(int fd);
int video_query_capabilities(int fd);
int video_query_standard(int fd);
void video_query_inputs(int fd);
int video_get_input(int fd);
int video_set_input(int fd, int input);
int video_query_cropcap(int fd, enum v4l2_buf_type type);
int video_get_crop(int fd, enum v4l2_buf_type type);
int video_set_crop(int fd, struct v4l2_rect rect, enum v4l2_buf_type type);

// ------------------------------------------------------------ controls

// The driver-private controls of the terminal's camera driver.
#define VIDEO_CID_INTERFACE_COUNT (V4L2_CID_PRIVATE_BASE + 4)  // read only
#define VIDEO_CID_INTERFACE (V4L2_CID_PRIVATE_BASE + 5)        // input I/F, from 0
#define VIDEO_CID_CCO_STATE (V4L2_CID_PRIVATE_BASE + 7)        // camera control output

void video_query_controls(int fd);
int video_get_interface_count(int fd);
int video_get_interface(int fd);
int video_set_interface(int fd, int interface);
int video_get_hflip(int fd);
int video_set_hflip(int fd, int value);
int video_get_vflip(int fd);
int video_set_vflip(int fd, int value);
int video_get_rotation(int fd);
int video_set_rotation(int fd, int value);
int video_get_brightness(int fd);
int video_set_brightness(int fd, int value);
int video_get_contrast(int fd);
int video_set_contrast(int fd, int value);
int video_get_saturation(int fd);
int video_set_saturation(int fd, int value);
int video_get_hue(int fd);
int video_set_hue(int fd, int value);
int video_get_cco_state(int fd);
int video_set_cco_state(int fd, int state);

// ------------------------------------------------------------ overlay

int video_get_overlay_window(int fd);
int video_set_overlay_window(int fd, struct v4l2_rect window);
int video_start_overlay(int fd);
int video_stop_overlay(int fd);

// ------------------------------------------------------------ capture

// One memory-mapped capture buffer.
typedef struct {
    void *start;
    size_t length;
} video_buffer_t;

int video_get_capture_format(int fd, struct v4l2_format *format);
int video_set_capture_format(int fd, struct v4l2_format *format);
int video_request_cap_mmap_buffers(int fd, struct v4l2_requestbuffers *reqbuf, size_t count);
// Maps `count` buffers; on success hands the array out through `bufs`. A
// failure releases the buffers already mapped and hands out nothing.
int video_prepare_cap_mmap_buffers(int fd, video_buffer_t **bufs, size_t count);
void video_release_cap_mmap_buffers(video_buffer_t *bufs, size_t count);
int video_queue_cap_buffer(int fd, struct v4l2_buffer *buf);
int video_dequeue_cap_buffer(int fd, struct v4l2_requestbuffers *reqbuf, struct v4l2_buffer *buf, int verbose);
int video_start_capturing(int fd, struct v4l2_requestbuffers *reqbuf, video_buffer_t *usr_bufs);
int video_stop_capturing(int fd);
int video_still_capture(int fd, char *buf, size_t size);
