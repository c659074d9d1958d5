// Board names by variant.
#include <gtest/gtest.h>

#include "hw_detect.h"

TEST(HwDetect, BoardNamesOfKnownVariantsOnly)
{
    EXPECT_STREQ(hw_detect_boardname(HDV_VORIXT5_FUM_AAA),
                 "Kestrahl VORIX T5 functional sample, rev. A ( ! obsolete ! )");
    EXPECT_STREQ(hw_detect_boardname(HDV_VORIXT5_KAL_PELLAN), "Kestrahl VORIX T5 Kalmo Pellan");
    // Values without a board name give an empty string, not a null pointer; 13 is what detection
    // reports for an unknown board.
    for (int v : {13, 14, 200, -1})
        EXPECT_STREQ(hw_detect_boardname(static_cast<hw_detect_variants_t>(v)), "") << v;
}
