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

// How far the fit is from what the counts, the matches and the priors
// say: every equation's square, weighted as the solve weighs it.
double misfit(const CountsTrack& counts, const std::vector<Match>& matches, const Fit& fit, const Priors& priors);

// The turn held at none where the matches do not tell it: where turning
// the scan lowers the misfit by less than four times what the counts leave
// for each of their equations over the frames the matches tie (two
// standard errors of one unknown, judged by the counts' own noise), `fit`
// is solved again with the turn held. A match or two on a page with little
// texture, closing a loop the counts' rounding left a little open, or
// exact matches of a few marks on a blank page, where the counts' rounding
// and jitter are all that is left, would otherwise turn the whole scan a
// degree or two a minute.
void holdUntoldTurn(const CountsTrack& counts, const std::vector<Match>& matches, Fit& fit, const Priors& priors);

}  // namespace korvix::stitching
