// SPDX-License-Identifier: GPL-3.0-or-later
#include "stitching/counts_track.h"
#include "stitching/frame_matcher.h"
#include "stitching/placement_problem.h"
#include "stitching/page_registration.h"
#include "stitching/painters.h"
#include "stitching/pair_choice.h"
#include "stitching/restitcher.h"
#include "stitching/robust_fit.h"
#include "stitching/untied_frames.h"
#include "support/crafted_recording.h"
#include "support/placement_error.h"
#include "support/simulated_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace korvix::stitching {
namespace {

using Scan = testing::SimulatedScan;
using testing::bandLevel;
using testing::pageOf;

Scan scanOf(sim::SensorFlaws flaws, int frames, sim::Surface page = sim::Surface(), int looseFrom = -10)
{
    return testing::simulatedScan(flaws, frames, std::move(page), looseFrom);
}

using testing::shareWithin;
using testing::worstError;

// A frame as a sensor reads it: the page read between its pixels from
// (x, y), each pixel off by up to two levels either way (or none).
Levels frameAt(const sim::Surface& page, double x, double y, std::uint32_t seed, bool noisy = true)
{
    Levels levels{};
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    const double fx = x - ix, fy = y - iy;
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            const int px = ix + c, py = iy + r;
            const double top = (1 - fx) * page.level(px, py) + fx * page.level(px + 1, py);
            const double bottom = (1 - fx) * page.level(px, py + 1) + fx * page.level(px + 1, py + 1);
            std::uint32_t h = std::uint32_t(r * side + c) * 0x9E3779B1u ^ seed * 0x85EBCA77u;
            h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12;
            const double level = (1 - fy) * top + fy * bottom + (noisy ? double(int(h % 5) - 2) : 0.0);
            levels[std::size_t(r * side + c)] = static_cast<std::uint8_t>(std::clamp(std::lround(level), 0L, 63L));
        }
    return levels;
}

// Matched at many places on the page, offsets between pixels come out
// neither long nor short on average, and as near the true ones as the noise
// lets them. Read between its pixels by cubic convolution, b's grain lay a
// little off where it was read, and an offset a quarter of a pixel past a
// whole one came out 0.015-0.02 px long, one three quarters past as much
// short. Where a pair takes in one of a's edges, as every offset does, the
// slope beside the edge shared the noise of the difference it weighs:
// offsets of one to two pixels came out 0.005 px short, either way. And
// with the steps between pixels taken on the frames smoothed as much as
// the first steps need, the finest grain went unused: the offsets spread
// 0.125 px rms (0.097 now) about the true ones with noise.
TEST(Restitch, AMatchBetweenPixelsIsNeitherLongNorShort)
{
    const sim::Surface page;
    const MatchCriteria criteria;
    // The error across of pairs at `pairs` places, b at (sign (1 + f), 0.3)
    // from a, f running evenly from `from` to `to`: its mean and its rms.
    struct Error {
        double mean, rms;
    };
    const auto errorOf = [&](double sign, double from, double to, bool noisy, int pairs) {
        double sum = 0, squares = 0;
        int matched = 0;
        for (int k = 0; k < pairs; ++k) {
            std::uint32_t h = std::uint32_t(k) * 0x9E3779B1u;
            h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12;
            const double x = 100 + double(h % 4000) / 8, y = 100 + double((h >> 12) % 4000) / 8;
            const double dx = sign * (1 + from + (to - from) * (k + 0.5) / pairs), dy = 0.3;
            const Levels a = frameAt(page, x, y, 2 * std::uint32_t(k), noisy);
            const Levels b = frameAt(page, x + dx, y + dy, 2 * std::uint32_t(k) + 1, noisy);
            Match m{0, 1, 0, 0, criteria.weight};
            if (!matchFrames(a, b, smoothed(a), smoothed(b), dx, dy, 1, criteria, m)) continue;
            sum += m.dx - dx, squares += (m.dx - dx) * (m.dx - dx), ++matched;
        }
        EXPECT_GT(matched, pairs * 9 / 10);
        return Error{sum / matched, std::sqrt(squares / matched)};
    };
    EXPECT_NEAR(errorOf(1, 0.1, 0.35, false, 2000).mean, 0, 0.005) << "a quarter pixel past a whole one";
    EXPECT_NEAR(errorOf(1, 0.65, 0.9, false, 2000).mean, 0, 0.005) << "three quarters past";
    const Error back = errorOf(-1, 0, 1, true, 12000), on = errorOf(1, 0, 1, true, 12000);
    EXPECT_NEAR(0.5 * (back.mean - on.mean), 0, 0.0025) << "with noise, over one to two pixels either way";
    EXPECT_LT(std::max(back.rms, on.rms), 0.11) << "spread with noise";
}

// What the matcher makes of a pair of frames on pages that fool a matcher:
// an edge tells one axis only and is used for that axis alone; a pattern
// that repeats itself is refused and said so, as is paper too plain to
// tell places apart by.
TEST(Restitch, AMatchTellsOnlyWhatThePageShows)
{
    const struct {
        const char* what;
        sim::Surface page;
        double x, y, dx, dy;       // frame a's corner on the page, and b's from a's
        MatchRefusal refusal;      // None: matched
        int axis;                  // matched: -1 both ways, 0 across only, 1 down only
    } cases[] = {
        {"a page with texture", sim::Surface(), 300.3, 310.6, 4.3, 1.4, MatchRefusal::None, -1},
        {"an edge up and down the page", pageOf([](int x, int) { return x < 300 ? 20 : 45; }), 290.3, 300.6, 3.3, 0.4,
         MatchRefusal::None, 0},
        {"an edge across the page", pageOf([](int, int y) { return y < 300 ? 20 : 45; }), 300.3, 290.6, 0.3, 3.4,
         MatchRefusal::None, 1},
        {"stripes 6 pixels apart", pageOf([](int x, int) { return (x / 3) % 2 == 0 ? 50 : 20; }, false), 300.3, 300.6, 3.3, 0.4,
         MatchRefusal::Repeats, -1},
        {"a checkerboard", pageOf([](int x, int y) { return (x / 4 + y / 4) % 2 == 0 ? 50 : 20; }, false), 300.3, 300.6, 3.3,
         0.4, MatchRefusal::Repeats, -1},
        {"plain paper", pageOf([](int, int) { return 40; }), 300.3, 300.6, 3.3, 0.4, MatchRefusal::Faint, -1},
    };
    // As on a page seen to repeat itself: a repeat looked for as far each
    // way as along one axis.
    MatchCriteria criteria;
    criteria.repeatReachBoth = criteria.repeatReach;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Levels a = frameAt(c.page, c.x, c.y, 1), b = frameAt(c.page, c.x + c.dx, c.y + c.dy, 2);
        Match m{0, 1, 0, 0, criteria.weight};
        // Predicted a little off, as the counts are.
        const bool found = matchFrames(a, b, smoothed(a), smoothed(b), c.dx + 0.6, c.dy - 0.7, 2, criteria, m);
        // A repeat may instead come out best at the search's edge, and be
        // refused for that.
        EXPECT_TRUE(m.refusal == c.refusal || (c.refusal == MatchRefusal::Repeats && m.refusal == MatchRefusal::Unsure))
            << int(m.refusal);
        ASSERT_EQ(found, c.refusal == MatchRefusal::None);
        if (!found) continue;
        EXPECT_EQ(m.oneAxis, c.axis >= 0);
        if (c.axis != 1) {
            EXPECT_NEAR(m.dx, c.dx, 0.2);
        }
        if (c.axis != 0) {
            EXPECT_NEAR(m.dy, c.dy, 0.2);
        }
        if (c.axis >= 0) {
            EXPECT_EQ(c.axis == 0 ? m.axisX : m.axisY, 1.0) << "the axis it tells";
        }
    }
}

// Predicted from the last solve where two passes barely overlap, the true
// place may share too little for the search to look at, and the best place
// it can see is then a look-alike further in. A match found there, more
// than a pixel and a half in along such a way, is not taken; one found
// further out, or near the prediction, or where the search saw past the
// prediction, or telling one way only, is.
TEST(Restitch, AMatchFurtherInThanASearchCouldSeePastIsNotTaken)
{
    const MatchCriteria criteria;
    const struct {
        const char* what;
        double dx, dy;            // predicted
        double foundX, foundY;    // matched
        bool oneAxis;
        bool refused;
    } cases[] = {
        // At a hand's sweep end with every flaw: truly 11.4 px down, the
        // place 2 px further out sharing 98 pixels.
        {"2.5 px in, down", 0.57, -10.42, -0.72, -7.88, false, true},
        {"2.5 px in, across", 10.42, 0.57, 7.88, -0.72, false, true},
        {"1.2 px in", 0.57, -10.42, -0.72, -9.22, false, false},
        {"further out", 0.57, -10.42, -0.72, -11.6, false, false},
        {"the search saw past it", 0.5, -6.0, 0.5, -3.5, false, false},
        {"telling one way only", 0.57, -10.42, -0.72, -7.88, true, false},
    };
    for (const auto& c : cases) {
        Match m{0, 1, c.foundX, c.foundY, criteria.weight};
        m.oneAxis = c.oneAxis;
        EXPECT_EQ(inwardOfABlindPrediction(m, c.dx, c.dy, 2, criteria), c.refused) << c.what;
    }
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
        sim::Surface page = sim::Surface();
        double oneAxis = 0;  // at least this share of the matches tell one axis only, used for it alone
        double within = 0.95;  // this share of the frames within 1.5 pixels, or at least the counts' share
        double scaleWithin = 0.01;  // pixels a count down the page, off the true scale
    } cases[] = {
        {"jitter", flawed([](auto& f) { f.countJitter = 1; }), 400, 0},
        {"subpixel and noise", flawed([](auto& f) { f.subpixel = true, f.noiseLevels = 2; }), 400, 0},
        {"subpixel and a turn", flawed([](auto& f) { f.subpixel = true, f.turnDegreesPerMinute = 6; }), 400, 6},
        // Edges up and down the page only: nothing but noise to place the
        // frames down it by, which the matches must not take for a place.
        // The scale down the page follows the scale across, as far as the
        // two are held alike.
        {"flat bands, every flaw", sim::SensorFlaws::real(), 400, 3, pageOf(bandLevel), 0.2, 1.0, 0.015},
    };
    for (const auto& c : cases) {
        const Scan scan = scanOf(c.flaws, c.frames, c.page);
        const Placement placement = place(scan.frames);
        const Placement byCounts = testing::placedByCounts(scan, placement);
        EXPECT_GE(shareWithin(scan, placement, 1.5), std::min(c.within, shareWithin(scan, byCounts, 1.5))) << c.name << " " << shareWithin(scan, placement, 1.5) << " " << shareWithin(scan, byCounts, 1.5);
        EXPECT_NEAR(placement.scaleY, 1.1 / (1 + c.flaws.countScaleError), c.scaleWithin) << c.name;
        EXPECT_NEAR(placement.turnDegreesPerMinute, c.turn, 1.5) << c.name;
        EXPECT_GE(double(placement.oneAxis), c.oneAxis * double(placement.matches)) << c.name;
    }
}

// A long scan turns the sensor far: four minutes at 4 degrees a minute is
// 16 degrees, past where a turn's first order holds (the counts turned by
// 16 degrees are 4 % shorter than their first order says), and frames
// matched a minute apart have turned 4 degrees against each other, about
// the middle of their overlap. Placed as truly as a short scan is.
TEST(Restitch, ALongScanThatTurnsFarIsPlacedTrue)
{
    sim::SensorFlaws flaws;
    flaws.subpixel = true, flaws.turnDegreesPerMinute = 4;
    const Scan scan = scanOf(flaws, 4800);
    const Placement placement = place(scan.frames);
    EXPECT_NEAR(placement.turnDegreesPerMinute, 4, 0.1);
    EXPECT_NEAR(placement.scaleX, 1.1, 0.005);
    EXPECT_NEAR(placement.scaleY, 1.1, 0.005);
    EXPECT_GE(shareWithin(scan, placement, 1.0), 0.95);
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

// `frames` frames held at one place, frame k read at `minutes(k)`: their
// counts and their places.
template <typename Minutes>
void heldStill(std::size_t frames, Minutes minutes, CountsTrack& counts, Fit& fit)
{
    for (std::size_t k = 0; k < frames; ++k) {
        counts.frames.push_back(k);
        counts.sumX.push_back(0), counts.sumY.push_back(0);
        counts.acrossX.push_back(0), counts.acrossY.push_back(0);
        counts.minutes.push_back(minutes(k));
        counts.stretch.push_back(0);
        fit.x.push_back(0), fit.y.push_back(0);
    }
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
    heldStill(hour, [](std::size_t k) { return double(k) / 1200; }, counts, fit);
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

// A match told surely across its frames and barely down them (stripes up
// and down under the paper's grain) is judged along those frames' own
// axes on the page, not the page's: a sensor turning 3 degrees a minute
// has turned a quarter of the way round within half an hour, and there
// the page's across is the frames' down.
TEST(Restitch, AMatchToldLessSurelyDownItsFramesIsJudgedAlongThem)
{
    CountsTrack counts;
    Fit fit;
    heldStill(2, [](std::size_t) { return 30.0; }, counts, fit);
    fit.turn = std::numbers::pi / 2 / 30;  // a quarter turn by the 30th minute
    Match m{0, 1, 0, 0, MatchCriteria{}.weight};
    m.shareX = 1, m.shareY = 0.01f;
    const struct {
        double x, y;  // frame b placed off where the match puts it, on the page
        double expected;
    } cases[] = {{1, 0, 0.01}, {0, 1, 1}};
    for (const auto& c : cases) {
        fit.x[1] = c.x, fit.y[1] = c.y;
        EXPECT_NEAR(disagreement(counts, fit, m), c.expected, 1e-9) << c.x << ", " << c.y;
    }
}

// A minute's sweeps to and fro across a page and slowly down it, the
// sensor turning `turn` radians a minute: its counts whole, as a sensor
// counts (what it has not yet counted carried on), and where each frame
// truly lies on the page, in pixels.
struct Sweeps {
    CountsTrack counts;
    std::vector<double> x, y;
};

// A chance between 0 and 1, the same for the same seed on every machine.
double chance(std::uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1u << 24);
}

Sweeps sweeps(double turn, double jitter = 0)
{
    constexpr double scale = 1.1;
    Sweeps s;
    std::uint32_t seed = 2027u;
    const auto jittered = [&] { return chance(seed) < jitter ? (chance(seed) < 0.5 ? 1 : -1) : 0; };
    double movedX = 0, movedY = 0;    // in the sensor's own axes, in counts
    double countedX = 0, countedY = 0;
    for (std::size_t k = 0; k < 1200; ++k) {
        const double minutes = double(k) / 1200;
        const double x = 110 * std::sin(2 * std::numbers::pi * 15 * minutes);
        const double y = 90 * std::sin(2 * std::numbers::pi * minutes);
        RecordedFrame frame;
        frame.scanning = true;
        frame.msSinceGo = std::int64_t(k) * 50;
        if (k > 0) {
            const double px = x - s.x.back(), py = y - s.y.back();
            const double angle = turn * (minutes - 0.5 / 1200);
            movedX += (std::cos(angle) * px + std::sin(angle) * py) / scale;
            movedY += (-std::sin(angle) * px + std::cos(angle) * py) / scale;
            frame.dx[0] = std::int8_t(std::lround(movedX) - std::lround(countedX) + jittered());
            frame.dy[0] = std::int8_t(std::lround(countedY) - std::lround(movedY) + jittered());  // counted up the page
            countedX += frame.dx[0], countedY -= frame.dy[0];
        }
        s.counts.append(frame, k);
        s.x.push_back(x), s.y.push_back(y);
    }
    return s;
}

// How far the fit's places are from the true ones, rms, in pixels.
double placesOff(const Sweeps& s, const Fit& fit)
{
    double sum = 0;
    for (std::size_t k = 0; k < fit.x.size(); ++k) {
        const double ex = fit.x[k] - (s.x[k] - s.x[0]), ey = fit.y[k] - (s.y[k] - s.y[0]);
        sum += ex * ex + ey * ey;
    }
    return std::sqrt(sum / double(fit.x.size()));
}

// Where the matches do not tell the turn (a match or two on a page with
// little texture, closing a loop the counts' rounding left a little
// open; exact matches of a few marks, the counts jittering), it is held at
// none: left free, what the counts leave turns the whole scan. Where the
// matches tell it, it is kept.
TEST(Restitch, TheTurnIsHeldAtNoneUnlessTheMatchesTellIt)
{
    const Priors priors;
    const RobustCriteria robust;
    const auto matched = [](const Sweeps& s, const Fit& truth, std::size_t a, std::size_t b, double errorX) {
        Match m{a, b, 0, 0, MatchCriteria{}.weight};
        inFramePixels(a, b, truth, s.counts, s.x[b] - s.x[a], s.y[b] - s.y[a], m.dx, m.dy);
        m.dx += errorX;
        return m;
    };
    {
        // Frames 50 and 550 lie at the same place, 25 s apart; the one
        // match a little off, as on faint grain.
        const Sweeps s = sweeps(0);
        const Fit counted = fromCounts(s.counts, priors);
        std::vector<Match> matches{matched(s, counted, 50, 550, 0.6)};
        Fit fit = counted;
        robustSolve(s.counts, matches, fit, priors, robust);
        EXPECT_GT(std::abs(fit.turn) * 180 / std::numbers::pi, 0.3);  // what it did, left free
        EXPECT_GT(placesOff(s, fit), placesOff(s, counted) + 0.1);
        holdUntoldTurn(s.counts, matches, fit, priors);
        EXPECT_LT(std::abs(fit.turn) * 180 / std::numbers::pi, 0.01);
        EXPECT_LT(placesOff(s, fit), placesOff(s, counted) + 0.01);
    }
    {
        const double turn = 3 * std::numbers::pi / 180;
        const Sweeps s = sweeps(turn);
        Fit truth = fromCounts(s.counts, priors);
        truth.turn = turn;
        std::vector<Match> matches;
        for (std::size_t a = 0; a + 1 < 1200; ++a) matches.push_back(matched(s, truth, a, a + 1, 0));
        // The drift down the page and back brings frame a back over where
        // frame 600 - a lay, 600 + a over 1200 - a.
        for (std::size_t a = 10; a < 300; a += 10) {
            matches.push_back(matched(s, truth, a, 600 - a, 0));
            matches.push_back(matched(s, truth, 600 + a, 1200 - a, 0));
        }
        Fit fit = fromCounts(s.counts, priors);
        for (int pass = 0; pass < 2; ++pass) robustSolve(s.counts, matches, fit, priors, robust);
        const double freed = fit.turn;
        holdUntoldTurn(s.counts, matches, fit, priors);
        EXPECT_NEAR(fit.turn * 180 / std::numbers::pi, 3, 0.1);
        EXPECT_EQ(fit.turn, freed);
    }
    for (const std::uint32_t marks : {99454u, 44021u}) {  // two layouts of the marks
        // A few marks on blank paper, each passed over again and again,
        // every pair of frames over one matched exactly, and the counts
        // jittering by a count now and then. Judged by what is left for
        // each equation of the matches, which are exact, the jitter would
        // pass for a turn.
        SCOPED_TRACE(marks);
        const Sweeps s = sweeps(0, 0.3);
        const Fit counted = fromCounts(s.counts, priors);
        std::uint32_t seed = marks;
        std::vector<Match> matches;
        for (int mark = 0; mark < 8; ++mark) {
            const double y = -80 + 160 * chance(seed);
            const double x = -100 + 200 * chance(seed);
            std::vector<std::size_t> over;
            for (std::size_t k = 0; k < 1200; ++k) {
                if (std::abs(s.x[k] - x) < 7 && std::abs(s.y[k] - y) < 7) over.push_back(k);
            }
            for (std::size_t i = 0; i < over.size(); ++i) {
                for (std::size_t j = i + 1; j < over.size(); ++j) matches.push_back(matched(s, counted, over[i], over[j], 0));
            }
        }
        Fit fit = counted;
        for (int pass = 0; pass < 2; ++pass) robustSolve(s.counts, matches, fit, priors, robust);
        EXPECT_GT(std::abs(fit.turn) * 180 / std::numbers::pi, 0.3);  // what it did, left free
        const double freed = placesOff(s, fit);
        holdUntoldTurn(s.counts, matches, fit, priors);
        EXPECT_LT(std::abs(fit.turn) * 180 / std::numbers::pi, 0.01);
        EXPECT_LT(placesOff(s, fit), freed - 0.05);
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
        heldStill(frames, c.minutes, counts, fit);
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

// Each frame set against the page made of them all: one most of a pixel
// off where the matches put it comes back near where it truly was; one
// nearly there, further off than the page can tell, or on stripes (which
// tell one way only, and a period off as well as the truth) stays put, and
// so do nearly all the frames already at their places.
TEST(Restitch, AFrameOffItsPlaceOnThePageIsSetThere)
{
    sim::SensorFlaws flaws;
    flaws.subpixel = true, flaws.noiseLevels = 2;
    const Scan textured = scanOf(flaws, 200);
    const Scan striped = scanOf(flaws, 200, pageOf([](int x, int) { return x / 3 % 2 == 0 ? 50 : 20; }));
    const struct {
        const Scan& scan;
        std::vector<std::size_t> frames;
        double offX, offY;
        bool setRight;
    } cases[] = {
        {textured, {60, 120}, 0.7, -0.5, true},
        {textured, {90}, 0.15, 0.1, false},  // nearer than the page read between its pixels tells
        {textured, {150}, 2.5, 0.0, false},  // further than the page can tell
        {striped, {60, 120}, 0.7, 0.0, false},
    };
    for (const auto& c : cases) {
        Placement truly;
        std::vector<Levels> levels;
        for (std::size_t f = 0; f < c.scan.frames.size(); ++f) {
            truly.frames.push_back(f);
            truly.x.push_back(c.scan.truth[f].x - c.scan.truth[0].x);
            truly.y.push_back(c.scan.truth[f].y - c.scan.truth[0].y);
            truly.angle.push_back(0);
            levels.push_back(levelsOf(c.scan.frames[f]));
        }
        Placement placement = truly;
        for (const std::size_t k : c.frames) placement.x[k] += c.offX, placement.y[k] += c.offY;
        const Placement before = placement;
        ASSERT_TRUE(shiftOntoPage(c.scan.frames, levels, placement, 2));
        std::size_t moved = 0;
        double worst = 0;
        for (std::size_t k = 0; k < truly.frames.size(); ++k) {
            const double offX = placement.x[k] - truly.x[k], offY = placement.y[k] - truly.y[k];
            if (std::find(c.frames.begin(), c.frames.end(), k) == c.frames.end()) {
                if (placement.x[k] != truly.x[k] || placement.y[k] != truly.y[k]) ++moved;
                worst = std::max(worst, std::hypot(offX, offY));
            } else if (c.setRight) {
                EXPECT_LT(std::hypot(offX, offY), PageRegistration{}.least) << "frame " << k;
            } else {
                EXPECT_EQ(placement.x[k], before.x[k]) << "frame " << k;
                EXPECT_EQ(placement.y[k], before.y[k]) << "frame " << k;
            }
        }
        EXPECT_LE(moved, 4u) << c.frames.front();
        EXPECT_LT(worst, 0.6) << c.frames.front();
    }
}

// On a page that repeats itself, with a real sensor's flaws, a pair of
// frames may be matched a square off or to the paper's grain; set against
// the whole page, most of the frames the matches leave more than a pixel
// off come to lie within a pixel of where they truly were.
TEST(Restitch, OnAPageThatRepeatsItselfThePageSetsFramesRight)
{
    for (const std::uint64_t seed : {1, 2}) {
        const Scan scan = scanOf(sim::SensorFlaws::real(seed), 1200, pageOf([](int x, int y) { return (x / 4 + y / 4) % 2 == 0 ? 50 : 20; }));
        const Placement matched = place(scan.frames, {}, {.pageRounds = 0}), placed = place(scan.frames);
        EXPECT_LE(1 - shareWithin(scan, placed, 1.0), 0.5 * (1 - shareWithin(scan, matched, 1.0))) << "seed " << seed;
    }
}

// A run of frames no match ties (blank paper where a sweep turns) is placed
// by its counts alone, each off by its own count's error; on the smooth
// path through the placed frames either side it is truer. Where the placed
// frames show no smooth path (a jolt), or the run is too long to bridge,
// it stays where the counts put it.
TEST(Restitch, FramesNoMatchTiesFollowTheSmoothPathBetweenPlacedOnes)
{
    constexpr std::size_t frames = 40;
    // Twenty frames a second, slowing to a turn and back, as a sweep's end.
    const auto along = [](double t) { return 60 * std::sin(2 * 3.14159265358979 * t / 4); };
    const auto down = [](double t) { return 3 * t; };
    // A count's error, up to 0.8 pixels either way, its own for every frame.
    const auto countError = [](std::size_t k) {
        std::uint32_t h = std::uint32_t(k) * 0x9E3779B1u;
        h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12;
        return 1.6 * (double(h % 1024) / 1023 - 0.5);
    };
    const struct {
        const char* name;
        std::size_t untiedFrom, untiedTo;  // the run no match ties
        double jolt;                        // pixels the placed frames after the run jump by
        bool smoothed;
    } cases[] = {
        {"a short run", 16, 24, 0, true},
        {"a jolt in the placed frames", 16, 24, 4, false},
        {"a run too long to bridge", 8, 8 + SmoothRuns{}.longestRun + 1, 0, false},
    };
    for (const auto& c : cases) {
        CountsTrack counts;
        Fit fit;
        std::vector<double> trueX, trueY;
        for (std::size_t k = 0; k < frames; ++k) {
            const double t = 1 + double(k) / 20;
            const double jump = k >= c.untiedTo ? c.jolt : 0;
            trueX.push_back(along(t) - along(1) + jump), trueY.push_back(down(t) - down(1) - jump);
            counts.frames.push_back(k);
            counts.sumX.push_back((trueX.back() + countError(k)) / 1.1);
            counts.sumY.push_back((trueY.back() - countError(k + 7)) / 1.1);
            counts.acrossX.push_back(0), counts.acrossY.push_back(0);
            counts.minutes.push_back(t / 60);
            counts.stretch.push_back(0);
            const bool untied = k >= c.untiedFrom && k < c.untiedTo;
            // The solve puts a tied frame where its matches say, an untied one where its counts do.
            fit.x.push_back(untied ? counts.sumX.back() * 1.1 : trueX.back());
            fit.y.push_back(untied ? counts.sumY.back() * 1.1 : trueY.back());
        }
        fit.scaleX = fit.scaleY = 1.1;
        std::vector<Match> matches;
        for (std::size_t k = 0; k + 1 < frames; ++k) {
            const bool untied = (k >= c.untiedFrom && k < c.untiedTo) || (k + 1 >= c.untiedFrom && k + 1 < c.untiedTo);
            if (!untied) matches.push_back({k, k + 1, trueX[k + 1] - trueX[k], trueY[k + 1] - trueY[k], 16});
        }
        const Fit before = fit;
        smoothUntiedRuns(counts, matches, fit);
        double countsOff = 0, smoothOff = 0;
        for (std::size_t k = c.untiedFrom; k < c.untiedTo; ++k) {
            countsOff = std::max(countsOff, std::hypot(before.x[k] - trueX[k], before.y[k] - trueY[k]));
            smoothOff = std::max(smoothOff, std::hypot(fit.x[k] - trueX[k], fit.y[k] - trueY[k]));
        }
        for (std::size_t k = 0; k < frames; ++k) {
            if (k >= c.untiedFrom && k < c.untiedTo) continue;
            EXPECT_EQ(fit.x[k], before.x[k]) << c.name << ": a tied frame stays where its matches put it";
            EXPECT_EQ(fit.y[k], before.y[k]) << c.name;
        }
        if (c.smoothed) {
            EXPECT_GT(countsOff, 0.8) << c.name;
            EXPECT_LT(smoothOff, 0.25) << c.name;
        } else {
            EXPECT_EQ(smoothOff, countsOff) << c.name;
        }
    }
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
    sim::SensorFlaws noisy;
    noisy.noiseLevels = 2;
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
        {"a checkerboard", scanOf({}, 80, pageOf([](int x, int y) { return (x / 4 + y / 4) % 2 == 0 ? 50 : 20; }, false)).frames,
         "could be matched: the page repeats itself", nullptr},
        {"plain paper read with noise", scanOf(noisy, 80, pageOf([](int, int) { return 40; })).frames,
         "could be matched: too little texture", nullptr},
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
    EXPECT_EQ(caution(place(testing::simulatedScan({}, 40).frames)), "") << "nor anything to warn of";
    // Placed by matches, yet with many pairs held back: it is told why.
    Placement heldBack;
    heldBack.frames = {0, 1, 2};
    heldBack.matches = 10, heldBack.repeats = 6;
    EXPECT_EQ(caution(heldBack), "the page repeats itself: 6 pairs of frames matched as well a pattern's period away "
                                 "and were not used, so the frames lean more on the counts there");
    heldBack.repeats = 0, heldBack.faint = 12;
    EXPECT_NE(caution(heldBack).find("too little texture: 12 pairs of frames showed nothing"), std::string::npos);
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
