// SPDX-License-Identifier: GPL-3.0-or-later
#include "stitching/painters.h"
#include "stitching/pair_choice.h"
#include "stitching/restitcher.h"
#include "support/crafted_recording.h"
#include "support/simulated_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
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

// The share of placed frames within `limit` pixels of where they truly were.
double shareWithin(const Scan& scan, const Placement& placement, double limit)
{
    const sim::ViewPosition origin = scan.truth[placement.frames[0]];
    std::size_t within = 0;
    for (std::size_t k = 0; k < placement.frames.size(); ++k) {
        const sim::ViewPosition truth = scan.truth[placement.frames[k]];
        if (std::abs(placement.x[k] - (truth.x - origin.x)) <= limit &&
            std::abs(placement.y[k] - (truth.y - origin.y)) <= limit) {
            ++within;
        }
    }
    return double(within) / double(placement.frames.size());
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

// A real sensor's flaws, on scans long enough for them to tell: counts
// that jitter while the motion down the page is slow (a scale fitted the
// wrong way round comes out short there), pictures sampled between pixels
// with noise (a match's slope taken from the noisy frame pulls every match
// the same way), and a turn (the counts and the pictures turn with it).
TEST(Restitch, ARealSensorsFlawsAreTakenIntoAccount)
{
    const auto flawed = [](auto change) {
        sim::SensorFlaws flaws;
        change(flaws);
        return flaws;
    };
    const struct {
        const char* name;
        sim::SensorFlaws flaws;
        int frames;
        double turn;
    } cases[] = {
        {"jitter", flawed([](auto& f) { f.countJitter = 1; }), 400, 0},
        {"subpixel and noise", flawed([](auto& f) { f.subpixel = true, f.noiseLevels = 2; }), 400, 0},
        {"subpixel and a turn", flawed([](auto& f) { f.subpixel = true, f.turnDegreesPerMinute = 6; }), 400, 6},
    };
    for (const auto& c : cases) {
        const Scan scan = scanOf(c.flaws, c.frames);
        const Placement placement = place(scan.frames);
        EXPECT_GE(shareWithin(scan, placement, 1.5), 0.95) << c.name;
        EXPECT_NEAR(placement.scaleY, 1.1, 0.01) << c.name;
        EXPECT_NEAR(placement.turnDegreesPerMinute, c.turn, 1.5) << c.name;
    }
}

// A hand held still over the page, with a real sensor's flaws: every frame
// overlaps every other, and the frames stay where they were.
TEST(Restitch, AHandHeldStillStaysPut)
{
    sim::SensorFlaws flaws;
    flaws.subpixel = true, flaws.noiseLevels = 2, flaws.countJitter = 1;
    const Scan scan = testing::simulatedScan(flaws, 600, sim::Surface(), -10, 0.0);
    const Placement placement = place(scan.frames);
    EXPECT_FALSE(placement.countsOnly);
    EXPECT_GE(shareWithin(scan, placement, 1.0), 0.99);
    EXPECT_LE(placement.compared, 600u * (8 + 3));
}

// A hand held still for an hour: every frame lies where every other does,
// but a sensor turns as it goes, and frames far apart in time no longer
// match. A frame's partners are chosen mostly near it in time, a few far
// on, never spread evenly over the hour; each is predicted to overlap.
// And fewer than where a scan passes over a place now and then.
TEST(Restitch, AFrameHeldStillLongIsPairedMostlyNearInTime)
{
    constexpr std::size_t hour = 72'000;
    CountsTrack counts;
    Fit fit;
    for (std::size_t k = 0; k < hour; ++k) {
        counts.frames.push_back(k);
        counts.sumX.push_back(0), counts.sumY.push_back(0);
        counts.acrossX.push_back(0), counts.acrossY.push_back(0);
        counts.minutes.push_back(double(k) / 1200);
        counts.stretch.push_back(0);
        fit.x.push_back(0), fit.y.push_back(0);
    }
    PlaceGrid grid;
    grid.build(fit);
    PartnerChoice choice;
    std::vector<Partner> partners;
    for (const std::size_t a : {std::size_t(0), hour / 2}) {
        choice.partnersOf(a, counts, fit, grid, false, 2, MatchCriteria{}, partners);
        std::size_t near = 0, far = 0;
        for (const Partner& p : partners) {
            EXPECT_GT(p.b, a);
            EXPECT_EQ(p.dx, 0);
            (counts.minutes[p.b] - counts.minutes[a] <= PairChoice{}.nearMinutes ? near : far) += 1;
        }
        // So crowded a place takes fewer others: every pass overlaps wholly.
        EXPECT_EQ(partners.size(), choice.choice.neighbours + choice.choice.crowdedOthers) << a;
        EXPECT_LE(far, 1u) << a;
    }
}

// A scan held still with a long pause in it, or a crafted recording whose
// times go back: each partner comes once, and after the frame.
TEST(Restitch, APauseOrTimesOutOfOrderGiveEachPartnerOnceAndAfter)
{
    struct Case {
        const char* name;
        double (*minutes)(std::size_t k);
    };
    const Case cases[] = {
        {"a pause of an hour after the first four frames", [](std::size_t k) { return k < 4 ? double(k) / 1200 : 60 + double(k) / 1200; }},
        {"times that go back", [](std::size_t k) { return double((k * 7919) % 6000) / 100; }},
    };
    for (const Case& c : cases) {
        constexpr std::size_t frames = 6000;
        CountsTrack counts;
        Fit fit;
        for (std::size_t k = 0; k < frames; ++k) {
            counts.frames.push_back(k);
            counts.sumX.push_back(0), counts.sumY.push_back(0);
            counts.acrossX.push_back(0), counts.acrossY.push_back(0);
            counts.minutes.push_back(c.minutes(k));
            counts.stretch.push_back(0);
            fit.x.push_back(0), fit.y.push_back(0);
        }
        PlaceGrid grid;
        grid.build(fit);
        PartnerChoice choice;
        std::vector<Partner> partners;
        for (const std::size_t a : {std::size_t(0), std::size_t(1000), frames - 2}) {
            choice.partnersOf(a, counts, fit, grid, false, 2, MatchCriteria{}, partners);
            EXPECT_FALSE(partners.empty()) << c.name << ", frame " << a;
            for (std::size_t i = 0; i < partners.size(); ++i) {
                EXPECT_GT(partners[i].b, i == 0 ? a : partners[i - 1].b) << c.name << ", frame " << a;
            }
        }
    }
}

// Frames read between the page's pixels, as a sensor's are, painted where
// they truly were: the page pixels that best explain them are the page's,
// far nearer it than the average of the frames over each pixel.
TEST(Restitch, TheReconstructionIsTruerThanTheAverage)
{
    sim::SensorFlaws flaws;
    flaws.subpixel = true;
    const Scan scan = scanOf(flaws, 200);
    Placement truly;
    for (std::size_t f = 0; f < scan.frames.size(); ++f) {
        truly.frames.push_back(f);
        truly.x.push_back(scan.truth[f].x - 0.5);  // the truth is the top-left pixel's centre
        truly.y.push_back(scan.truth[f].y - 0.5);
    }
    const MosaicBounds bounds = boundsOf(truly);
    const sim::Surface page;
    const auto errorOf = [&](const files::LevelImage& mosaic) {
        double sum = 0;
        long count = 0;
        for (int y = 0; y < mosaic.height; ++y)
            for (int x = 0; x < mosaic.width; ++x) {
                const std::uint8_t level = mosaic.levels[std::size_t(y * mosaic.width + x)];
                if (level == files::LevelImage::unpainted) continue;
                sum += std::abs(int(level) - page.level(int(bounds.left + x), int(bounds.top + y)));
                ++count;
            }
        return sum / double(count);
    };
    const double average = errorOf(averageMosaic(scan.frames, truly, bounds));
    // Barely smoothed and solved to the end, the page itself comes back.
    const double reconstructed = errorOf(reconstructedMosaic(scan.frames, truly, bounds, {0.001, 400, 1e-8}));
    EXPECT_LT(reconstructed, 0.25);
    EXPECT_LT(reconstructed, 0.3 * average);
    Reconstruction settings;
    settings.orAverage = true;
    EXPECT_EQ(reconstructedMosaic(scan.frames, truly, bounds, settings).levels,
              reconstructedMosaic(scan.frames, truly, bounds).levels)
        << "frames read between pixels are not taken for frames read by whole pixels";
    // Read by whole pixels at whole-pixel places, the average is exact and kept.
    const Scan whole = scanOf({}, 80);
    Placement wholly;
    for (std::size_t f = 0; f < whole.frames.size(); ++f) {
        wholly.frames.push_back(f);
        wholly.x.push_back(std::floor(whole.truth[f].x));
        wholly.y.push_back(std::floor(whole.truth[f].y));
    }
    const MosaicBounds wholeBounds = boundsOf(wholly);
    EXPECT_EQ(reconstructedMosaic(whole.frames, wholly, wholeBounds, settings).levels,
              averageMosaic(whole.frames, wholly, wholeBounds).levels);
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

// A recording no mosaic can come from, or one that matches nothing, is told
// for what it is: never gigabytes of mosaic, never a guess at the cause.
TEST(Restitch, AHostileOrBarrenRecordingIsToldForWhatItIs)
{
    std::vector<RecordedFrame> unscanned = testing::craftedRecording(20, 1, 0);
    for (RecordedFrame& frame : unscanned) frame.scanning = false;
    const struct {
        const char* what;
        std::vector<RecordedFrame> recording;
        const char* shortfall;  // what the placement says; empty: frames were matched
        const char* refused;    // why no mosaic is made; null: one is
    } cases[] = {
        // 28 kB on file; 9 GB of mosaic if it were made.
        {"counts at their ends every read", testing::craftedRecording(20, 127, -128), "no two of the 20 frames overlap",
         "the frames spread over "},
        {"counts at their ends the other way", testing::craftedRecording(20, -128, 127), "no two of the 20 frames overlap",
         "pixels, past the 2036 x 2036 a re-stitched mosaic may have"},
        {"frames that never overlap", testing::craftedRecording(20, 2, 0), "no two of the 20 frames overlap where the counts put them", nullptr},
        {"one even grey", testing::craftedRecording(20, 0, 0, false), "every frame shows one even grey", nullptr},
        {"every frame silent", testing::craftedRecording(20, 1, 0, true, true),
         "every one of the 20 frames read in scan mode was silent (no sensor answered)", nullptr},
        {"nothing in scan mode", unscanned, "no frame was read in scan mode", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Placement placement = place(c.recording);
        EXPECT_NE(shortfall(placement).find(c.shortfall), std::string::npos) << shortfall(placement);
        try {
            const files::LevelImage mosaic = mosaicOf(c.recording, placement);
            EXPECT_EQ(c.refused, nullptr) << "a mosaic of " << mosaic.width << " x " << mosaic.height;
            EXPECT_LE(mosaic.width, largestMosaic);
            EXPECT_LE(mosaic.height, largestMosaic);
        } catch (const MosaicRefused& e) {
            ASSERT_NE(c.refused, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.refused), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(shortfall(place(testing::simulatedScan({}, 40).frames)), "") << "a scan that matches has none";
    // A hand held still: every frame overlaps every other, yet each is
    // compared with a bounded number of them, not all.
    EXPECT_LE(place(testing::craftedRecording(400, 0, 0)).compared, 400u * (96 + 3));
    EXPECT_LE(place(testing::craftedRecording(400, 0, 0)).compared, 400u * (8 + 3)) << "no more than a moving one";
    // More than two hours of scan mode is refused before any work.
    try {
        (void)place(testing::craftedRecording(144'001, 0, 0));
        ADD_FAILURE() << "placed";
    } catch (const MosaicRefused& e) {
        EXPECT_STREQ(e.what(), "it has 144001 frames to place, more than the 144000 (two hours of scan mode) one re-stitch takes");
    }
}

}  // namespace
}  // namespace korvix::stitching
