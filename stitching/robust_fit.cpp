// SPDX-License-Identifier: GPL-3.0-or-later
#include "stitching/robust_fit.h"

#include <utility>

namespace korvix::stitching {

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
        for (Match& m : matches) m.trust = 1 / (1 + disagreement(m) / scale2);
        fit = solve(counts, matches, fit, priors);
    }
    std::vector<Match> kept;
    kept.reserve(matches.size());
    for (Match& m : matches) {
        if (disagreement(m) > criteria.dropBeyond * criteria.dropBeyond) continue;
        m.trust = 1;
        kept.push_back(m);
    }
    matches = std::move(kept);
    fit = solve(counts, matches, fit, priors);
}

}  // namespace korvix::stitching
