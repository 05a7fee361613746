// SPDX-License-Identifier: GPL-3.0-or-later
#include "stitching/live_stitcher.h"
#include "stitching/painters.h"
#include "stitching/restitcher.h"
#include "support/crafted_recording.h"
#include "support/placement_error.h"
#include "support/simulated_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace korvix::stitching {
namespace {

using Scan = testing::SimulatedScan;

using testing::shareWithin;
using testing::worstError;

Placement liveOf(const std::vector<RecordedFrame>& frames, LiveStitcher& live)
{
    for (const RecordedFrame& frame : frames) live.append(frame);
    return live.placement();
}

// Fed a scan frame by frame, it ends where the batch re-stitcher puts the
// frames, near where they truly were, with and without a real sensor's
// flaws; its mosaic is the average of the frames where it last painted
// them, which, painting every move, is where it placed them.
TEST(LiveStitch, AScanFedFrameByFrameEndsWhereTheBatchPutsIt)
{
    sim::SensorFlaws flawed;
    flawed.subpixel = true, flawed.noiseLevels = 2, flawed.countJitter = 1;
    const struct {
        const char* name;
        sim::SensorFlaws flaws;
        int frames;
        double limit, share, fromBatch;
    } cases[] = {
        {"no flaw, one sweep", {}, 80, 0.5, 1.0, 0.3},
        {"a real sensor's flaws", flawed, 400, 1.5, 0.95, 1.0},
    };
    for (const auto& c : cases) {
        const Scan scan = testing::simulatedScan(c.flaws, c.frames);
        LiveStitcher live;
        live.settings.repaintBeyond = 0;
        const Placement placement = liveOf(scan.frames, live);
        // The batch as its matches place the frames: it then sets each
        // against the page made of them all, which the live one does not.
        const Placement batch = place(scan.frames, {}, {.pageRounds = 0});
        ASSERT_EQ(placement.frames, batch.frames) << c.name;
        EXPECT_FALSE(placement.countsOnly) << c.name;
        EXPECT_GE(shareWithin(scan, placement, c.limit), c.share) << c.name;
        double apart = 0;
        for (std::size_t k = 0; k < batch.frames.size(); ++k) {
            apart = std::max({apart, std::abs(placement.x[k] - batch.x[k]), std::abs(placement.y[k] - batch.y[k])});
        }
        EXPECT_LT(apart, c.fromBatch) << c.name;
        EXPECT_NEAR(placement.scaleY, batch.scaleY, 0.01) << c.name;

        const MosaicBounds bounds = live.painted();
        const MosaicBounds placed = boundsOf(placement);
        const files::LevelImage mosaic = live.mosaic(placed.left, placed.top, placed.width, placed.height);
        EXPECT_EQ(mosaic.levels, averageMosaic(scan.frames, placement, placed).levels) << c.name;
        EXPECT_LE(bounds.left, placed.left) << c.name;
        EXPECT_GE(bounds.left + bounds.width, placed.left + placed.width) << c.name;
    }
}

// On a page whose edges all run up and down (flat bands), with every flaw:
// many matches tell where a frame lies across alone. The live stitcher
// keeps them as such, for that axis only, as the batch one does; taken for
// matches of both axes, the counts' guess the other way would be used as
// if the pictures had told it.
TEST(LiveStitch, AMatchThatTellsOneAxisIsKeptForItAlone)
{
    const Scan scan = testing::simulatedScan(sim::SensorFlaws::real(), 400, testing::pageOf(testing::bandLevel));
    LiveStitcher live;
    const Placement placement = liveOf(scan.frames, live);
    ASSERT_GT(placement.matches, 0u);
    EXPECT_GE(double(placement.oneAxis), 0.2 * double(placement.matches));
}

// On a page that repeats itself (a checkerboard), with every flaw, a place
// a period away matches as well as the true one, and a few such matches
// taken for true shrink or turn the whole scan. Once the page is seen to
// repeat itself, both stitchers take only what lies near where they
// expect it, and drop what they took before that lies further: never
// worse than the counts summed, and on the first seed most frames placed
// by what the pictures show. On the others the live stitcher once ended
// below the counts: matches a diagonal square off, taken in the first
// second before the page was seen to repeat itself (seed 2), or a turn of
// 9-16 degrees a minute found from the first few passes (seed 8).
TEST(LiveStitch, APageThatRepeatsItselfIsPlacedByWhatItShows)
{
    const struct {
        std::uint64_t seed;
        double least;
    } cases[] = {{1, 0.5}, {2, 0}, {8, 0}};
    for (const auto& c : cases) {
        const Scan scan = testing::simulatedScan(sim::SensorFlaws::real(c.seed), 1200,
                                                 testing::pageOf([](int x, int y) { return (x / 4 + y / 4) % 2 == 0 ? 50 : 20; }));
        LiveStitcher live;
        const Placement batch = place(scan.frames), placement = liveOf(scan.frames, live);
        const Placement byCounts = testing::placedByCounts(scan, batch);
        const double least = std::max(c.least, shareWithin(scan, byCounts, 1.0));
        EXPECT_GE(shareWithin(scan, batch, 1.0), least) << "re-stitched, seed " << c.seed;
        EXPECT_GE(shareWithin(scan, placement, 1.0), least) << "live, seed " << c.seed;
    }
}

// On stripes with every flaw, most matches seem to tell both ways; along
// the stripes only the paper's grain tells, under the noise, 0.7-0.9 px
// rms. Taken at full weight that way, they pulled the scale down the page
// off (1.12 px a count, truly 1.068), and the frames with it, below the
// counts summed: on seed 7, 2.5 % of frames within a pixel, the counts
// 3.0 % (now 6.3 %).
TEST(LiveStitch, OnStripesTheGrainAlongThemWeighsLittle)
{
    for (const std::uint64_t seed : {7, 2}) {
        const Scan scan =
            testing::simulatedScan(sim::SensorFlaws::real(seed), 1200, testing::pageOf([](int x, int) { return x / 3 % 2 == 0 ? 50 : 20; }));
        LiveStitcher live;
        const Placement placement = liveOf(scan.frames, live);
        EXPECT_GE(shareWithin(scan, placement, 1.0), shareWithin(scan, testing::placedByCounts(scan, placement), 1.0))
            << "seed " << seed;
        // Stripes up and down the page barely tell the scale down it: no
        // further off than the nominal 1.1 leaves it.
        EXPECT_LT(placement.scaleY, 1.105) << "seed " << seed;
    }
}

// Down flat bands with every flaw only the paper's grain tells where a
// frame lies, under the noise, and the best place down the page, read
// between pixels, stood out from those a few pixels off only by the noise
// that reading averages. Matches of frames next in time that put a frame
// more than a pixel off down the page carried 2.0-3.5 matches' full weight
// that way on these seeds; judged as untold there, a fifth of one.
TEST(LiveStitch, DownFlatBandsWhatOnlyTheNoiseTellsWeighsNothing)
{
    const MatchCriteria judged = LiveStitcher{}.criteria;
    for (const std::uint64_t seed : {4, 5, 7, 8}) {
        const Scan scan = testing::simulatedScan(sim::SensorFlaws::real(seed), 400, testing::pageOf(testing::bandLevel));
        CountsTrack track;
        for (std::size_t f = 0; f < scan.frames.size(); ++f) track.append(scan.frames[f], f);
        double offWeight = 0;
        for (std::size_t a = 0; a + 1 < track.size(); ++a)
            for (std::size_t b = a + 1; b <= std::min(a + 2, track.size() - 1); ++b) {
                const Levels la = levelsOf(scan.frames[track.frames[a]]), lb = levelsOf(scan.frames[track.frames[b]]);
                const double px = (track.sumX[b] - track.sumX[a]) * 1.1, py = (track.sumY[b] - track.sumY[a]) * 1.1;
                Match m{a, b, 0, 0, judged.weight};
                if (!matchFrames(la, lb, smoothed(la), smoothed(lb), px, py, widestSearch, judged, m) || m.oneAxis) continue;
                const double down = scan.truth[track.frames[b]].y - scan.truth[track.frames[a]].y;
                if (std::abs(m.dy - down) > 1) offWeight += m.shareY;
            }
        EXPECT_LT(offWeight, 0.5) << "seed " << seed;
    }
}

// What a scan may hold besides frames read in scan mode: silent frames (a
// wire come loose), not placed, the matches bridging where the counts were
// lost; and frames read outside it. Scan mode entered again begins afresh,
// as the live canvas does: the frames after are stitched as a scan of
// their own, the whole mosaic painted again.
TEST(LiveStitch, SilentFramesAndScanModeLeftAndEnteredAgain)
{
    const struct {
        const char* name;
        int looseFrom;
        int outsideFrom;
        std::size_t placed;
        std::size_t firstPlaced;
    } cases[] = {
        {"silent frames", 30, -10, 76, 0},
        {"scan mode left and entered again", -10, 40, 34, 46},
    };
    for (const auto& c : cases) {
        Scan scan = testing::simulatedScan({}, 80, sim::Surface(), c.looseFrom);
        for (int f = c.outsideFrom; f >= 0 && f < c.outsideFrom + 6; ++f) {
            scan.frames[std::size_t(f)].scanning = false;
            scan.frames[std::size_t(f)].dx = {}, scan.frames[std::size_t(f)].dy = {};
        }
        LiveStitcher live;
        std::size_t unplaced = 0, cleared = 0;
        for (const RecordedFrame& frame : scan.frames) {
            const LiveChange change = live.append(frame);
            if (change.cleared) ++cleared;
            if (!change.placed) {
                ++unplaced;
                EXPECT_TRUE(change.moved.empty() && change.empty()) << c.name;
            }
        }
        const Placement placement = live.placement();
        ASSERT_EQ(placement.frames.size(), c.placed) << c.name;
        EXPECT_EQ(cleared, c.firstPlaced > 0 ? 1u : 0u) << c.name;
        EXPECT_EQ(unplaced, c.looseFrom >= 0 ? 4u : 6u) << c.name;
        for (std::size_t k = 0; k < placement.frames.size(); ++k) {
            const std::size_t f = placement.frames[k] + c.firstPlaced;
            EXPECT_TRUE(scan.frames[f].scanning && !scan.frames[f].silent) << c.name << ", frame " << f;
        }
        Placement inRecording = placement;
        for (std::size_t& f : inRecording.frames) f += c.firstPlaced;
        EXPECT_LT(worstError(scan, inRecording), 0.5) << c.name;
    }
}

// The area cleared in the middle of a scan: what comes after is stitched
// as a scan of its own.
TEST(LiveStitch, AClearedAreaBeginsAfresh)
{
    const Scan scan = testing::simulatedScan({}, 80);
    LiveStitcher live;
    for (std::size_t f = 0; f < 30; ++f) live.append(scan.frames[f]);
    live.clear();
    EXPECT_EQ(live.placedFrames(), 0u);
    EXPECT_TRUE(live.mosaic().empty());
    const std::vector<RecordedFrame> rest(scan.frames.begin() + 30, scan.frames.end());
    const Placement after = liveOf(rest, live);
    LiveStitcher fresh;
    const Placement alone = liveOf(rest, fresh);
    EXPECT_EQ(after.x, alone.x);
    EXPECT_EQ(after.y, alone.y);
    EXPECT_EQ(live.mosaic().levels, fresh.mosaic().levels);
}

// Each frame's change names every mosaic pixel it altered: a view that
// repaints only that part shows the whole mosaic as it is.
TEST(LiveStitch, TheDirtyAreaCoversWhatMoved)
{
    sim::SensorFlaws flaws;
    flaws.subpixel = true, flaws.countScaleError = 0.03;
    const Scan scan = testing::simulatedScan(flaws, 160);
    LiveStitcher live;
    constexpr long left = -320, top = -320;
    constexpr int reach = 640;
    files::LevelImage before = live.mosaic(left, top, reach, reach);
    std::size_t moves = 0, partial = 0;
    for (const RecordedFrame& frame : scan.frames) {
        const LiveChange change = live.append(frame);
        files::LevelImage now = live.mosaic(left, top, reach, reach);
        for (int y = 0; y < reach; ++y)
            for (int x = 0; x < reach; ++x) {
                const std::size_t i = std::size_t(y) * reach + std::size_t(x);
                if (now.levels[i] == before.levels[i]) continue;
                const long px = x + left, py = y + top;
                ASSERT_TRUE(px >= change.left && px < change.right && py >= change.top && py < change.bottom)
                    << "pixel " << px << ", " << py << " changed outside the dirty area";
            }
        moves += change.moved.size();
        const MosaicBounds all = live.painted();
        if (!change.empty() && (change.right - change.left) * (change.bottom - change.top) < long(all.width) * all.height) {
            ++partial;
        }
        before = std::move(now);
    }
    EXPECT_LT(moves, 160u * 8) << "frames are painted again only when they moved";
    EXPECT_GT(partial, 100u) << "most frames repaint a part, not the whole";
}

// Counts that run further than any scan of a page (a crafted recording):
// the frames are placed as they say, but no mosaic past what a re-stitched
// one may cover is painted, nor any view asked to draw it. Nor are more
// frames placed than it takes.
TEST(LiveStitch, CountsThatRunOffEveryPageAreNotPaintedThere)
{
    LiveStitcher live;
    for (const RecordedFrame& frame : testing::craftedRecording(40, 127, -128)) {
        const LiveChange change = live.append(frame);
        EXPECT_LE(change.right - change.left, largestMosaic + 2 * side);
        EXPECT_LE(change.bottom - change.top, largestMosaic + 2 * side);
    }
    EXPECT_EQ(live.placedFrames(), 40u);
    // And past the most frames it places, the rest are not.
    LiveStitcher bounded;
    bounded.settings.mostFrames = 30;
    for (const RecordedFrame& frame : testing::craftedRecording(40, 1, 1)) bounded.append(frame);
    EXPECT_EQ(bounded.placedFrames(), 30u);
    const MosaicBounds painted = live.painted();
    EXPECT_GT(painted.width, 0) << "where the scan began";
    EXPECT_LE(painted.width, largestMosaic + 2 * side);
    EXPECT_LE(painted.height, largestMosaic + 2 * side);
}

}  // namespace
}  // namespace korvix::stitching
