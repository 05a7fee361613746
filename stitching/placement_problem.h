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
//     sumX[k] = cX * Px[k] + w * acrossX[k] + dX[k]      (c = 1 / scale)
//     sumY[k] = cY * Py[k] - w * acrossY[k] + dY[k]
//
// The counts carry their fractions, so their sum is good to about a count
// however far it runs; each frame's own error (rounding, a jittering read)
// is its own and does not add up. d is where the counts started from, for
// each stretch between silences (across one, what they said is lost). w is
// a slow, steady turn of the sensor, in radians a minute: the other axis's
// motion, weighted by when it happened, leaks in. Written in counts,
// shrinking every place cannot shrink the counts' error with it (in pixels
// it would, and would pull the scale short wherever the motion is slow).
// c * P is linearised about the last solve; each solve is one step, and
// the solves that follow converge.
//
// A match is an offset in frame a's own pixels, which are turned by w * t
// on the page: Pb - Pa = R(w t) m; one that tells one axis only (a line,
// stripes, an edge) is that along its axis n alone: n . (Pb - Pa) = n . R m.
// All of it goes into one least-squares solve, by conjugate gradients on
// the normal equations.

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
    double turnPriorWeight = 1 / (0.17 * 0.17);
};

struct Fit {
    std::vector<double> x, y;              // places, the first at 0, 0
    std::vector<double> offsetX, offsetY;  // in counts, for each stretch between silences
    double scaleX = 1.1, scaleY = 1.1;
    double turn = 0;  // radians a minute
};

// Where the counts alone put the frames, at the nominal scale.
Fit fromCounts(const CountsTrack& counts, const Priors& priors);

// Frame b's offset from frame a on the page, from the match's in a's pixels.
void onPage(const Match& m, double turn, double minutes, double& x, double& y);

// A one-axis match's axis on the page, a unit: its axis in a's pixels turned.
void axisOnPage(const Match& m, double turn, double minutes, double& x, double& y);

// One step of the solve, from the places `from` (each step starts where
// the last left everything, and they only get better), in at most
// `mostSteps` conjugate-gradient steps (a live stitcher takes a few a frame).
Fit solve(const CountsTrack& counts, const std::vector<Match>& matches, const Fit& from, const Priors& priors,
          int mostSteps = 250);

}  // namespace korvix::stitching
