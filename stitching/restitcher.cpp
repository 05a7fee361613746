// SPDX-License-Identifier: GPL-3.0-or-later
#include "stitching/restitcher.h"

#include "stitching/counts_track.h"
#include "stitching/frame_matcher.h"
#include "stitching/pair_choice.h"
#include "stitching/painters.h"
#include "stitching/placement_problem.h"
#include "stitching/robust_fit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace korvix::stitching {

namespace {

// The most frames one re-stitch places: 30 minutes of scan mode.
constexpr std::size_t mostFrames = 36'000;

}  // namespace

Placement place(const std::vector<RecordedFrame>& recording, const std::function<bool(double)>& progress)
{
    Placement placement;
    CountsTrack counts;
    for (std::size_t f = 0; f < recording.size(); ++f) counts.append(recording[f], f);
    const std::size_t n = counts.size();
    if (n > mostFrames) {
        throw MosaicRefused("it has " + std::to_string(n) + " frames to place, more than the " +
                            std::to_string(mostFrames) + " (30 minutes of scan mode) one re-stitch takes");
    }
    placement.frames = counts.frames;
    placement.scanned = counts.scanned;
    placement.x.assign(n, 0.0);
    placement.y.assign(n, 0.0);
    if (n < 2) return placement;

    std::vector<Levels> levels(n);
    std::vector<Smoothed> smooth(n);
    for (std::size_t k = 0; k < n; ++k) {
        levels[k] = levelsOf(recording[placement.frames[k]]);
        smooth[k] = smoothed(levels[k]);
        const auto [low, high] = std::minmax_element(levels[k].begin(), levels[k].end());
        if (*high - *low <= 2) ++placement.flat;
    }

    const MatchCriteria criteria;
    const Priors priors;
    const PairChoice choice;
    const RobustCriteria robust;
    // First the counts alone; then three passes, each matching the pairs the
    // placement so far says overlap and solving again.
    std::vector<Match> matches;
    Fit fit = fromCounts(counts, priors);
    PlaceGrid grid;
    // What each pair's search found, and where it looked: a pair whose
    // predicted offset has hardly moved since is not searched again.
    struct Attempt {
        std::uint32_t a, b;
        float dx, dy;          // where it looked
        float matchX, matchY;  // what it found
        std::uint8_t within;
        bool matched;
    };
    std::vector<Attempt> attempts, lastAttempts;
    std::vector<Partner> partners;
    for (int pass = 0; pass < 3; ++pass) {
        // First near neighbours in time, taken as far from where the counts
        // put them as the counts can be off over a few frames; then the
        // pairs the grid of predicted places finds, taken only near where
        // the last solve put them.
        matches.clear();
        lastAttempts.swap(attempts);
        attempts.clear();
        const bool neighboursOnly = pass == 0;
        const int within = neighboursOnly ? widestSearch : 2;
        if (!neighboursOnly) grid.build(fit);
        std::size_t last = 0;
        for (std::size_t a = 0; a < n; ++a) {
            if (progress && a % 64 == 0 && !progress((pass + double(a) / double(n)) / 3.0)) return {};
            partnersOf(a, counts, fit, grid, neighboursOnly, within, criteria, choice, partners);
            for (const Partner& partner : partners) {
                const std::size_t b = partner.b;
                const double dx = partner.dx, dy = partner.dy;
                while (last < lastAttempts.size() &&
                       (lastAttempts[last].a < a || (lastAttempts[last].a == a && lastAttempts[last].b < b))) {
                    ++last;
                }
                const Attempt* before = last < lastAttempts.size() ? &lastAttempts[last] : nullptr;
                const bool again = before != nullptr && before->a == a && before->b == b && before->within == within &&
                                   std::abs(before->dx - dx) < 0.25 && std::abs(before->dy - dy) < 0.25;
                Attempt attempt{};
                Match m{a, b, 0, 0, criteria.weight};
                if (again) {
                    attempt = *before;
                    m.dx = attempt.matchX, m.dy = attempt.matchY;
                } else {
                    attempt = Attempt{std::uint32_t(a), std::uint32_t(b), float(dx), float(dy),
                                      0, 0, std::uint8_t(within), false};
                    attempt.matched = matchFrames(levels[a], levels[b], smooth[a], smooth[b], dx, dy, within, criteria, m);
                    attempt.matchX = float(m.dx), attempt.matchY = float(m.dy);
                }
                if (attempt.matched) matches.push_back(m);
                attempts.push_back(attempt);
            }
        }
        placement.compared = std::max(placement.compared, attempts.size());
        robustSolve(counts, matches, fit, priors, robust);
    }
    placement.x = std::move(fit.x);
    placement.y = std::move(fit.y);
    placement.scaleX = fit.scaleX;
    placement.scaleY = fit.scaleY;
    placement.turnDegreesPerMinute = fit.turn * 180 / std::numbers::pi;
    placement.angle.resize(n);
    for (std::size_t k = 0; k < n; ++k) placement.angle[k] = fit.turn * counts.minutes[k];
    placement.matches = matches.size();
    placement.countsOnly = matches.empty();
    if (progress) progress(1.0);
    return placement;
}

std::string shortfall(const Placement& placement)
{
    const std::size_t n = placement.frames.size();
    if (placement.scanned == 0) return "no frame was read in scan mode";
    if (n == 0) {
        return placement.scanned == 1 ? "the one frame read in scan mode was silent (no sensor answered)"
                                      : "every one of the " + std::to_string(placement.scanned) +
                                            " frames read in scan mode was silent (no sensor answered)";
    }
    if (!placement.countsOnly) return {};
    const std::string alone = ": they are placed by the counts alone";
    if (placement.compared == 0) {
        return "no two of the " + std::to_string(n) + " frames overlap where the counts put them, so none could be matched" + alone;
    }
    if (placement.flat == n) {
        return "every frame shows one even grey (a page with no texture), so no two could be matched" + alone;
    }
    return "none of the " + std::to_string(placement.compared) +
           " pairs of frames that overlap could be matched (a page with too little texture, or one that repeats "
           "itself)" + alone;
}

CellPixel cellPixel(const Placement& placement, std::size_t k, int column, int row)
{
    const double angle = k < placement.angle.size() ? placement.angle[k] : 0.0;
    const double centre = side / 2.0;
    const double u = column + 0.5 - centre, v = row + 0.5 - centre;
    const double c = std::cos(angle), s = std::sin(angle);
    return {long(std::floor(placement.x[k] + centre + c * u - s * v)),
            long(std::floor(placement.y[k] + centre + s * u + c * v))};
}

files::LevelImage mosaicOf(const std::vector<RecordedFrame>& recording, const Placement& placement, long* left,
                           long* top)
{
    if (placement.frames.empty()) return {};
    const MosaicBounds bounds = boundsOf(placement);
    if (left != nullptr) *left = bounds.left;
    if (top != nullptr) *top = bounds.top;
    return averageMosaic(recording, placement, bounds);
}

}  // namespace korvix::stitching
