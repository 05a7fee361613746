// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/acquisition_stats.h"

#include <gtest/gtest.h>

namespace korvix {
namespace {

// Feeds made-up frame reports, with times in milliseconds, to AcquisitionStats and checks the rate
// it works out and whether it takes the sensor for silent. Each test calls restart first, which
// sets the time the first second is counted from.
FrameReport frame(std::int16_t reads, std::int16_t invalid, bool absent = false)
{
    FrameReport report;
    report.pixelReads = reads;
    report.invalidReads = invalid;
    report.allOnes = absent;
    report.allZero = false;
    return report;
}

TEST(AcquisitionStats, RateIsTakenOverEachSecond)
{
    AcquisitionStats stats;
    stats.restart(0);
    // Nineteen frames, at 50 to 950, do not fill the second; the twentieth, at 1000, closes it and
    // makes 20 a second.
    for (int i = 1; i < 20; ++i) EXPECT_FALSE(stats.frameDone(frame(378, 54), i * 50));
    EXPECT_FALSE(stats.hasRate());
    EXPECT_TRUE(stats.frameDone(frame(378, 54), 1000));
    EXPECT_DOUBLE_EQ(stats.rate().framesPerSecond, 20.0);
    EXPECT_DOUBLE_EQ(stats.rate().invalidShare, 54.0 / 378);

    // Slow frames: the next second counts only its own.
    EXPECT_FALSE(stats.frameDone(frame(324, 0), 1400));
    // Frames at 1400 and 2000 share the second begun at 1000, so the rate is 2.
    EXPECT_TRUE(stats.frameDone(frame(324, 0), 2000));
    EXPECT_DOUBLE_EQ(stats.rate().framesPerSecond, 2.0);
    EXPECT_DOUBLE_EQ(stats.rate().invalidShare, 0.0);
}

TEST(AcquisitionStats, SilenceFollowsTheLastFrame)
{
    AcquisitionStats stats;
    stats.restart(0);
    stats.frameDone(frame(3240, 3240, true), 50);
    EXPECT_TRUE(stats.sensorSilent());
    stats.frameDone(frame(324, 0), 100);
    EXPECT_FALSE(stats.sensorSilent());
    // Makes the sensor silent again, so the check after restart shows that restart clears it.
    stats.frameDone(frame(3240, 3240, true), 150);
    stats.restart(200);
    EXPECT_FALSE(stats.sensorSilent());
    EXPECT_FALSE(stats.hasRate());
}

}  // namespace
}  // namespace korvix
