// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "stitching/counts_track.h"
#include "stitching/frame_matcher.h"
#include "stitching/placement_problem.h"

#include <vector>

namespace korvix::stitching {

// How the solve lets go of wrong matches.
struct RobustCriteria {
    // A match that the solve puts this far off, in pixels, is trusted half as much.
    double trustScale = 0.5;
    // Rounds of trusting each match less the more the solve disagrees with
    // it, and solving again: a wrong match then lets go of the good ones
    // near it that it had pulled off.
    int rounds = 3;
    // What still disagrees by more than this, in pixels, after those rounds
    // is taken for a wrong match and dropped.
    double dropBeyond = 1.0;
};

// How far, squared, in pixels, the places `fit` has for a match's two
// frames are from what the match says: along its axis alone for a match
// that tells one.
double disagreement(const CountsTrack& counts, const Fit& fit, const Match& m);

// Solves, trusts the matches as the solve agrees with them, and drops the
// wrong ones, `fit` ending where the kept matches put the frames.
void robustSolve(const CountsTrack& counts, std::vector<Match>& matches, Fit& fit, const Priors& priors,
                 const RobustCriteria& criteria);

}  // namespace korvix::stitching
