// SPDX-License-Identifier: GPL-3.0-or-later
#include "stitching/robust_fit.h"

#include <algorithm>
#include <utility>

namespace korvix::stitching {

namespace {

// How far, squared, in counts, frame k's place is from what the counts
// summed to it say.
double countsOff(const CountsTrack& counts, const Fit& fit, const TurnedCounts& turned, std::size_t k)
{
    const auto stretch = std::size_t(counts.stretch[k]);
    const double ex = fit.x[k] / fit.scaleX + fit.offsetX[stretch] - turned.x[k];
    const double ey = fit.y[k] / fit.scaleY + fit.offsetY[stretch] - turned.y[k];
    return ex * ex + ey * ey;
}

}  // namespace

double disagreement(const CountsTrack& counts, const Fit& fit, const Match& m)
{
    double x = 0, y = 0, c = 1, s = 0;
    onPage(m, fit, counts, x, y, c, s);
    const double ex = fit.x[m.b] - fit.x[m.a] - x;
    const double ey = fit.y[m.b] - fit.y[m.a] - y;
    if (m.oneAxis) {
        // Only along its axis does it say anything.
        double nx = 0, ny = 0;
        axisOnPage(m, c, s, nx, ny);
        const double along = nx * ex + ny * ey;
        return along * along;
    }
    if (unevenShares(m)) {
        // Each of a's ways as surely as it tells it.
        const double across = c * ex + s * ey, down = c * ey - s * ex;
        return m.shareX * across * across + m.shareY * down * down;
    }
    return ex * ex + ey * ey;
}

void robustSolve(const CountsTrack& counts, std::vector<Match>& matches, Fit& fit, const Priors& priors,
                 const RobustCriteria& criteria)
{
    fit = solve(counts, matches, fit, priors);
    const auto disagreement = [&](const Match& m) { return stitching::disagreement(counts, fit, m); };
    const double scale2 = criteria.trustScale * criteria.trustScale;
    for (int round = 0; round < criteria.rounds; ++round) {
        // With trustScale 0.5, a match 0.5 pixels off gets 1 / (1 + 0.25 / 0.25) = 0.5, and one 1
        // pixel off gets 0.2.
        for (Match& m : matches) m.trust = 1 / (1 + disagreement(m) / scale2);
        fit = solve(counts, matches, fit, priors);
    }
    std::vector<Match> kept;
    kept.reserve(matches.size());
    for (Match& m : matches) {
        if (disagreement(m) > criteria.dropBeyond * criteria.dropBeyond) continue;
        // The survivors go into the last solve at full trust, not at what the rounds left them.
        m.trust = 1;
        kept.push_back(m);
    }
    matches = std::move(kept);
    fit = solve(counts, matches, fit, priors);
}

double misfit(const CountsTrack& counts, const std::vector<Match>& matches, const Fit& fit, const Priors& priors)
{
    TurnedCounts turned;
    turnedCounts(counts, fit.turn, turned);
    double sum = 0;
    for (std::size_t k = 0; k < fit.x.size(); ++k) sum += priors.countWeight * countsOff(counts, fit, turned, k);
    for (std::size_t stretch = 0; stretch + 1 < fit.offsetX.size(); ++stretch) {
        const double jx = fit.offsetX[stretch + 1] - fit.offsetX[stretch];
        const double jy = fit.offsetY[stretch + 1] - fit.offsetY[stretch];
        sum += priors.gapWeight * (jx * jx + jy * jy);
    }
    for (const Match& m : matches) sum += m.weight * m.trust * disagreement(counts, fit, m);
    const double offX = 1 / fit.scaleX - 1 / priors.nominalScale, offY = 1 / fit.scaleY - 1 / priors.nominalScale;
    const double apart = 1 / fit.scaleX - 1 / fit.scaleY;
    return sum + priors.scalePriorWeight * (offX * offX + offY * offY) + priors.scaleTieWeight * apart * apart +
           priors.turnPriorWeight * fit.turn * fit.turn;
}

void holdUntoldTurn(const CountsTrack& counts, const std::vector<Match>& matches, Fit& fit, const Priors& priors)
{
    if (matches.empty()) return;
    // What the counts' rounding and jitter leave over the frames the
    // matches tie, for each of their equations: the noise a turn found by
    // chance fits. Where the matches are near exact (frames read by whole
    // pixels, a few marks on blank paper), the misfit left is the counts'
    // alone, and spread over every equation of the matches it would pass
    // for far less noise than there is.
    std::vector<bool> tied(fit.x.size(), false);
    for (const Match& m : matches) tied[m.a] = tied[m.b] = true;
    TurnedCounts turned;
    turnedCounts(counts, fit.turn, turned);
    double off = 0, equations = 0;
    for (std::size_t k = 0; k < fit.x.size(); ++k) {
        if (!tied[k]) continue;
        off += priors.countWeight * countsOff(counts, fit, turned, k);
        equations += 2;
    }
    // Less the scale both ways and the turn, which they also tell.
    const double scatter = off / std::max(1.0, equations - 3);
    Fit held = fit;
    held.turn = 0;
    // Held at none, the problem is linear: one solve settles it.
    held = solve(counts, matches, held, priors.withTurnHeld());
    const double drop = misfit(counts, matches, held, priors) - misfit(counts, matches, fit, priors);
    // The turn kept where it tells itself by two standard errors of one
    // unknown or more.
    constexpr double told = 4;
    if (drop <= told * scatter) fit = std::move(held);
}

}  // namespace korvix::stitching
