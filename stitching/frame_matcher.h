// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/frame_geometry.h"
#include "model/recorded_frame.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstdint>

namespace korvix::stitching {

// A frame's side, in pixels.
inline constexpr int side = frameSide;

// A frame's 64 levels, row by row from the top-left cell.
using Levels = std::array<std::uint8_t, side * side>;
Levels levelsOf(const RecordedFrame& frame);

// A frame smoothed a little, so the sub-pixel steps see the page's shapes
// rather than its finest grain, which no straight line follows over a
// pixel. Single precision is plenty here, and keeps a minute's frames
// smoothed to 1.5 MB.
using Smoothed = std::array<float, side * side>;
Smoothed smoothed(const Levels& in);

// The widest search for a match: this many pixels either way. Always
// searched whole, so that a page that repeats itself (a pattern, a line)
// shows as such.
inline constexpr int widestSearch = 4;

// When a match between two frames is taken, all in one place: what the
// batch re-stitcher and a live one both judge matches by.
struct MatchCriteria {
    // Pixels two frames must share for a match to mean anything.
    int leastOverlap = 120;
    // The best place must be clearly better than anywhere not next to it,
    // within the widest search around it: its cost there at least
    // clearlyRatio times the best (judged at the best of the half-pixel
    // places around), plus clearlyMargin levels squared.
    double clearlyRatio = 1.3;
    double clearlyMargin = 1;
    // And far better than the search's typical place (its median): below
    // this share of it. A pair that does not truly overlap has a best that
    // is merely the least bad.
    double typicalShare = 0.4;
    // The cost must rise each way from the best by at least this, in
    // levels squared, summed over both sides: else the pictures are flat.
    double flatMargin = 1;
    // Gauss-Newton steps between pixels, and how far from the whole-pixel
    // best they may go.
    int subpixelSteps = 6;
    double subpixelReach = 1;
    // How sure a match is, as 1 / its error squared: about a quarter of a pixel.
    double weight = 16;
    // Where the place found would be this many pixels off one way (its
    // difference's mean square over the slopes' sum of squares that way),
    // and not the other (a line, stripes, an edge under noise), the match
    // tells its place the other way alone: it is judged and used along
    // that axis only, the way it does not tell held, in the steps between
    // pixels, by this share of the slopes the other way.
    double oneAxisSpread = 0.5;
    double oneAxisShare = 0.1;
    // Where a match tells both ways, the cost's rise a pixel off each way
    // says how surely: the way it rises less, by under this share of the
    // other, gets that much less of the weight (its rise over the other's,
    // over this share). On stripes under noise the way along them is told
    // by the paper's grain alone, 0.7-0.9 px rms, not the quarter pixel
    // the weight says. 0: every match that tells both ways at full weight.
    double evenRise = 0;
    // Where a place along one way from the best, read between pixels as
    // the best is, costs under this ratio of the best (plus clearlyMargin),
    // that way is not told, whatever its rise (flat bands, down the page,
    // under the noise): it gets untoldShare of the weight. 0: not judged.
    double untoldRatio = 0;
    double untoldShare = 0.03;
    // In the steps between pixels, each frame's edge pixels smoothed along
    // the edge only (see lightly): offsets that take in a frame's edge
    // are then no longer found short.
    bool edgesAlong = true;
    // Then this many steps more, from where those ended, on the frames
    // smoothed by only fineSmoothing each side of a pixel, each way (their
    // edges as lightly has them). The smoothing that lets the first steps
    // reach the place from a whole pixel off throws away the finest grain,
    // which tells the place best. Over a minute with every flaw, eight
    // seeds, the matches' errors across / down became 0.12 / 0.09 px rms
    // (0.17 / 0.11 before), and those half a pixel off or more 175 (977).
    // Smoothed less still, a frame read between its pixels shows the
    // sensor's own blur, which differs with where its pixels fall on the
    // page's. 0: none.
    int fineSteps = 4;
    double fineSmoothing = 0.125;
    // A repeat of the page's pattern is looked for this far from the best
    // place, along the axis of a match that tells one axis only (stripes
    // repeat), and as far each way and diagonally for one that tells both
    // (on a page seen to repeat itself: looked for there alone, since
    // elsewhere a place that far, sharing little, can look as good by
    // chance): a place there this near as good (its cost below repeatRatio
    // times the best, plus clearlyMargin) and the match is refused, the page
    // repeating itself.
    int repeatReach = 8;
    int repeatReachBoth = widestSearch;
    double repeatRatio = 1.3;
};

// Why a pair was not matched, as far as it shows.
enum class MatchRefusal : std::uint8_t {
    None,
    Unsure,     // too little overlap, or the best at the search's edge or too far from the prediction
    Faint,      // too little texture: the pictures flat, or the best not standing out
    Repeats,    // the page repeats itself: a place a pattern's period away as good as the best
};

// Frame b's corner from frame a's, in a's own pixels, as matched.
struct Match {
    std::size_t a, b;  // placed frames, b after a
    double dx, dy;     // b's corner from a's
    double weight;
    double trust = 1;  // down to 0 as the solve disagrees with it
    int wholeX = 0, wholeY = 0;  // the best whole-pixel place, from the predicted one rounded
    // A match that tells its place one way only (a line, stripes, an edge):
    // only its offset along (axisX, axisY), a unit in a's pixels, counts.
    bool oneAxis = false;
    double axisX = 1, axisY = 0;
    // A match that tells both ways, one far less surely than the other
    // (stripes or an edge, with the page's faint grain the other way): the
    // share of its weight each way, across and down, in a's pixels.
    float shareX = 1, shareY = 1;
    MatchRefusal refusal = MatchRefusal::None;  // why matchFrames refused it
};

// On a page seen to repeat itself a place a period away is as good as the
// true one: a match of frames next in time is kept there only within this
// many whole pixels of where it was expected.
inline constexpr int repeatingNear = 2;

// Whether a match lies further than that from where it was expected.
inline bool farForARepeatingPage(const Match& m)
{
    return std::abs(m.wholeX) > repeatingNear || std::abs(m.wholeY) > repeatingNear;
}

// The search sees only places sharing at least leastOverlap pixels. Where
// the place `within` pixels further out than predicted shares fewer, the
// true place may lie out where it cannot look, and the best it finds is
// then a look-alike further in: at a sweep's end, where two passes barely
// overlap, the hand's path matched such pairs 2 to 3.5 px in from the
// truth, agreeing with each other. A match that tells both ways is not
// taken from such a prediction when it lies more than `inwardSlack`
// pixels further in along that way (one that tells one way only follows
// the prediction the way it does not tell).
inline constexpr double inwardSlack = 1.5;

// Whether a match found from the predicted offset (dx, dy) lies further in
// than that along a way the search could not see beyond the prediction.
inline bool inwardOfABlindPrediction(const Match& m, double dx, double dy, int within, const MatchCriteria& criteria)
{
    if (m.oneAxis) return false;
    const double ax = std::abs(dx), ay = std::abs(dy);
    const auto sharing = [](double offX, double offY) { return (side - offX) * (side - offY); };
    const bool blindAcross = sharing(ax + within, ay) < criteria.leastOverlap;
    const bool blindDown = sharing(ax, ay + within) < criteria.leastOverlap;
    return (blindAcross && ax - std::abs(m.dx) > inwardSlack) || (blindDown && ay - std::abs(m.dy) > inwardSlack);
}

// Matches b against a (sa, sb: the two smoothed) around the predicted
// offset (in a's pixels), taking a place at most `within` pixels from it;
// false when the criteria refuse every place, `match.refusal` saying why.
// On success `match` has its offset, weight, and whether it tells one axis
// only. The search and its verdict depend on the predicted
// offset only as rounded to whole pixels, and on `within` only as the
// found place's distance from it (wholeX, wholeY): a pair searched again
// from the same rounded prediction finds the same.
bool matchFrames(const Levels& a, const Levels& b, const Smoothed& sa, const Smoothed& sb, double predictedX,
                 double predictedY, int within, const MatchCriteria& criteria, Match& match);

// Cubic convolution, for reading between pixels: the four weights of the
// pixels about a point t (0-1) past the second of them, and how each
// changes with t.
inline void cubicWeights(double t, std::array<double, 4>& w)
{
    const double t2 = t * t, t3 = t2 * t;
    w[0] = -0.5 * t3 + t2 - 0.5 * t;
    w[1] = 1.5 * t3 - 2.5 * t2 + 1;
    w[2] = -1.5 * t3 + 2 * t2 + 0.5 * t;
    w[3] = 0.5 * t3 - 0.5 * t2;
}
inline void cubicSlopes(double t, std::array<double, 4>& d)
{
    const double t2 = t * t;
    d[0] = -1.5 * t2 + 2 * t - 0.5;
    d[1] = 4.5 * t2 - 5 * t;
    d[2] = -4.5 * t2 + 4 * t + 0.5;
    d[3] = 1.5 * t2 - t;
}

}  // namespace korvix::stitching
