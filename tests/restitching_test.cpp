// SPDX-License-Identifier: GPL-3.0-or-later
#include "stitching/restitcher.h"
#include "support/simulated_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace korvix::stitching {
namespace {

using Scan = testing::SimulatedScan;

Scan scanOf(sim::SensorFlaws flaws, int frames, sim::Surface page = sim::Surface(), int looseFrom = -10)
{
    return testing::simulatedScan(flaws, frames, std::move(page), looseFrom);
}

// The largest distance of a placed frame from where it truly was, the
// first frame taken as the truth.
double worstError(const Scan& scan, const Placement& placement)
{
    double worst = 0;
    const sim::ViewPosition origin = scan.truth[placement.frames[0]];
    for (std::size_t k = 0; k < placement.frames.size(); ++k) {
        const sim::ViewPosition truth = scan.truth[placement.frames[k]];
        worst = std::max({worst, std::abs(placement.x[k] - (truth.x - origin.x)),
                          std::abs(placement.y[k] - (truth.y - origin.y))});
    }
    return worst;
}

TEST(Restitch, AScanIsPlacedWhereItsFramesTrulyWere)
{
    // One sweep there and back at top speed: the live placement is up to
    // 4 pixels off here.
    const Scan scan = scanOf({}, 80);
    const Placement placement = place(scan.frames);
    ASSERT_EQ(placement.frames.size(), 80u);
    EXPECT_FALSE(placement.countsOnly);
    EXPECT_LT(worstError(scan, placement), 0.5);
    const files::LevelImage mosaic = mosaicOf(scan.frames, placement);
    EXPECT_GT(mosaic.width, 200);
}

TEST(Restitch, TheCountsScaleIsFoundNotAssumed)
{
    sim::SensorFlaws offScale;
    offScale.countScaleError = 0.03;
    const Scan scan = scanOf(offScale, 80);
    const Placement placement = place(scan.frames);
    EXPECT_NEAR(placement.scaleX, 1.1 / 1.03, 0.005);
    EXPECT_LT(worstError(scan, placement), 0.5);
}

TEST(Restitch, SilentFramesAreLeftOut)
{
    const Scan scan = scanOf({}, 80, sim::Surface(), 30);
    const Placement placement = place(scan.frames);
    ASSERT_EQ(placement.frames.size(), 76u);
    for (const std::size_t f : placement.frames) EXPECT_FALSE(scan.frames[f].silent) << "frame " << f;
    EXPECT_LT(worstError(scan, placement), 0.5) << "the matches bridge the gap the counts cannot";
}

TEST(Restitch, APageWithNoTextureFallsBackToTheCountsAndSaysSo)
{
    const sim::Surface blank{64, 64, std::vector<std::uint8_t>(64 * 64, 30)};
    const Scan scan = scanOf({}, 40, blank);
    const Placement placement = place(scan.frames);
    EXPECT_TRUE(placement.countsOnly);
    EXPECT_EQ(placement.matches, 0u);
    EXPECT_NEAR(placement.scaleX, 1.1, 1e-6) << "nothing to tell another scale by";
    EXPECT_LT(worstError(scan, placement), 1.5) << "where the counts put them";
}

}  // namespace
}  // namespace korvix::stitching
