// Number conversion, the argument parser and the video argument vocabulary.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "args_parser.h"
#include "capture.h"
#include "numbers.h"
#include "video.h"

namespace {

// ------------------------------------------------------------ numbers

struct IntCase {
    const char *text;
    // The radix as strtol takes it: 0 lets the prefix decide, 0x for 16, a leading 0 for 8,
    // otherwise 10.
    int base;
    int rc;
    int value;  // when rc is 0
};

TEST(Numbers, SignedConversionChecksTheWholeStringAndThe32BitRange)
{
    // Leading blanks and a sign are accepted, but text left after the number is refused: with base
    // 0 just the 0 of "08" and "0x" is read. "4294967296" would turn into 0 if cut to 32 bits, so
    // the range has to be checked before narrowing. The smallest int is written as -2147483647 - 1
    // because 2147483648 does not fit an int.
    const IntCase cases[] = {
        {"42", 10, 0, 42},
        {"0x1F", 0, 0, 31},
        {"010", 0, 0, 8},
        {" -42", 10, 0, -42},
        {"+7", 10, 0, 7},
        {"z", 36, 0, 35},
        {"2147483647", 10, 0, 2147483647},
        {"-2147483648", 10, 0, -2147483647 - 1},
        {"2147483648", 10, -1, 0},
        {"-2147483649", 10, -1, 0},
        {"4294967296", 10, -1, 0},
        {"99999999999", 10, -1, 0},
        {"9223372036854775808", 10, -1, 0},
        {"", 10, -1, 0},
        {"   ", 10, -1, 0},
        {"-", 10, -1, 0},
        {"12ab", 10, -1, 0},
        {"12\n", 10, -1, 0},
        {"12 ", 10, -1, 0},
        {"08", 0, -1, 0},
        {"0x", 0, -1, 0},
        {"7", 1, -1, 0},
        {"7", 37, -1, 0},
    };
    for (const auto &c : cases) {
        // The conversion takes a writable char *, so the literal is copied first. For "" the
        // address is that of the closing NUL.
        std::string text = c.text;
        // A mark no case expects as its result: a failed conversion must leave it alone, a
        // successful one must replace it.
        int value = 12345;
        EXPECT_EQ(str_to_int(&text[0], c.base, &value), c.rc) << '"' << c.text << "\" base " << c.base;
        EXPECT_EQ(value, c.rc == 0 ? c.value : 12345) << '"' << c.text << '"';
    }
}

struct UintCase {
    const char *text;
    int base;
    int rc;
    unsigned value;
};

TEST(Numbers, UnsignedConversionKeepsTheBoardsLimits)
{
    // The magnitude has to fit 32 bits, and a minus sign then negates modulo 2^32: "-1" gives
    // 4294967295, and "-4294967295" gives 4294967296 - 4294967295 = 1. "18446744073709551615" is
    // refused even though a 64-bit unsigned long could hold it.
    const UintCase cases[] = {
        {"0", 10, 0, 0},
        {"4294967295", 10, 0, 4294967295U},
        {"0xFFFFFFFF", 0, 0, 4294967295U},
        {"-1", 10, 0, 4294967295U},
        {"-4294967295", 10, 0, 1},
        {" 5", 10, 0, 5},
        {"4294967296", 10, -1, 0},
        {"0x100000000", 0, -1, 0},
        {"-4294967296", 10, -1, 0},
        {"18446744073709551615", 10, -1, 0},
        {"18446744073709551616", 10, -1, 0},
        {"5 ", 10, -1, 0},
        {"5\n", 10, -1, 0},
        {"five", 10, -1, 0},
        {"", 10, -1, 0},
    };
    for (const auto &c : cases) {
        std::string text = c.text;
        unsigned value = 12345;
        EXPECT_EQ(str_to_uint(&text[0], c.base, &value), c.rc) << '"' << c.text << '"';
        EXPECT_EQ(value, c.rc == 0 ? c.value : 12345U) << '"' << c.text << '"';
    }
}

// ------------------------------------------------------------ argument parser

// A command line as the program is given it, with a null after the last
// argument as argv has.
struct CommandLine {
    // The pointers lead into the strings' own storage, so they are taken once words_ is complete,
    // and words_ must not change afterwards. A copy of this object would still point into the
    // original's strings.
    explicit CommandLine(std::vector<std::string> words) : words_(std::move(words))
    {
        for (auto &w : words_)
            ptrs_.push_back(&w[0]);
        ptrs_.push_back(nullptr);
    }
    // Index 1 steps over the program name, and the count leaves out the closing null. Cursors
    // share the pointers but have their own index and count, which a test may change freely.
    args_parser_desc_t cursor(int index = 1)
    {
        return {index, static_cast<int>(words_.size()), ptrs_.data()};
    }
    std::vector<std::string> words_;
    std::vector<char *> ptrs_;
};

TEST(ArgsParser, FlagAndNumbers)
{
    CommandLine cl({"prog", "--verbose", "--hflip", "0x10", "--vflip", "010", "--hue", "abc"});
    auto a = cl.cursor();
    // Keys are compared as whole words: "--verb" does not match "--verbose" and the cursor stays,
    // while a match moves it on by one.
    EXPECT_FALSE(parse_argument_flag(&a, "--verb"));
    EXPECT_EQ(a.index, 1);
    EXPECT_TRUE(parse_argument_flag(&a, "--verbose"));
    EXPECT_EQ(a.index, 2);
    int32_t v = 0;
    // The prefix decides the base, so "0x10" is 16 and "010" is octal 8. A key and its number use
    // up two words, taking the index from 2 to 4 to 6.
    EXPECT_TRUE(parse_argument_s32(&a, "--hflip", &v));
    EXPECT_EQ(v, 16);
    EXPECT_TRUE(parse_argument_s32(&a, "--vflip", &v));
    EXPECT_EQ(v, 8);
    EXPECT_EQ(a.index, 6);
    // A value that does not convert: false, the cursor after the key.
    v = 99;
    EXPECT_FALSE(parse_argument_s32(&a, "--hue", &v));
    EXPECT_EQ(v, 99);
    EXPECT_EQ(a.index, 7);
}

TEST(ArgsParser, StringCopiesAsStrncpyDoes)
{
    CommandLine cl({"prog", "--format", "RGB", "--format", "RGBP", "--format", "RGBPX", "--file"});
    auto a = cl.cursor();
    // Two bytes longer than the limit of 4 passed below, so the last two must keep their 'x'. The
    // buffer is refilled before each successful copy, so nothing can be left over from the one
    // before.
    char code[6];
    std::memset(code, 'x', sizeof code);
    EXPECT_TRUE(parse_argument_string(&a, "--format", code, 4));
    EXPECT_EQ(std::string(code, 6), std::string("RGB\0xx", 6));  // padded with NUL to 4
    std::memset(code, 'x', sizeof code);
    EXPECT_TRUE(parse_argument_string(&a, "--format", code, 4));
    EXPECT_EQ(std::string(code, 6), "RGBPxx");  // four characters: not terminated
    std::memset(code, 'x', sizeof code);
    EXPECT_TRUE(parse_argument_string(&a, "--format", code, 4));
    EXPECT_EQ(std::string(code, 6), "RGBPxx");
    EXPECT_EQ(a.index, 7);
    // The key as last argument has no word after it.
    EXPECT_FALSE(parse_argument_string(&a, "--file", code, 4));
    // Index 7 is still the key itself: when the word is missing nothing is consumed, unlike a
    // value that is there but does not convert.
    EXPECT_EQ(a.index, 7);
}

TEST(ArgsParser, DimensionRectangleAndWordTable)
{
    CommandLine cl({"prog", "--size", "320", "x", "--crop", "1", "2", "3", "4", "--fields", "INTBT", "intbt"});
    auto a = cl.cursor();
    dimension_t d = {0, 0};
    // The width is stored before the height is tried, so 320 stays in d although the call fails.
    // The cursor stops at index 3, on the "x" that did not convert.
    EXPECT_FALSE(parse_argument_dimension(&a, "--size", &d));
    EXPECT_EQ(d.width, 320);
    EXPECT_EQ(a.index, 3);  // after the words already used
    // Steps over the "x" by hand to reach the next key.
    a.index = 4;
    rectangle_t r = {0, 0, 0, 0};
    EXPECT_TRUE(parse_argument_rectangle(&a, "--crop", &r));
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 4);
    EXPECT_EQ(a.index, 9);
    int field = -1;
    // Words are compared with case, so INTBT is not intbt. The key is used up and the cursor rests
    // on the word. The 10 is the number of table rows searched; 0 below leaves nothing to match,
    // with the same outcome.
    EXPECT_FALSE(parse_argument_enum(&a, "--fields", &field, video_args_fields, 10));
    EXPECT_EQ(field, -1);
    EXPECT_EQ(a.index, 10);
    a.index = 9;
    EXPECT_FALSE(parse_argument_enum(&a, "--fields", &field, video_args_fields, 0));
    EXPECT_EQ(a.index, 10);
    a.index = 10;  // the word INTBT read as if it were the key: no match, cursor stays
    EXPECT_FALSE(parse_argument_enum(&a, "--fields", &field, video_args_fields, 10));
    EXPECT_EQ(a.index, 10);
}

TEST(ArgsParser, NeverReadsAtOrPastTheArgumentCount)
{
    // Each key lacks words before the count; the words after the count
    // are there but must not be used.
    CommandLine cl({"prog", "--crop", "1", "2", "3", "4"});
    struct Case {
        int count;
        // Lambdas without captures convert to this plain function pointer, so one table can hold
        // parsers with different parameters.
        bool (*parse)(args_parser_desc_t *);
    } cases[] = {
        {2, [](args_parser_desc_t *a) { int32_t v; return parse_argument_s32(a, "--crop", &v); }},
        {4, [](args_parser_desc_t *a) { rectangle_t r; return parse_argument_rectangle(a, "--crop", &r); }},
        {2, [](args_parser_desc_t *a) { dimension_t d; return parse_argument_dimension(a, "--crop", &d); }},
        {2, [](args_parser_desc_t *a) { char s[8]; return parse_argument_string(a, "--crop", s, sizeof s); }},
        {1, [](args_parser_desc_t *a) { return parse_argument_flag(a, "--crop"); }},
        {2, [](args_parser_desc_t *a) {
             int v;
             return parse_argument_enum(a, "--crop", &v, video_args_fields, 10);
         }},
    };
    for (const auto &c : cases) {
        auto a = cl.cursor();
        // Lowers the count while the words stay in memory. With count 4 the rectangle has two of
        // its four numbers, and an index still at 1 shows that the words are counted before the
        // first is taken.
        a.count = c.count;
        EXPECT_FALSE(c.parse(&a)) << "count " << c.count;
        EXPECT_EQ(a.index, 1);
    }
}

// ------------------------------------------------------------ video argument vocabulary

// The overlay viewer's table of supported arguments.
struct ViewerArgs {
    video_arg_value_t device{}, interface{}, crop{}, window{}, hflip{}, vflip{}, rotation{}, brightness{},
        contrast{}, saturation{}, hue{}, cco_state{}, cross_hair{}, color_key{}, global_alpha{};
    // The rows point at this object's members, so it has to outlive the table. A second call gives
    // rows for the same values, so a test can parse with one table and read the results through
    // another.
    std::vector<video_arg_list_t> table()
    {
        return {{VIDEO_ARG_DEVICE, &device},         {VIDEO_ARG_INTERFACE, &interface},
                {VIDEO_ARG_CROP, &crop},             {VIDEO_ARG_WINDOW, &window},
                {VIDEO_ARG_HFLIP, &hflip},           {VIDEO_ARG_VFLIP, &vflip},
                {VIDEO_ARG_ROTATION, &rotation},     {VIDEO_ARG_BRIGHTNESS, &brightness},
                {VIDEO_ARG_CONTRAST, &contrast},     {VIDEO_ARG_SATURATION, &saturation},
                {VIDEO_ARG_HUE, &hue},               {VIDEO_ARG_CCO_STATE, &cco_state},
                {VIDEO_ARG_CROSS_HAIR, &cross_hair}, {VIDEO_ARG_COLOR_KEY, &color_key},
                {VIDEO_ARG_GLOBAL_ALPHA, &global_alpha}};
    }
};

// Every argument of the vocabulary.
struct AllArgs {
    video_arg_value_t values[VIDEO_ARG_TYPES] = {};
    std::vector<video_arg_list_t> table()
    {
        std::vector<video_arg_list_t> t;
        // The type doubles as the index, so a test can reach a value directly, as in
        // values[VIDEO_ARG_FILE].
        for (int i = 0; i < VIDEO_ARG_TYPES; ++i)
            t.push_back({static_cast<video_arg_type_t>(i), &values[i]});
        return t;
    }
};

// Parses the words as a complete command line. The strings are gone on return, so text values can
// be checked afterwards only because the parser copies them into the value's own array.
int parse(std::vector<std::string> words, std::vector<video_arg_list_t> table, Printed *printed)
{
    words.insert(words.begin(), "/usr/bin/camview");
    CommandLine cl(words);
    // Starts at the program path, not after it: the usage line takes its name from there, with
    // "/usr/bin/camview" printed as "camview".
    auto a = cl.cursor(0);
    int rc = 0;
    *printed = capture([&] { rc = video_parse_all_arguments(&a, table.data(), table.size()); });
    return rc;
}

const char kViewerUsage[] =
    "usage: camview [--device <device>] [--interface <number>] [--crop <left> <top> <width> <height>] "
    "[--window <left> <top> <width> <height>] [--hflip <value>] [--vflip <value>] [--rotation <angle>] "
    "[--brightness <value>] [--contrast <value>] [--saturation <value>] [--hue <value>] [--cco-state <state>] "
    "[--cross-hair] [--color-key] [--global-alpha <value>]\n\n";

TEST(VideoArgs, OnlyTheProgramPathParsesToNothing)
{
    ViewerArgs v;
    Printed p;
    // No words means just the path is left, which is a valid command line: it succeeds and prints
    // no help.
    EXPECT_EQ(parse({}, v.table(), &p), 0);
    for (const auto &row : v.table())
        EXPECT_FALSE(row.data->used) << row.type;
    EXPECT_EQ(p.out, "");
}

struct ViewerCase {
    std::vector<std::string> words;
    int rc;
    video_arg_type_t type;  // the row whose value is checked
    int32_t s32;
};

TEST(VideoArgs, ViewerCommandLines)
{
    // The last of a repeated key wins, and a value may begin with a minus. "--verbose" belongs to
    // the vocabulary but not to the viewer's table, so it is refused like an unknown word.
    // --global-alpha takes 0 to 255, hence 256 and -1 fail.
    const ViewerCase cases[] = {
        {{"--hflip", "0x10"}, 0, VIDEO_ARG_HFLIP, 16},
        {{"--hflip", "010"}, 0, VIDEO_ARG_HFLIP, 8},
        {{"--hflip", "1", "--hflip", "2"}, 0, VIDEO_ARG_HFLIP, 2},
        {{"--rotation", "-90"}, 0, VIDEO_ARG_ROTATION, -90},
        {{"--cco-state", "1", "--hue", "-5"}, 0, VIDEO_ARG_HUE, -5},
        {{"--interface", "1"}, 0, VIDEO_ARG_INTERFACE, 1},
        {{"--hflip"}, -1, VIDEO_ARG_HFLIP, 0},
        {{"--hflip", "x"}, -1, VIDEO_ARG_HFLIP, 0},
        {{"--verbose"}, -1, VIDEO_ARG_HFLIP, 0},
        {{"--unknown"}, -1, VIDEO_ARG_HFLIP, 0},
        {{"--crop", "1", "2", "3"}, -1, VIDEO_ARG_CROP, 0},
        {{"--global-alpha", "256"}, -1, VIDEO_ARG_GLOBAL_ALPHA, 0},
        {{"--global-alpha", "-1"}, -1, VIDEO_ARG_GLOBAL_ALPHA, 0},
    };
    for (const auto &c : cases) {
        ViewerArgs v;
        Printed p;
        std::string line;
        for (const auto &w : c.words)
            line += w + " ";
        EXPECT_EQ(parse(c.words, v.table(), &p), c.rc) << line;
        for (const auto &row : v.table()) {
            if (row.type != c.type)
                continue;
            // A key whose value was refused must not be marked as used. The number is compared
            // after success only, as it says nothing otherwise.
            EXPECT_EQ(row.data->used, c.rc == 0) << line;
            if (c.rc == 0) {
                EXPECT_EQ(row.data->v.s32, c.s32) << line;
            }
        }
        // A failure prints the whole help text: usage, then each help line.
        if (c.rc != 0) {
            // rfind with start 0 tests for a prefix, so the usage line has to come first. The next
            // check looks for the table's last row, which shows that the help ran to its end.
            EXPECT_EQ(p.out.rfind(kViewerUsage, 0), 0U) << line << p.out;
            EXPECT_NE(p.out.find("   --global-alpha <value>: use global alpha <value> instead of local alpha\n\n"),
                      std::string::npos)
                << p.out;
        } else {
            EXPECT_EQ(p.out, "") << line;
        }
    }
}

TEST(VideoArgs, ViewerValuesOfEveryShape)
{
    ViewerArgs v;
    Printed p;
    ASSERT_EQ(parse({"--device", "/dev/video1", "--crop", "1", "2", "300", "200", "--window", "0", "0", "272",
                     "480", "--cross-hair", "--color-key", "--global-alpha", "128"},
                    v.table(), &p),
              0)
        << p.out;
    EXPECT_STREQ(v.device.v.string, "/dev/video1");
    EXPECT_EQ(v.crop.v.v4l2_rect.left, 1);
    EXPECT_EQ(v.crop.v.v4l2_rect.top, 2);
    EXPECT_EQ(v.crop.v.v4l2_rect.width, 300U);
    EXPECT_EQ(v.crop.v.v4l2_rect.height, 200U);
    EXPECT_EQ(v.window.v.v4l2_rect.height, 480U);
    EXPECT_TRUE(v.cross_hair.used);
    EXPECT_TRUE(v.color_key.used);
    EXPECT_TRUE(v.global_alpha.used);
    EXPECT_EQ(v.global_alpha.v.u8, 128);
    EXPECT_FALSE(v.hflip.used);
}

TEST(VideoArgs, AKeyWhoseValueIsAnotherKeyIsDropped)
{
    // "--hflip" takes "--vflip" as its value, which does not convert; the
    // rows after it are tried at "--vflip".
    ViewerArgs v;
    Printed p;
    // The result is 0 because the failed row leaves the cursor on "--vflip", which a later row
    // matches. "--hflip x" in the cases above ends in -1, since no row matches "x".
    EXPECT_EQ(parse({"--hflip", "--vflip", "1"}, v.table(), &p), 0) << p.out;
    EXPECT_FALSE(v.hflip.used);
    EXPECT_TRUE(v.vflip.used);
    EXPECT_EQ(v.vflip.v.s32, 1);
}

TEST(VideoArgs, TextValuesKeepAtMost254Characters)
{
    struct Case {
        size_t length;
        size_t kept;
    } cases[] = {{10, 10}, {254, 254}, {255, 254}, {300, 254}};
    for (const auto &c : cases) {
        AllArgs all;
        // Filled with 'x' so that the closing NUL has to come from the parser; in the zeroed array
        // of the device a missing one would go unnoticed.
        std::memset(all.values[VIDEO_ARG_FILE].v.string, 'x', sizeof all.values[VIDEO_ARG_FILE].v.string);
        std::string word(c.length, 'a');
        Printed p;
        ASSERT_EQ(parse({"--device", word, "--file", word}, all.table(), &p), 0);
        for (auto type : {VIDEO_ARG_DEVICE, VIDEO_ARG_FILE}) {
            const char *s = all.values[type].v.string;
            EXPECT_EQ(strnlen(s, sizeof all.values[type].v.string), c.kept) << c.length;
            EXPECT_EQ(std::string(s), std::string(c.kept, 'a'));
        }
    }
}

TEST(VideoArgs, FormatFieldsAndSize)
{
    struct Case {
        std::vector<std::string> words;
        int rc;
        video_arg_type_t type;
        // One type for three kinds of expected value; the row's type decides below which member of
        // v is compared. For --verbose the used flag alone is checked.
        uint32_t value;
    } cases[] = {
        {{"--format", "RGBP"}, 0, VIDEO_ARG_FORMAT, V4L2_PIX_FMT_RGB565},
        {{"--format", "RGB"}, 0, VIDEO_ARG_FORMAT, 'R' | 'G' << 8 | 'B' << 16},
        {{"--format", "UYVYX"}, 0, VIDEO_ARG_FORMAT, V4L2_PIX_FMT_UYVY},
        {{"--fields", "intbt"}, 0, VIDEO_ARG_FIELDS, V4L2_FIELD_INTERLACED_BT},
        {{"--fields", "alt"}, 0, VIDEO_ARG_FIELDS, V4L2_FIELD_ALTERNATE},
        {{"--fields", "any"}, 0, VIDEO_ARG_FIELDS, V4L2_FIELD_ANY},
        {{"--fields", "INTBT"}, -1, VIDEO_ARG_FIELDS, 0},
        {{"--buffers", "4", "--count", "10"}, 0, VIDEO_ARG_COUNT, 10},
        {{"--convert-colors", "--verbose"}, 0, VIDEO_ARG_VERBOSE, 0},
    };
    for (const auto &c : cases) {
        AllArgs all;
        Printed p;
        EXPECT_EQ(parse(c.words, all.table(), &p), c.rc) << c.words[0] << " " << p.out;
        EXPECT_EQ(all.values[c.type].used, c.rc == 0) << c.words[0];
        if (c.rc != 0)
            continue;
        if (c.type == VIDEO_ARG_FORMAT) {
            // A format packs up to four characters, the first in the lowest byte: "RGB" leaves the
            // top byte 0, and "UYVYX" loses its X.
            EXPECT_EQ(all.values[c.type].v.u32, c.value) << c.words[1];
        } else if (c.type == VIDEO_ARG_FIELDS) {
            EXPECT_EQ(static_cast<uint32_t>(all.values[c.type].v.v4l2_field), c.value) << c.words[1];
        } else if (c.type == VIDEO_ARG_COUNT) {
            EXPECT_EQ(all.values[c.type].v.s32, static_cast<int32_t>(c.value));
        }
    }
    AllArgs all;
    Printed p;
    ASSERT_EQ(parse({"--size", "320", "240"}, all.table(), &p), 0);
    EXPECT_EQ(all.values[VIDEO_ARG_SIZE].v.dim.width, 320);
    EXPECT_EQ(all.values[VIDEO_ARG_SIZE].v.dim.height, 240);
}

TEST(VideoArgs, HelpTextOfATable)
{
    video_arg_value_t values[3] = {};
    // The unknown type sits between two valid rows, so it has to be skipped without ending the
    // list.
    video_arg_list_t table[] = {{VIDEO_ARG_DEVICE, &values[0]},
                                {static_cast<video_arg_type_t>(40), &values[1]},  // outside the vocabulary
                                {VIDEO_ARG_FIELDS, &values[2]}};
    std::string name = "/opt/tests/videoprobe";
    Printed p = capture([&] { video_show_help(&name[0], table, 3); });
    EXPECT_EQ(p.out,
              "usage: videoprobe [--device <device>] [--fields <any|none|alt|top|bot|int|inttb|intbt|seqtb|seqbt>]\n"
              "\n"
              "   --device <device>:      use video device <device>\n"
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
              "                           'seqbt': both fields sequential (bot/top)\n"
              "\n");
    // The row outside the vocabulary is never parsed either.
    std::vector<std::string> words = {"videoprobe", "--fields", "top"};
    // No null follows the last pointer here, so the count of 3 given below is what ends the
    // parsing.
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(&w[0]);
    args_parser_desc_t a = {0, 3, argv.data()};
    int rc = 0;
    // The captured text is dropped; capturing just keeps anything printed out of the test's own
    // output.
    capture([&] { rc = video_parse_all_arguments(&a, table, 3); });
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(values[1].used);
    EXPECT_EQ(values[2].v.v4l2_field, V4L2_FIELD_TOP);
}

}  // namespace
