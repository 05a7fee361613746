// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/whole_canvas.h"

#include <gtest/gtest.h>

namespace korvix {
namespace {

// Checks a canvas that stores more than it shows: 493 x 405 visible pixels within 1018 x 1018.
// Coordinates go through the current units, and these also decide the clipping: device pixels
// reach the whole store, the area's own units stop at the visible edge. Painting feeds two
// records, the painted bounds, which clearing empties, and the changed bounds, which are emptied
// by taking them.
constexpr Rgb24 background = 0x123456;

struct WholeCanvasTest : ::testing::Test {
    // The window's drawing area: 493 x 405 pixels, 462.1875 x 379.6875 units at start.
    WholeCanvas canvas{493, 405, 462.1875f, 379.6875f, background};
};

TEST_F(WholeCanvasTest, InPixelUnitsCellsPastTheVisibleEdgeAreKeptAsFarAsTheOffsetsReach)
{
    EXPECT_EQ(canvas.canvasWidth(), 1018);
    EXPECT_EQ(canvas.canvasHeight(), 1018);
    canvas.useDevicePixels();
    EXPECT_EQ(canvas.width(), 493.0f) << "the visible area is what the offsets are set from";
    canvas.fillBox(1017, 1017, 1018, 1018, 0xFCFCFC);  // the farthest cell a frame can paint
    canvas.fillBox(600.5f, 20, 601.5f, 21, 0x808080);
    canvas.fillBox(1018, 0, 1019, 1, 0xFFFFFF);        // beyond any offset: clipped
    EXPECT_EQ(canvas.at(1017, 1017), 0xFCFCFCu);
    EXPECT_EQ(canvas.at(600, 20), 0x808080u);
    // From the left of the second box to the end of the store: 1018 - 600 = 418 and 1018 - 20 =
    // 998.
    EXPECT_EQ(canvas.painted(), (PixelRect{600, 20, 418, 998}));
}

TEST_F(WholeCanvasTest, InTheAreasOwnUnitsNothingLandsOutsideTheVisibleArea)
{
    // One pixel is 462.1875 / 493 = 0.9375 units, so the box starts near pixel 490 and is cut
    // after 492.
    canvas.fillBox(460, 0, 470, 1, 0xFCFCFC);  // starting units: runs off the right edge
    EXPECT_EQ(canvas.at(492, 0), 0xFCFCFCu);
    EXPECT_EQ(canvas.at(493, 0), background);
    canvas.setUserHeight(18);
    canvas.setUserWidth(18);
    canvas.fillBox(17, 17, 18, 18, 0x040404);  // the grid's last cell ends at the visible corner
    EXPECT_EQ(canvas.at(492, 404), 0x040404u);
    EXPECT_EQ(canvas.at(493, 405), background);
    const PixelRect painted = canvas.painted();
    EXPECT_EQ(painted.x + painted.width, 493);
    EXPECT_EQ(painted.y + painted.height, 405);
}

TEST_F(WholeCanvasTest, ClearingEmptiesAllOfItAndChangesAreHandedOutOnce)
{
    canvas.useDevicePixels();
    canvas.clear();
    EXPECT_EQ(canvas.takeChanged(), (PixelRect{0, 0, 1018, 1018}));
    EXPECT_TRUE(canvas.takeChanged().empty());

    canvas.fillBox(900, 900, 901, 901, 0x404040);
    canvas.fillBox(10, 12, 11, 13, 0x404040);
    // One rectangle spans both boxes: 901 - 10 = 891 wide and 901 - 12 = 889 high.
    EXPECT_EQ(canvas.takeChanged(), (PixelRect{10, 12, 891, 889}));
    EXPECT_TRUE(canvas.takeChanged().empty());

    canvas.setBackground(0x000000);
    canvas.clear();
    EXPECT_EQ(canvas.at(900, 900), 0x000000u) << "the part out of sight is cleared too";
    EXPECT_TRUE(canvas.painted().empty());
}

}  // namespace
}  // namespace korvix
