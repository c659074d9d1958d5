// Board variant detection from /proc/cpuinfo.
#include "hw_detect.h"

#include <cstdio>
#include <cstring>

namespace {

// Compared with the "Hardware" line exactly as written.
const char *const board_names[] = {
    "Kestrahl VORIX T5 functional sample, rev. A ( ! obsolete ! )",
    "Kestrahl VORIX T5 functional sample, rev. B ( ! obsolete ! )",
    "Kestrahl VORIX T5 prototype sample, rev. A ( ! obsolete ! )",
    "Kestrahl VORIX T5 prototype sample, rev. B",
    "Kestrahl VORIX T5 Kalmo plus",
    "Kestrahl VORIX T5 Kalmo mini",
    "Kestrahl VORIX T5 Tessu plus",
    "Kestrahl VORIX T5 Tessu mini",
    "Kestrahl VORIX T5 Tessu Brast",
    "Kestrahl VORIX T5 Kalmo Kwiro",
    "Kestrahl VORIX T5 Kalmo Sudra",
    "Kestrahl VORIX T5 Tessu Mivo",
    "Kestrahl VORIX T5 Kalmo Pellan",
};
constexpr int kBoardCount = static_cast<int>(sizeof board_names / sizeof board_names[0]);
// The count follows the table, and with the 13 names here it equals HDV_VORIXT5_UNKNOWN. This
// catches a missing or extra name, but not two names in the wrong order.
static_assert(kBoardCount == HDV_VORIXT5_UNKNOWN, "one name per known variant");


}  // namespace

// Reads line by line until a "Hardware" line matches a table name; one with other text does not
// end the search.
hw_detect_variants_t hw_detect_get_variant(void)
{
    FILE *f = std::fopen("/proc/cpuinfo", "r");
    if (f == nullptr)
        return HDV_VORIXT5_UNKNOWN;
    hw_detect_variants_t variant = HDV_VORIXT5_UNKNOWN;
    char line[256];
    while (variant == HDV_VORIXT5_UNKNOWN && std::fgets(line, sizeof line, f) != nullptr) {
        char *pos = nullptr;
        // "Hardware\t: Kestrahl VORIX T5 Kalmo mini" gives the key "Hardware" and leaves ":
        // Kestrahl VORIX T5 Kalmo mini" for the second split.
        const char *key = strtok_r(line, "\t", &pos);
        if (key == nullptr || std::strcmp(key, "Hardware") != 0)
            continue;
        const char *value = strtok_r(nullptr, "\n", &pos);
        // Checked before the skip below, so at least one character remains to compare.
        if (value == nullptr || std::strlen(value) <= 2)
            continue;
        value += 2;  // the ": " after the tab
        for (int i = 0; i < kBoardCount; ++i) {
            if (std::strcmp(value, board_names[i]) == 0) {
                // The table index is the enum value: "Kalmo mini" at index 5 becomes
                // HDV_VORIXT5_KAL_MINI.
                variant = static_cast<hw_detect_variants_t>(i);
                break;
            }
        }
    }
    std::fclose(f);
    return variant;
}

char *hw_detect_boardname(hw_detect_variants_t variant)
{
    int i = static_cast<int>(variant);
    // The names stay constant: callers only read them.
    if (i < 0 || i >= kBoardCount)
        return const_cast<char *>("");
    return const_cast<char *>(board_names[i]);
}
