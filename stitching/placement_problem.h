// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "stitching/counts_track.h"
#include "stitching/frame_matcher.h"

#include <vector>

namespace korvix::stitching {

// The solve. Each frame's place P[k] (the centre of its view on the page,
// as the counts follow it) is tied to the counts summed to it, in counts,
// where their error is:
//
//     Q[k](w) = c * P[k] + d      (c = 1 / scale, each axis its own)
//
// Q[k](w) is the sensor's motion up to frame k, each bit of it turned onto
// the page by R(w t), the turn when it was made: w is a slow, steady turn
// of the sensor, in radians a minute (to first order, the other axis's
// motion, weighted by when it happened, leaks in; a long scan turns the
// sensor tens of degrees, far past where that first order holds). The
// counts carry their fractions, so their sum is good to about a count
// however far it runs; each frame's own error (rounding, a jittering read)
// is its own and does not add up. d is where the counts started from, for
// each stretch between silences (across one, what they said is lost).
// Written in counts, shrinking every place cannot shrink the counts' error
// with it (in pixels it would, and would pull the scale short wherever the
// motion is slow). c * P and Q(w) are linearised about the last solve;
// each solve is one step, and the solves that follow converge.
//
// A match is an offset in frame a's own pixels, which are turned by w * t
// on the page: Pb - Pa = R(w t) m, linearised in w about the last solve;
// one that tells one axis only (a line, stripes, an edge) is that along its
// axis n alone: n . (Pb - Pa) = n . R m. All of it goes into one
// least-squares solve, by conjugate gradients on the normal equations.

// What is known before any frame is seen, and how sure each kind of
// equation is, as 1 / its error squared.
struct Priors {
    double nominalScale = 1.1;  // pixels a count
    // The counts summed to a frame are good to about a count.
    double countWeight = 1.0;
    // Across frames left out as silent, what the counts said then is lost:
    // the counts may jump there.
    double gapWeight = 1e-4;
    // What a sensor of this kind is like, for where a scan is too short to
    // tell: its scale within about 3 % of the nominal one (in counts a
    // pixel), and a hand that turns it by 10 degrees a minute at most.
    double scalePriorWeight = 1 / (0.03 / 1.1 * 0.03 / 1.1);
    // And its scale alike both ways, to within about 0.2 %: what moves it
    // is the lens's height over the page, which magnifies both ways alike;
    // a sensor held off flat sees the page foreshortened one way, by 0.2 %
    // at 3.6 degrees (a mouse's feet hold it flat to a degree or two:
    // 0.06 %). Where the frames tell the scale one way far less than the
    // other (flat bands, stripes, the glide's slow drift down the page,
    // tied only within a sweep where its turns lie over blank paper; down
    // the hand's path, where with every match's offset the true one the
    // counts' rounding still bent it 0.14 % long at 0.5 %, 0.05 % at this),
    // the other then follows it rather than the counts' rounding.
    double scaleTieWeight = 1 / (0.002 / 1.1 * 0.002 / 1.1);
    double turnPriorWeight = 1 / (0.17 * 0.17);

    // The same, with the turn held at none: for frames next in time, which
    // have barely turned against each other and tell nothing of it.
    [[nodiscard]] Priors withTurnHeld() const
    {
        Priors held = *this;
        held.turnPriorWeight *= 1e6;
        return held;
    }
};

struct Fit {
    std::vector<double> x, y;              // places, the first at 0, 0
    std::vector<double> offsetX, offsetY;  // in counts, for each stretch between silences
    double scaleX = 1.1, scaleY = 1.1;
    double turn = 0;  // radians a minute
    // How a match's offset is turned onto the page: as the sensor was
    // halfway between its two frames' times (onPage), or as at the first
    // frame's. Halfway is truer, and is the batch re-stitcher's; the live
    // stitcher's few steps of the whole solve a frame do not settle the
    // turn with it (five minutes of the glide: 89 % of cells within a
    // pixel, against 96 % turned as at the first frame).
    bool halfway = true;
};

// Where the counts alone put the frames, at the nominal scale.
Fit fromCounts(const CountsTrack& counts, const Priors& priors);

// The counts summed as the sensor was turned when it moved, at a steady
// turn (radians a minute): each frame's motion since the frame before, in
// the sensor's own axes, turned onto the page by the turn at its middle;
// and how the sums change with the turn there. The first frame at 0, 0.
struct TurnedCounts {
    std::vector<double> x, y;              // in counts
    std::vector<double> byTurnX, byTurnY;  // their change with the turn, in counts a radian a minute
};
void turnedCounts(const CountsTrack& counts, double turn, TurnedCounts& out);

// Where the counts put frame b from frame a (a before b), in counts, turned
// onto the page at `turn`: the motion between, frame by frame.
void countsBetween(const CountsTrack& counts, double turn, std::size_t a, std::size_t b, double& x, double& y);

// Frame b's offset from frame a on the page, from the match's in a's
// pixels, at the fit's turn. The match lines the two frames up over where
// they overlap, halfway between their centres, and b is turned against a
// by the turn between their times: about that halfway place, so that b's
// centre lies at half the offset turned as a is and half turned as b is.
// That is the offset turned as the sensor was halfway between the two
// times, and shortened by the cosine of half the turn between them (or,
// where the fit says so, turned as a is).
void onPage(const Match& m, const Fit& fit, const CountsTrack& counts, double& x, double& y);

// A one-axis match's axis on the page, a unit: its axis turned as its
// offset is.
void axisOnPage(const Match& m, const Fit& fit, const CountsTrack& counts, double& x, double& y);
// The same, with a's across already known on the page, (c, s).
void axisOnPage(const Match& m, double c, double s, double& x, double& y);

// The same, and how a's pixels lie on the page for the match, turned as
// its offset is: across along (c, s), down along (-s, c).
void onPage(const Match& m, const Fit& fit, const CountsTrack& counts, double& x, double& y, double& c, double& s);

// Whether a match that tells both ways tells one less surely (its shares).
[[nodiscard]] inline bool unevenShares(const Match& m) { return !m.oneAxis && (m.shareX != 1 || m.shareY != 1); }

// The inverse: where frame b lies from frame a on the page (x, y), as an
// offset in a's pixels that a match would find.
void inFramePixels(std::size_t a, std::size_t b, const Fit& fit, const CountsTrack& counts, double x, double y,
                   double& dx, double& dy);

// One step of the solve, from the places `from` (each step starts where
// the last left everything, and they only get better), in at most
// `mostSteps` conjugate-gradient steps (a live stitcher takes a few a frame).
Fit solve(const CountsTrack& counts, const std::vector<Match>& matches, const Fit& from, const Priors& priors,
          int mostSteps = 250);

}  // namespace korvix::stitching
