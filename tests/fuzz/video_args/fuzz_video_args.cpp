// libhwtest's argument parser through the video argument vocabulary: the
// input split at NUL bytes into an argument vector (the first word is the
// program's path), parsed with video_parse_all_arguments against a table
// of all 24 arguments and one row of an unknown type.
//
// Invariants: nothing is read at or beyond the argument count (the vector
// has exactly that many entries); success means every word was used; an
// argument marked used has its key on the command line; texts are
// terminated within their field; a field word is one of the ten; a number
// stored for a key is the value of a word on the command line; with only
// the program's path nothing is used.
#include "args_parser.h"
#include "numbers.h"
#include "video.h"

#include "fuzz_check.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

const size_t kRows = VIDEO_ARG_TYPES + 1;

bool onCommandLine(const std::vector<std::string> &words, const char *key)
{
    for (size_t i = 1; i < words.size(); ++i)
        if (words[i] == key)
            return true;
    return false;
}

// Some word on the command line converts to the number.
bool numberOnCommandLine(const std::vector<std::string> &words, int32_t value)
{
    for (size_t i = 1; i < words.size(); ++i) {
        std::string w = words[i];
        int v;
        if (str_to_int(&w[0], 0, &v) == 0 && v == value)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    words.push_back(word);
    if (words.size() > 200)
        return 0;

    // Exactly count entries, each its own allocation: a read beyond any of
    // them is an error that the sanitizer reports.
    const int count = static_cast<int>(words.size());
    char **argv = new char *[count];
    for (int i = 0; i < count; ++i) {
        argv[i] = new char[words[i].size() + 1];
        std::memcpy(argv[i], words[i].c_str(), words[i].size() + 1);
    }

    std::vector<video_arg_value_t> values(kRows);
    std::memset(values.data(), 0, values.size() * sizeof(video_arg_value_t));
    std::vector<video_arg_list_t> table(kRows);
    for (size_t r = 0; r < kRows; ++r) {
        table[r].type = r < VIDEO_ARG_TYPES ? static_cast<video_arg_type_t>(r) : static_cast<video_arg_type_t>(99);
        table[r].data = &values[r];
    }

    args_parser_desc_t args = {0, count, argv};
    const int result = video_parse_all_arguments(&args, table.data(), table.size());
    FUZZ_CHECK(result == 0 || result == -1);
    if (result == 0)
        FUZZ_CHECK(args.index >= count);
    if (count <= 1)
        FUZZ_CHECK(result == 0);

    const std::set<int> fields = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (size_t r = 0; r < kRows; ++r) {
        const video_arg_value_t &v = values[r];
        if (r == VIDEO_ARG_TYPES || !v.used) {
            FUZZ_CHECK(!v.used);
            continue;
        }
        FUZZ_CHECK(count > 1);
        FUZZ_CHECK(onCommandLine(words, video_args_desc[r].key));
        switch (r) {
        case VIDEO_ARG_DEVICE:
        case VIDEO_ARG_FILE:
            FUZZ_CHECK(std::memchr(v.v.string, '\0', sizeof v.v.string) != nullptr);
            break;
        case VIDEO_ARG_FIELDS:
            FUZZ_CHECK(fields.count(static_cast<int>(v.v.v4l2_field)) == 1);
            break;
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
            FUZZ_CHECK(numberOnCommandLine(words, v.v.s32));
            break;
        case VIDEO_ARG_GLOBAL_ALPHA:
            FUZZ_CHECK(numberOnCommandLine(words, v.v.u8));
            break;
        case VIDEO_ARG_SIZE:
            FUZZ_CHECK(numberOnCommandLine(words, v.v.dim.width) && numberOnCommandLine(words, v.v.dim.height));
            break;
        default:
            break;
        }
    }

    for (int i = 0; i < count; ++i)
        delete[] argv[i];
    delete[] argv;
    return 0;
}
