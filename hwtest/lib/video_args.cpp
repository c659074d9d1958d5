// The video argument vocabulary shared by the video test programs.
#include <cstdio>
#include <cstring>

#include "video.h"

// Turns a command line into typed values for the video test programs and prints their usage and
// help from the same table. A program passes its own list of rows, each pairing an argument type
// with storage for its value; the type is the index into this table, so the entries must stay in
// the order of video_arg_type_t. The main parser offers the word at the cursor to each row in turn
// until one accepts it, then marks that row as used. When no row accepts, the help text is printed
// and parsing fails.
const struct video_arg_desc video_args_desc[VIDEO_ARG_TYPES] = {
    {"--device", "[--device <device>]", "   --device <device>:      use video device <device>"},
    {"--input", "[--input <index>]", "   --input <index>:        use capture input path <index>"},
    {"--interface", "[--interface <number>]",
     "   --interface <number>:   use video input I/F <number>, starting with 0"},
    {"--crop", "[--crop <left> <top> <width> <height>]",
     "   --crop <...>:           use cropping <left>, <top>, <width>x<height> px"},
    {"--size", "[--size <width> <height>]", "   --size <...>:           use capture size <width>x<height> px"},
    {"--format", "[--format <pixelformat>]",
     "   --format <pixelformat>: use <pixelformat>, supported:\n"
     "                           'RGBP': V4L2_PIX_FMT_RGB565\n"
     "                           'BGR3': V4L2_PIX_FMT_BGR24\n"
     "                           'RGB3': V4L2_PIX_FMT_RGB24\n"
     "                           'RGB4': V4L2_PIX_FMT_RGB32\n"
     "                           'UYVY': V4L2_PIX_FMT_UYVY\n"
     "                           'YU12': V4L2_PIX_FMT_YUV420\n"
     "                           '422P': V4L2_PIX_FMT_YUV422P"},
    {"--fields", "[--fields <any|none|alt|top|bot|int|inttb|intbt|seqtb|seqbt>]",
     "   --fields <fields>:      set <fields> to capture, supported:\n"
     "                           'any':   use driver's default setting\n"
     "                           'none':  progressive mode\n"
     "                           'alt':   both fields alternating\n"
     "                           'top':   top field only\n"
     "                           'bot':   bottom field only\n"
     "                           'int':   both fields interlaced\n"
     "                           'inttb': both fields interlaced (top/bot)\n"
     "                           'intbt': both fields interlaced (bot/top)\n"
     "                           'seqtb': both fields sequential (top/bot)\n"
     "                           'seqbt': both fields sequential (bot/top)"},
    {"--buffers", "[--buffers <count>]", "   --buffers <count>:      use <count> capture buffers (default = 10)"},
    {"--window", "[--window <left> <top> <width> <height>]",
     "   --window <...>:         use output window <left>, <top>, <width>x<height> px"},
    {"--hflip", "[--hflip <value>]", "   --hflip <value>:        set horizontal flip <value>"},
    {"--vflip", "[--vflip <value>]", "   --vflip <value>:        set vertical flip <value>"},
    {"--rotation", "[--rotation <angle>]", "   --rotation <angle>:     rotate video image by <angle> degree"},
    {"--brightness", "[--brightness <value>]", "   --brightness <value>:   use brightness <value>"},
    {"--contrast", "[--contrast <value>]", "   --contrast <value>:     use contrast <value>"},
    {"--saturation", "[--saturation <value>]", "   --saturation <value>:   use saturation <value>"},
    {"--hue", "[--hue <value>]", "   --hue <value>:          use hue <value>"},
    {"--cco-state", "[--cco-state <state>]", "   --cco-state <state>:    set camera control output <state>"},
    {"--convert-colors", "[--convert-colors]",
     "   --convert-colors:       converts colors to fb settings on drawing"},
    {"--file", "[--file <file>]", "   --file <file>:          store image data in <file>"},
    {"--count", "[--count <count>]", "   --count <count>:        capture <count> frames and exit"},
    {"--cross-hair", "[--cross-hair]", "   --cross-hair:           draw a cross hair on screen"},
    {"--color-key", "[--color-key]", "   --color-key:            use color key for transparency"},
    {"--global-alpha", "[--global-alpha <value>]",
     "   --global-alpha <value>: use global alpha <value> instead of local alpha"},
    {"--verbose", "[--verbose]", "   --verbose:              verbose console output"},
};

// The same words appear in the usage and help text of "--fields", so a new word has to be added
// there as well, and the size of 10 raised here and in the header.
args_parser_enum_t video_args_fields[10] = {
    {"any", V4L2_FIELD_ANY},
    {"none", V4L2_FIELD_NONE},
    {"alt", V4L2_FIELD_ALTERNATE},
    {"top", V4L2_FIELD_TOP},
    {"bot", V4L2_FIELD_BOTTOM},
    {"int", V4L2_FIELD_INTERLACED},
    {"inttb", V4L2_FIELD_INTERLACED_TB},
    {"intbt", V4L2_FIELD_INTERLACED_BT},
    {"seqtb", V4L2_FIELD_SEQ_TB},
    {"seqbt", V4L2_FIELD_SEQ_BT},
};

namespace {

// A row whose type lies outside the vocabulary is never looked up.
bool known_type(video_arg_type_t type) { return static_cast<unsigned>(type) < VIDEO_ARG_TYPES; }

// Tries one row of the program's table at the cursor.
bool video_parse_single_argument(args_parser_desc_t *args, video_arg_list_t *row)
{
    // Indexed without a check, so the caller has to pass the row through known_type first.
    const char *key = video_args_desc[row->type].key;
    video_arg_value_t *data = row->data;
    // The type decides which union member is written; code that reads the value must pick the
    // member by the same type.
    switch (row->type) {
    case VIDEO_ARG_DEVICE:
    case VIDEO_ARG_FILE:
        // At most 254 characters are kept, always terminated.
        if (!parse_argument_string(args, key, data->v.string, sizeof data->v.string - 1))
            return false;
        // This is index 254, the last of the 255 bytes, which the length passed above leaves free.
        data->v.string[sizeof data->v.string - 1] = '\0';
        return true;
    case VIDEO_ARG_INPUT:
    case VIDEO_ARG_INTERFACE:
    case VIDEO_ARG_BUFFERS:
    case VIDEO_ARG_HFLIP:
    case VIDEO_ARG_VFLIP:
    case VIDEO_ARG_ROTATION:
    case VIDEO_ARG_BRIGHTNESS:
    case VIDEO_ARG_CONTRAST:
    case VIDEO_ARG_SATURATION:
    case VIDEO_ARG_HUE:
    case VIDEO_ARG_CCO_STATE:
    case VIDEO_ARG_COUNT:
        // Only the number format is checked at this point; no range is applied to the value.
        return parse_argument_s32(args, key, &data->v.s32);
    case VIDEO_ARG_CROP:
    case VIDEO_ARG_WINDOW: {
        // Parsed into a local first, so the stored rectangle changes only when the whole argument
        // was accepted.
        rectangle_t r;
        if (!parse_argument_rectangle(args, key, &r))
            return false;
        data->v.v4l2_rect.left = r.left;
        data->v.v4l2_rect.top = r.top;
        data->v.v4l2_rect.width = static_cast<uint32_t>(r.width);
        data->v.v4l2_rect.height = static_cast<uint32_t>(r.height);
        return true;
    }
    case VIDEO_ARG_SIZE:
        return parse_argument_dimension(args, key, &data->v.dim);
    case VIDEO_ARG_FORMAT: {
        // The first four characters make the code; a shorter word leaves zero bytes.
        char code[4] = {0, 0, 0, 0};
        // All four bytes may be filled with no terminator, which is fine because code is only read
        // byte by byte.
        if (!parse_argument_string(args, key, code, sizeof code))
            return false;
        // The first character goes into the lowest byte, as in the V4L2 pixel format codes: "RGBP"
        // is 0x52, 0x47, 0x42, 0x50 and gives 0x50424752. The casts to unsigned char keep a byte
        // of 0x80 or more from sign-extending into the higher bytes where char is signed.
        data->v.u32 = static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
                      static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
                      static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
                      static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24;
        return true;
    }
    case VIDEO_ARG_FIELDS: {
        // The parser writes through an int pointer, so the value is received as an int and
        // converted to the enum afterwards.
        int field;
        if (!parse_argument_enum(args, key, &field, video_args_fields,
                                 sizeof video_args_fields / sizeof video_args_fields[0]))
            return false;
        data->v.v4l2_field = static_cast<enum v4l2_field>(field);
        return true;
    }
    case VIDEO_ARG_CONVERT_COLORS:
    case VIDEO_ARG_CROSS_HAIR:
    case VIDEO_ARG_COLOR_KEY:
    case VIDEO_ARG_VERBOSE:
        // Nothing is stored in the union for these; the used mark set by the caller is the whole
        // result.
        return parse_argument_flag(args, key);
    case VIDEO_ARG_GLOBAL_ALPHA: {
        int32_t alpha;
        // Tested as a 32-bit number before narrowing, because 256 cast to uint8_t would turn into
        // 0.
        if (!parse_argument_s32(args, key, &alpha) || alpha < 0 || alpha > 255)
            return false;
        data->v.u8 = static_cast<uint8_t>(alpha);
        return true;
    }
    }
    // The switch covers all 24 types, so this is reached only for a value outside the enum.
    return false;
}

}  // namespace

void video_show_usage(char *app_name, video_arg_list_t *arg_list, size_t arg_count)
{
    // Cuts the directory part: "/usr/bin/tool" is shown as "tool", and a name without a slash is
    // printed whole.
    const char *slash = std::strrchr(app_name, '/');
    std::printf("usage: %s", slash ? slash + 1 : app_name);
    for (size_t i = 0; i < arg_count; ++i) {
        if (known_type(arg_list[i].type))
            std::printf(" %s", video_args_desc[arg_list[i].type].usage);
    }
    std::printf("\n\n");
}

void video_show_help(char *app_name, video_arg_list_t *arg_list, size_t arg_count)
{
    // The usage ends with an empty line, which separates it from the help lines that follow.
    video_show_usage(app_name, arg_list, arg_count);
    for (size_t i = 0; i < arg_count; ++i) {
        if (known_type(arg_list[i].type))
            std::printf("%s\n", video_args_desc[arg_list[i].type].help);
    }
    std::printf("\n");
}

// Values are stored as the words are read, so after a failure the rows accepted earlier keep their
// values and their used marks. Rows of arguments that were not given are left untouched, which is
// why the storage must start zeroed.
int video_parse_all_arguments(args_parser_desc_t *args, video_arg_list_t *arg_list, size_t arg_count)
{
    // Index 0 holds the program name.
    args->index = 1;
    if (args->count <= 1)
        return 0;
    // The loop ends only because an accepted argument moves args->index past its words; a new
    // parsing case has to keep to that.
    while (args->index < args->count) {
        bool matched = false;
        // The cursor is tested again for each row, so no row is tried beyond the last word.
        for (size_t i = 0; i < arg_count && args->index < args->count; ++i) {
            if (!known_type(arg_list[i].type))
                continue;
            if (video_parse_single_argument(args, &arg_list[i])) {
                // A repeated argument lands in the same row, so the last one given wins. If a
                // program lists a type twice, the earlier row is tried first.
                arg_list[i].data->used = true;
                matched = true;
                // Starts over from the first row for the next word, so arguments may come in any
                // order.
                break;
            }
        }
        if (!matched) {
            video_show_help(args->values[0], arg_list, arg_count);
            return -1;
        }
    }
    return 0;
}
