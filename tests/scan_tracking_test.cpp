// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/scan_tracking.h"
#include "portio/memory_port.h"
#include "sensor/sensor_link.h"
#include "support/pixel_canvas.h"

#include <gtest/gtest.h>

namespace korvix {
namespace {

// Drives the position tracking through a SensorLink whose MemoryPort plays back scripted register
// bytes: a case places a start offset, plays one or more motion updates and reads the offset back.
// Tracking state lasts for a whole test, so each table case calls placeAt first to drop what the
// case before it left. The ScanMode test builds its own objects instead, because its canvas size
// changes from case to case.
struct ScanTrackingTest : ::testing::Test {
    // One motion update: the sensor answers register 0x02 with dyByte, then
    // register 0x03 with dxByte.
    void update(std::uint8_t dyByte, std::uint8_t dxByte)
    {
        port.scriptStatus({});
        port.scriptRegisterByte(dyByte);
        port.scriptRegisterByte(dxByte);
        tracking.updatepos();
        // Both scripted bytes must be used up, or the rest would answer the next update. ASSERT_EQ
        // ends only this helper when it fails; the calling test runs on.
        ASSERT_EQ(port.scriptLeft(), 0u);
    }

    MemoryPort port;
    PortSelection selection;
    // Members are constructed from top to bottom, so port and selection must stay above link, and
    // link and area above tracking.
    SensorLink link{port, selection};
    testing::PixelCanvas area;
    ScanTracking tracking{link, area};
};

TEST_F(ScanTrackingTest, VerticalOffsetRoundsHalfToEvenAfterEveryUpdate)
{
    const struct {
        std::int16_t posy;
        int dy;
        std::int16_t expected;
    } cases[] = {
        {100, 5, 94},   // 94.5
        {101, 5, 96},   // 95.5
        {100, -5, 106}, // 105.5
        {101, 25, 74},  // 101 - 27.500000000000004 is the double 73.5
        {0, 1, 0},      // -1.1 rounds to -1, then clamps to 0
        {500, 127, 360},
        {500, -128, 641}, // 640.8
        {500, -1, 501},
    };
    for (const auto& c : cases) {
        tracking.placeAt(500, c.posy);
        // The cast gives the register's two's complement byte: -5 is sent as 0xFB and -128 as
        // 0x80.
        update(static_cast<std::uint8_t>(c.dy), 0);
        EXPECT_EQ(tracking.posy(), c.expected) << c.posy << " - " << c.dy << " x 1.1";
        EXPECT_EQ(tracking.posx(), 500) << "register 0x02 is the vertical count";
    }
}

TEST_F(ScanTrackingTest, HorizontalCountsAreTwosComplementAndMoveTheImageRight)
{
    const struct {
        std::uint8_t raw;
        double expected;
    } cases[] = {
        {0x7F, 500 + 127 * 1.1}, {0x80, 500 + -128 * 1.1}, {0xFF, 500 - 1.1}, {0x01, 500 + 1.1}, {0x00, 500},
    };
    for (const auto& c : cases) {
        tracking.placeAt(500, 500);
        update(0, c.raw);
        // Exact equality holds because the horizontal offset is never rounded to whole pixels:
        // 0xFF is -1 and gives 498.9.
        EXPECT_EQ(tracking.posx(), c.expected) << int(c.raw);
        EXPECT_EQ(tracking.posy(), 500);
    }
}

TEST_F(ScanTrackingTest, HorizontalFractionsCarryOverButVerticalOnesDoNot)
{
    tracking.placeAt(246.5, 100);
    for (int i = 0; i < 10; ++i) update(1, 1);
    EXPECT_EQ(tracking.posx(), 257.5);
    // The vertical offset is rounded at each step: 98.9 becomes 99, then 97.9 becomes 98, down to
    // 90. Keeping the fractions would end at 89.
    EXPECT_EQ(tracking.posy(), 90);

    tracking.placeAt(0, 0);
    for (int i = 0; i < 10; ++i) update(0, 1);
    // Ten separate additions of 1.1 in double end just below 11, so this pins the step-by-step
    // sum.
    EXPECT_EQ(tracking.posx(), 10.999999999999998);
}

TEST_F(ScanTrackingTest, OffsetsAreClampedToTheirLimits)
{
    // Both axes stay within 0 to 1000, limits included. The last case starts on the limit and
    // moves back at once: 1000 - 139.7 is 860.3, so 860.
    const struct {
        double posx;
        std::int16_t posy;
        int dy, dx;
        double expectedX;
        std::int16_t expectedY;
    } cases[] = {
        {0.5, 0, 1, -1, 0, 0},
        {999.5, 999, -127, 127, 1000, 1000},
        {1000, 1000, -1, 1, 1000, 1000},
        {1000, 1000, 127, -128, 1000 - 140.8, 860},
    };
    for (const auto& c : cases) {
        tracking.placeAt(c.posx, c.posy);
        update(static_cast<std::uint8_t>(c.dy), static_cast<std::uint8_t>(c.dx));
        EXPECT_EQ(tracking.posx(), c.expectedX);
        EXPECT_EQ(tracking.posy(), c.expectedY);
    }
}

TEST(ScanMode, EnteringCentresTheOffsetInPixelUnitsAndClears)
{
    // The centre is half the size, and only the vertical half is rounded, half to even: 405 gives
    // 202.5 and so 202, while 407 gives 203.5 and so 204.
    const struct {
        int width, height;
        double posx;
        std::int16_t posy;
    } cases[] = {{493, 405, 246.5, 202}, {493, 407, 246.5, 204}, {10, 11, 5, 6}, {3, 13, 1.5, 6}};
    for (const auto& c : cases) {
        MemoryPort port;
        PortSelection selection;
        SensorLink link{port, selection};
        testing::PixelCanvas area(c.width, c.height);
        ScanTracking tracking{link, area};
        tracking.setscanmode(true);
        EXPECT_TRUE(tracking.scanning());
        EXPECT_EQ(area.width(), float(c.width));
        EXPECT_EQ(area.height(), float(c.height));
        EXPECT_EQ(tracking.posx(), c.posx);
        EXPECT_EQ(tracking.posy(), c.posy);
        EXPECT_EQ(area.clears, 1);
        EXPECT_EQ(port.accesses(), 0u) << "switching mode never touches the sensor";
    }
}

TEST_F(ScanTrackingTest, LeavingMakesTheEighteenGridAtTheOriginAndClears)
{
    tracking.setscanmode(true);
    // Moves the offset first, so the zeros below must come from leaving scan mode.
    update(5, 5);
    tracking.setscanmode(false);
    EXPECT_FALSE(tracking.scanning());
    EXPECT_EQ(area.width(), 18.0f);
    EXPECT_EQ(area.height(), 18.0f);
    EXPECT_EQ(tracking.posx(), 0);
    EXPECT_EQ(tracking.posy(), 0);
    // One clear on entering and one on leaving; the update between them adds none.
    EXPECT_EQ(area.clears, 2);
}

}  // namespace
}  // namespace korvix
