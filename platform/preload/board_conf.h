// Reading a stand-in module's settings from a file of the board directory
// (for example <board>/fb.conf). One setting per line, words split at
// blanks, "double quotes" keep blanks in a word, '#' starts a comment.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "preload.h"

namespace simboard {
namespace conf {

using Line = std::vector<std::string>;

inline std::vector<Line> read(const char *name)
{
    std::vector<Line> lines;
    std::string path = board_path(name);
    if (path.empty())
        return lines;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        Line words;
        std::string word;
        bool in_word = false, quoted = false;
        for (char c : text) {
            if (quoted) {
                if (c == '"')
                    quoted = false;
                else
                    word += c;
            } else if (c == '"') {
                quoted = in_word = true;
            } else if (c == '#') {
                break;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                if (in_word)
                    words.push_back(word);
                word.clear();
                in_word = false;
            } else {
                word += c;
                in_word = true;
            }
        }
        if (in_word)
            words.push_back(word);
        if (!words.empty())
            lines.push_back(words);
    }
    return lines;
}

// A number in C notation (decimal, 0x hexadecimal, leading-0 octal).
inline bool number(const std::string &text, long long *value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return false;
    *value = v;
    return true;
}

inline long long number_or(const std::string &text, long long fallback)
{
    long long v;
    return number(text, &v) ? v : fallback;
}

// An error number by its name (EINVAL) or its value.
inline int error_number(const std::string &text, int fallback)
{
    static const struct {
        const char *name;
        int value;
    } names[] = {
        {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EIO", EIO},         {"ENXIO", ENXIO},   {"EAGAIN", EAGAIN},
        {"ENOMEM", ENOMEM}, {"EACCES", EACCES}, {"EFAULT", EFAULT},   {"EBUSY", EBUSY},   {"ENODEV", ENODEV},
        {"EINVAL", EINVAL}, {"ENOSPC", ENOSPC}, {"ENOTTY", ENOTTY},   {"ERANGE", ERANGE}, {"ENOSYS", ENOSYS},
        {"ETIMEDOUT", ETIMEDOUT}, {"EOPNOTSUPP", EOPNOTSUPP},
    };
    for (const auto &n : names) {
        if (text == n.name)
            return n.value;
    }
    long long v;
    return number(text, &v) ? static_cast<int>(v) : fallback;
}

// Splits "a:b:c" at the separator.
inline std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t pos = text.find(sep, start);
        parts.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos)
            return parts;
        start = pos + 1;
    }
}

}  // namespace conf
}  // namespace simboard
