#include "ProgressBarScale.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Case {
    std::uint32_t position, total;  // the counts as the component has them
    int max, barPosition;           // what the bar is given
};

// The component hands both counts over as 32-bit signed numbers.
std::int32_t asReported(std::uint32_t count) {
    return static_cast<std::int32_t>(count);
}

TEST(ProgressBarScale, MapsReportsOntoTheBarsRange) {
    const Case cases[] = {
        {1024, 2500, 2500, 1024},                              // ordinary files pass unchanged
        {2500, 2500, 2500, 2500},                              //
        {0, 0, 0, 0},                                          // an empty file
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},      // the largest that fits
        {1024, 0x80000000, 0x40000000, 512},                   // 2 GiB: Total arrives negative
        {0x9000'0000, 0xC000'0000, 0x6000'0000, 0x4800'0000},  // 3 GiB, three quarters done
        {0xC000'0000, 0xC000'0000, 0x6000'0000, 0x6000'0000},  // 3 GiB, done
        {5, 0xFFFFFFFF, 0x7FFFFFFF, 2},                        // just below 4 GiB
        {0xFFFFFFFF, 100, 100, 100},  // a position that wrapped stays within the range
    };
    for (const Case& c : cases) {
        const app::ProgressBarValues bar =
            app::progressBarValues(asReported(c.position), asReported(c.total));
        EXPECT_EQ(bar.Max, c.max) << c.position << " of " << c.total;
        EXPECT_EQ(bar.Position, c.barPosition) << c.position << " of " << c.total;
        EXPECT_GE(bar.Max, 0);
        EXPECT_GE(bar.Position, 0);
        EXPECT_LE(bar.Position, bar.Max);
    }
}

}  // namespace
