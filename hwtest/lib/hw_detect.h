// The terminal's board variant, from the "Hardware" line of /proc/cpuinfo.
#pragma once

// In the order of the board-name table.
typedef enum : int {
    HDV_VORIXT5_FUM_AAA = 0,
    HDV_VORIXT5_FUM_BAA,
    HDV_VORIXT5_PRO_AAA,
    HDV_VORIXT5_PRO_BAA,
    HDV_VORIXT5_KAL_PLUS,
    HDV_VORIXT5_KAL_MINI,
    HDV_VORIXT5_TES_PLUS,
    HDV_VORIXT5_TES_MINI,
    HDV_VORIXT5_TES_BRAST,
    HDV_VORIXT5_KAL_KWIRO,
    HDV_VORIXT5_KAL_SUDRA,
    HDV_VORIXT5_TES_MIVO,
    HDV_VORIXT5_KAL_PELLAN,
    HDV_VORIXT5_UNKNOWN,
} hw_detect_variants_t;

// The board variant; HDV_VORIXT5_UNKNOWN when no board name matches or
// /proc/cpuinfo cannot be read.
hw_detect_variants_t hw_detect_get_variant(void);

// The board name of a variant; "" for HDV_VORIXT5_UNKNOWN and any other
// value. The strings belong to the library.
char *hw_detect_boardname(hw_detect_variants_t variant);
