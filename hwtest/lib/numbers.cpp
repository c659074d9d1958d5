// Checked number conversion. The limits are the 32-bit ones of the board,
// checked here since long may be wider on the machine that runs the code.
#include "numbers.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

// The sign strtoul/strtol would see: after leading white space.
bool negative_text(const char *str)
{
    while (std::isspace(static_cast<unsigned char>(*str)))
        ++str;
    return *str == '-';
}

}  // namespace

int str_to_int(char *str, int base, int *value)
{
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(str, &end, base);
    int err = errno;
    // Beyond 32 bits counts as out of range, as strtol reports it on the board.
    if (err == ERANGE || v > INT32_MAX || v < INT32_MIN)
        return -1;
    if (err != 0 && v == 0)
        return -1;
    if (end == str)
        return -1;
    if (*end != '\0')
        return -1;
    *value = static_cast<int>(v);
    return 0;
}

int str_to_uint(char *str, int base, unsigned int *value)
{
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(str, &end, base);
    int err = errno;
    if (err == ERANGE)
        return -1;
    if (err != 0 && v == 0)
        return -1;
    if (end == str)
        return -1;
    if (*end != '\0')
        return -1;
    // The magnitude must fit 32 bits; a minus sign then negates it in 32
    // bits, as strtoul does with a 32-bit long.
    bool minus = negative_text(str);
    unsigned long long magnitude = minus ? 0ULL - v : v;
    if (magnitude > UINT32_MAX)
        return -1;
    uint32_t m = static_cast<uint32_t>(magnitude);
    *value = minus ? static_cast<unsigned int>(0U - m) : m;
    return 0;
}
