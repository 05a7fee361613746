// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/area_units.h"

#include <gtest/gtest.h>

namespace korvix {
namespace {

// Walks one-unit boxes along each axis and checks they tile [0, pixels) with
// no gap and no overlap.
void expectTiles(const AreaUnits& units, int columns, int rows)
{
    // The pixel where the next box has to begin. Starting at 0, matching at each step and ending
    // at the full width together leave no room for a gap or an overlap.
    int next = 0;
    for (int i = 0; i < columns; ++i) {
        const PixelSpan xs = units.columns(float(i), float(i + 1));
        EXPECT_EQ(xs.first, next) << "column " << i;
        // An empty box at the right place would pass the check above, since it leaves next
        // unmoved.
        EXPECT_FALSE(xs.empty()) << "column " << i;
        next = xs.last;
    }
    EXPECT_EQ(next, units.pixelWidth());
    next = 0;
    for (int i = 0; i < rows; ++i) {
        const PixelSpan ys = units.rows(float(i), float(i + 1));
        EXPECT_EQ(ys.first, next) << "row " << i;
        next = ys.last;
    }
    EXPECT_EQ(next, units.pixelHeight());
}

TEST(AreaUnits, EighteenByEighteenGridFillsTheAreaExactly)
{
    // 493 / 18 is about 27.4 pixels and 405 / 18 is 22.5, so the boxes cannot all be one size;
    // they tile only if neighbours round their shared edge alike.
    AreaUnits units(493, 405, 462.1875f, 379.6875f);
    units.setUserHeight(18);
    units.setUserWidth(18);
    EXPECT_EQ(units.width(), 18.0f);
    EXPECT_EQ(units.height(), 18.0f);
    expectTiles(units, 18, 18);
}

TEST(AreaUnits, PixelUnitsMakeAOneUnitBoxOnePixelAtAnyFraction)
{
    AreaUnits units(493, 405, 462.1875f, 379.6875f);
    units.useDevicePixels();
    EXPECT_EQ(units.width(), 493.0f);
    EXPECT_EQ(units.height(), 405.0f);
    expectTiles(units, 493, 405);
    // Starts between pixels: the box from 246.5 to 247.5 touches two pixels but has to cover just
    // one.
    for (float x : {246.5f, 246.25f, 246.75f, 0.0f, 10.999999f}) {
        const PixelSpan xs = units.columns(x, x + 1);
        EXPECT_EQ(xs.last - xs.first, 1) << x;
    }
}

TEST(AreaUnits, StartingUnitsAreSlightlyLargerThanAPixel)
{
    // Both axes come to about 1.067 pixels a unit (405 / 379.6875 is the same ratio), so 18 units
    // are 19.2 pixels and end at 19.
    AreaUnits units(493, 405, 462.1875f, 379.6875f);
    // 18 units of 493 / 462.1875 pixels each: the small image at start.
    EXPECT_EQ(units.columns(0, 18).last, 19);
    EXPECT_EQ(units.rows(0, 18).last, 19);
}

TEST(AreaUnits, BoxesOffTheAreaAreClippedNotWrapped)
{
    AreaUnits units(493, 405, 493, 405);
    EXPECT_TRUE(units.columns(1000, 1001).empty());
    EXPECT_TRUE(units.columns(-5, -4).empty());
    // Edges this large do not fit in an int, so this holds only if they are limited before they
    // are converted.
    EXPECT_TRUE(units.rows(1e30f, 2e30f).empty());
    // The box straddles the right edge: pixel 492 is left of it, and last is one past that.
    EXPECT_EQ(units.columns(492, 500).last, 493);
    // Corners given the other way round cover the same pixels.
    EXPECT_EQ(units.columns(3, 1).first, 1);
    EXPECT_EQ(units.columns(3, 1).last, 3);
}

TEST(AreaUnits, LeavingPixelUnitsKeepsTheOtherAxisAsItStands)
{
    AreaUnits units(493, 405, 462.1875f, 379.6875f);
    units.useDevicePixels();
    // Only the height is set after the switch to pixels, so the width has to stay 493 and not go
    // back to 462.1875.
    units.setUserHeight(18);
    EXPECT_EQ(units.height(), 18.0f);
    EXPECT_EQ(units.width(), 493.0f);
}

}  // namespace
}  // namespace korvix
