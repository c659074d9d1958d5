// libhwtest's number parsing, str_to_int and str_to_uint.
//
// Input: the base (first byte, as a signed number: 0, 2 to 36, or one the
// conversion refuses), then the text (up to its first NUL).
//
// Invariants, against a reading of the text written here from the rules
// of strtol and strtoul (leading white space, a sign, the base's prefix,
// at least one digit, nothing after): a conversion succeeds exactly when
// the text is one whole number in the 32-bit range of its form, stores
// that number, and leaves the value untouched when it fails.
#include "numbers.h"

#include "fuzz_check.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

int digitOf(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// The text as one whole number: its sign and magnitude (capped above
// 2^33); false when it is not one.
bool wholeNumber(const char *s, int base, bool *minus, uint64_t *magnitude)
{
    if (base != 0 && (base < 2 || base > 36))
        return false;
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    *minus = false;
    if (*s == '+' || *s == '-')
        *minus = *s++ == '-';
    const bool hexPrefix = s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && digitOf(s[2]) < 16;
    if (base == 0)
        base = hexPrefix ? 16 : (s[0] == '0' ? 8 : 10);
    if (base == 16 && hexPrefix)
        s += 2;
    if (digitOf(*s) >= base)
        return false;
    uint64_t m = 0;
    for (; digitOf(*s) < base; ++s) {
        m = m * static_cast<uint64_t>(base) + static_cast<uint64_t>(digitOf(*s));
        if (m > (uint64_t(1) << 33))
            m = uint64_t(1) << 33;
    }
    *magnitude = m;
    return *s == '\0';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int base = static_cast<int8_t>(data[0]);
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    text.resize(std::strlen(text.c_str()));

    bool minus = false;
    uint64_t magnitude = 0;
    const bool whole = wholeNumber(text.c_str(), base, &minus, &magnitude);

    std::string copy = text;
    int i = 0x5A5A5A5A;
    const int ri = str_to_int(&copy[0], base, &i);
    FUZZ_CHECK(copy == text);
    const bool fitsInt = whole && (minus ? magnitude <= uint64_t(1) << 31 : magnitude <= INT32_MAX);
    FUZZ_CHECK(ri == (fitsInt ? 0 : -1));
    if (fitsInt)
        FUZZ_CHECK(static_cast<int64_t>(i) == (minus ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude)));
    else
        FUZZ_CHECK(i == 0x5A5A5A5A);

    unsigned u = 0xA5A5A5A5u;
    const int ru = str_to_uint(&copy[0], base, &u);
    const bool fitsUint = whole && magnitude <= UINT32_MAX;
    FUZZ_CHECK(ru == (fitsUint ? 0 : -1));
    if (fitsUint)
        FUZZ_CHECK(u == (minus ? 0u - static_cast<uint32_t>(magnitude) : static_cast<uint32_t>(magnitude)));
    else
        FUZZ_CHECK(u == 0xA5A5A5A5u);
    return 0;
}
