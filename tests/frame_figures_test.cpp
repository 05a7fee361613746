// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/frame_figures.h"

#include <gtest/gtest.h>

namespace korvix {
namespace {

// Checks the figures that figuresOf gives for an 18 by 18 frame, filled row by row from a level
// function, against values that can be worked out by hand.
TEST(FrameFigures, LowestHighestMeanAndSharpness)
{
    // The checkerboard has 162 squares at 63 and 162 at 0, so the mean is 31.5, and neighbours
    // always differ by 63. The ramp's columns 0 to 17 average 8.5.
    const struct {
        const char* what;
        std::uint8_t (*level)(int column, int row);
        FrameFigures expected;
    } cases[] = {
        {"flat", [](int, int) -> std::uint8_t { return 40; }, {40, 40, 40.0, 0.0}},
        {"checkerboard", [](int c, int r) -> std::uint8_t { return (c + r) % 2 ? 63 : 0; }, {0, 63, 31.5, 63.0}},
        // A step of one level a column: half the pairs differ by 1.
        {"ramp", [](int c, int) -> std::uint8_t { return std::uint8_t(c); }, {0, 17, 8.5, 0.5}},
    };
    for (const auto& c : cases) {
        FrameLevels levels{};
        for (int r = 0; r < 18; ++r)
            for (int col = 0; col < 18; ++col) levels[std::size_t(r * 18 + col)] = c.level(col, r);
        const FrameFigures figures = figuresOf(levels);
        EXPECT_EQ(figures.lowest, c.expected.lowest) << c.what;
        EXPECT_EQ(figures.highest, c.expected.highest) << c.what;
        EXPECT_DOUBLE_EQ(figures.mean, c.expected.mean) << c.what;
        EXPECT_DOUBLE_EQ(figures.sharpness, c.expected.sharpness) << c.what;
    }
}

}  // namespace
}  // namespace korvix
