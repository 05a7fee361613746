// SPDX-License-Identifier: GPL-3.0-or-later
#include "stitching/restitcher.h"

#include "stitching/counts_track.h"
#include "stitching/frame_matcher.h"
#include "stitching/page_registration.h"
#include "stitching/pair_choice.h"
#include "stitching/painters.h"
#include "stitching/placement_problem.h"
#include "stitching/robust_fit.h"
#include "stitching/untied_frames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace korvix::stitching {

namespace {

// The most frames one re-stitch places: two hours of scan mode. Each frame
// is matched with a bounded number of others, chosen from where the frames
// lie, so the time and memory grow in proportion to the frames: about 30 s
// and under a gigabyte for this many. A longer recording is not a scan of a
// page.
constexpr std::size_t mostFrames = 144'000;

// The share of a re-stitch's progress the matches' passes take; the rounds
// against the page take the rest.
constexpr double matchedShare = 0.9;

}  // namespace

Placement place(const std::vector<RecordedFrame>& recording, const std::function<bool(double)>& progress,
                const PlaceSettings& settings)
{
    Placement placement;
    CountsTrack counts;
    for (std::size_t f = 0; f < recording.size(); ++f) counts.append(recording[f], f);
    const std::size_t n = counts.size();
    if (n > mostFrames) {
        throw MosaicRefused("it has " + std::to_string(n) + " frames to place, more than the " +
                            std::to_string(mostFrames) + " (two hours of scan mode) one re-stitch takes");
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

    // Its repeat search reaches further on a page seen to repeat itself.
    MatchCriteria criteria;
    const Priors priors;
    const Priors heldTurn = priors.withTurnHeld();
    PartnerChoice choice;
    const RobustCriteria robust;
    // First the counts alone; then three passes, each matching the pairs the
    // placement so far says overlap and solving again.
    std::vector<Match> matches;
    Fit fit = fromCounts(counts, priors);
    PlaceGrid grid;
    // What each pair's search found, and where it looked: a pair predicted
    // at the same whole-pixel offset as before finds what it found then.
    struct Attempt {
        std::uint32_t a, b;
        std::int16_t lookedX, lookedY;  // the predicted offset, rounded
        std::int8_t wholeX, wholeY;     // the best whole-pixel place from it
        bool found;
        std::int8_t axis;       // found: -1 both ways, 0 across only, 1 down only
        MatchRefusal refusal;   // not found: why
        // Found both ways: the weight's share each way, in 65535ths (where
        // the padding before the doubles has room for them).
        std::uint16_t shareX, shareY;
        double matchX, matchY;  // what it found
    };
    std::vector<Attempt> attempts, lastAttempts;
    std::vector<Partner> partners;
    bool repeating = false;
    for (int pass = 0; pass < 3; ++pass) {
        // First near neighbours in time, taken as far from where the counts
        // put them as the counts can be off over a few frames; then the
        // pairs the grid of predicted places finds, taken only near where
        // the last solve put them.
        matches.clear();
        lastAttempts.swap(attempts);
        attempts.clear();
        const bool neighboursOnly = pass == 0;
        // On a page that repeats itself (pairs refused for it half as many
        // as matched, or more), a match that slipped through may be a period off: only
        // those a pixel from where the last solve put them are taken.
        const int within = neighboursOnly ? widestSearch : repeating ? 1 : 2;
        criteria.repeatReachBoth = repeating ? criteria.repeatReach : widestSearch;
        if (!neighboursOnly) grid.build(fit);
        std::size_t last = 0;
        for (std::size_t a = 0; a < n; ++a) {
            if (progress && a % 64 == 0 && !progress(matchedShare * (pass + double(a) / double(n)) / 3.0)) return {};
            choice.partnersOf(a, counts, fit, grid, neighboursOnly, within, criteria, partners);
            for (const Partner& partner : partners) {
                const std::size_t b = partner.b;
                const double dx = partner.dx, dy = partner.dy;
                while (last < lastAttempts.size() &&
                       (lastAttempts[last].a < a || (lastAttempts[last].a == a && lastAttempts[last].b < b))) {
                    ++last;
                }
                const auto lookedX = std::int16_t(std::lround(dx)), lookedY = std::int16_t(std::lround(dy));
                const Attempt* before = last < lastAttempts.size() ? &lastAttempts[last] : nullptr;
                // A place found from a prediction a pixel off is found again
                // from this one: the search reaches four pixels either way,
                // and what judges the place looks around it, not around the
                // prediction. A refusal is kept only from the same prediction
                // (the search's edge has moved).
                const bool same = before != nullptr && before->a == a && before->b == b;
                const bool again =
                    same && ((before->lookedX == lookedX && before->lookedY == lookedY) ||
                             (before->found && std::abs(before->lookedX - lookedX) <= 1 &&
                              std::abs(before->lookedY - lookedY) <= 1));
                Attempt attempt{};
                if (again) {
                    attempt = *before;
                    // Its place, from this prediction.
                    attempt.wholeX = std::int8_t(attempt.wholeX + attempt.lookedX - lookedX);
                    attempt.wholeY = std::int8_t(attempt.wholeY + attempt.lookedY - lookedY);
                    attempt.lookedX = lookedX, attempt.lookedY = lookedY;
                } else {
                    // Searched as wide as it goes; `within` is applied below.
                    Match found{a, b, 0, 0, criteria.weight};
                    attempt = Attempt{std::uint32_t(a), std::uint32_t(b), lookedX, lookedY, 0, 0, false, -1,
                                      MatchRefusal::None, 65535, 65535, 0, 0};
                    attempt.found = matchFrames(levels[a], levels[b], smooth[a], smooth[b], dx, dy, widestSearch,
                                                criteria, found);
                    attempt.wholeX = std::int8_t(found.wholeX), attempt.wholeY = std::int8_t(found.wholeY);
                    attempt.matchX = found.dx, attempt.matchY = found.dy;
                    attempt.refusal = found.refusal;
                    if (found.oneAxis) attempt.axis = found.axisX != 0 ? 0 : 1;
                    attempt.shareX = std::uint16_t(std::lround(found.shareX * 65535.0));
                    attempt.shareY = std::uint16_t(std::lround(found.shareY * 65535.0));
                }
                if (attempt.found && std::abs(attempt.wholeX) <= within && std::abs(attempt.wholeY) <= within) {
                    Match m{a, b, attempt.matchX, attempt.matchY, criteria.weight};
                    m.wholeX = attempt.wholeX, m.wholeY = attempt.wholeY;
                    if (attempt.axis >= 0) m.oneAxis = true, m.axisX = attempt.axis == 0 ? 1 : 0, m.axisY = attempt.axis;
                    m.shareX = float(attempt.shareX) / 65535.0f, m.shareY = float(attempt.shareY) / 65535.0f;
                    // From the last solve's places, not the counts': only
                    // they are near enough for the search's sight to matter.
                    if (neighboursOnly || !inwardOfABlindPrediction(m, dx, dy, within, criteria)) matches.push_back(m);
                }
                attempts.push_back(attempt);
            }
        }
        placement.compared = std::max(placement.compared, attempts.size());
        placement.repeats = placement.faint = 0;
        for (const Attempt& attempt : attempts) {
            if (attempt.found) continue;
            if (attempt.refusal == MatchRefusal::Repeats) ++placement.repeats;
            if (attempt.refusal == MatchRefusal::Faint) ++placement.faint;
        }
        repeating = 2 * placement.repeats > matches.size();
        if (neighboursOnly && repeating) {
            // There a period away is as good as the true place, and the
            // first pass searched as far as the counts can be off: only
            // what lies within two pixels of where they put it is kept, as
            // the live stitcher keeps it.
            std::erase_if(matches, farForARepeatingPage);
        }
        // Frames next in time have barely turned against each other and
        // tell nothing of the turn: it is held where it stood (none) until
        // the passes over earlier places can tell it. Left free, a page
        // that misleads the first pass could send it tens of degrees a
        // minute off, and the turned matches would follow it there.
        robustSolve(counts, matches, fit, neighboursOnly ? heldTurn : priors, robust);
        // And at the last, the turn held at none again unless the matches
        // tell it (once: the solve it takes costs a few per cent).
        if (pass == 2) holdUntoldTurn(counts, matches, fit, priors);
    }
    // What no match ties, the counts alone placed: where it is a short run
    // between frames the pictures place, the smooth path through them is truer.
    smoothUntiedRuns(counts, matches, fit);
    placement.x = std::move(fit.x);
    placement.y = std::move(fit.y);
    placement.scaleX = fit.scaleX;
    placement.scaleY = fit.scaleY;
    placement.turnDegreesPerMinute = fit.turn * 180 / std::numbers::pi;
    placement.angle.resize(n);
    for (std::size_t k = 0; k < n; ++k) placement.angle[k] = fit.turn * counts.minutes[k];
    placement.matches = matches.size();
    placement.oneAxis = std::size_t(std::count_if(matches.begin(), matches.end(), [](const Match& m) { return m.oneAxis; }));
    placement.countsOnly = matches.empty();
    // Then each frame against the page reconstructed from them all, the
    // page reconstructed afresh for each round at the places the last found.
    // The matching is done: its smoothed frames make room for the page.
    std::vector<Smoothed>().swap(smooth);
    const int rounds = settings.pageRounds;
    const auto goOn = [&](int round) {
        return !progress || progress(matchedShare + (1 - matchedShare) * round / rounds);
    };
    if (!placement.countsOnly && !shiftOntoPage(recording, levels, placement, rounds, {}, goOn)) return {};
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
    const std::string pairs = "none of the " + std::to_string(placement.compared) + " pairs of frames that overlap could be matched";
    if (placement.repeats > 0 && placement.repeats >= placement.faint) {
        return pairs + ": the page repeats itself (" + std::to_string(placement.repeats) +
               " of them matched as well a pattern's period away)" + alone;
    }
    if (placement.faint > 0) {
        return pairs + ": too little texture (" + std::to_string(placement.faint) +
               " of them showed nothing to tell places apart by)" + alone;
    }
    return pairs + alone;
}

std::string caution(const Placement& placement)
{
    if (placement.countsOnly || placement.frames.empty()) return {};
    const std::size_t decided = placement.matches + placement.repeats + placement.faint;
    // Worth telling where it held back a third of the pairs or more.
    if (placement.repeats > 0 && 2 * placement.repeats >= placement.matches) {
        return "the page repeats itself: " + std::to_string(placement.repeats) + " pairs of frames matched as well a "
               "pattern's period away and were not used, so the frames lean more on the counts there";
    }
    if (placement.faint > 0 && 2 * placement.faint >= decided) {
        return "too little texture: " + std::to_string(placement.faint) + " pairs of frames showed nothing to tell "
               "places apart by, so the frames lean more on the counts there";
    }
    return {};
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
    // The reconstruction, truer than the average wherever the frames are
    // read between the page's pixels, as a sensor's are; the average where
    // that explains the frames better.
    Reconstruction settings;
    settings.orAverage = true;
    return reconstructedMosaic(recording, placement, bounds, settings);
}

}  // namespace korvix::stitching
