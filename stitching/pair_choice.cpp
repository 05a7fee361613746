// SPDX-License-Identifier: GPL-3.0-or-later
#include "stitching/pair_choice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvix::stitching {

void PlaceGrid::build(const Fit& fit)
{
    entries_.clear();
    entries_.reserve(fit.x.size());
    for (std::size_t k = 0; k < fit.x.size(); ++k) {
        if (!std::isfinite(fit.x[k]) || !std::isfinite(fit.y[k])) continue;
        const auto cx = std::int64_t(std::floor(fit.x[k] / cell + 0.5));
        const auto cy = std::int64_t(std::floor(fit.y[k] / cell + 0.5));
        entries_.push_back({keyOf(cx, cy), std::uint32_t(k)});
    }
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& l, const Entry& r) { return l.key != r.key ? l.key < r.key : l.frame < r.frame; });
}

template <typename Visit>
void PlaceGrid::cellsAround(double x, double y, Visit visit) const
{
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const auto cx = std::int64_t(std::floor(x / cell + 0.5)), cy = std::int64_t(std::floor(y / cell + 0.5));
    for (std::int64_t j = -1; j <= 1; ++j)
        for (std::int64_t i = -1; i <= 1; ++i) {
            const std::int64_t key = keyOf(cx + i, cy + j);
            const auto first = std::lower_bound(entries_.begin(), entries_.end(), key,
                                                [](const Entry& e, std::int64_t k) { return e.key < k; });
            const auto last = std::upper_bound(first, entries_.end(), key,
                                               [](std::int64_t k, const Entry& e) { return k < e.key; });
            visit(first, last);
        }
}

template <typename Take>
void PlaceGrid::around(double x, double y, std::size_t after, std::size_t stride, Take take) const
{
    around(x, y, after, std::numeric_limits<std::size_t>::max(), stride, take);
}

template <typename Take>
void PlaceGrid::around(double x, double y, std::size_t after, std::size_t until, std::size_t stride, Take take) const
{
    cellsAround(x, y, [&](auto first, auto last) {
        auto from = std::upper_bound(first, last, after, [](std::size_t f, const Entry& e) { return f < e.frame; });
        last = std::upper_bound(from, last, until, [](std::size_t f, const Entry& e) { return f < e.frame; });
        for (auto at = from; at < last; at += std::ptrdiff_t(std::min<std::size_t>(stride, std::size_t(last - at)))) {
            take(std::size_t(at->frame));
        }
    });
}

std::size_t PlaceGrid::countAround(double x, double y, std::size_t after) const
{
    return countAround(x, y, after, std::numeric_limits<std::size_t>::max());
}

std::size_t PlaceGrid::countAround(double x, double y, std::size_t after, std::size_t until) const
{
    std::size_t count = 0;
    cellsAround(x, y, [&](auto first, auto last) {
        auto from = std::upper_bound(first, last, after, [](std::size_t f, const Entry& e) { return f < e.frame; });
        last = std::upper_bound(from, last, until, [](std::size_t f, const Entry& e) { return f < e.frame; });
        count += std::size_t(last - from);
    });
    return count;
}

template <typename Take>
void PlaceGrid::firstFrom(double x, double y, std::size_t from, std::size_t count, Take take) const
{
    cellsAround(x, y, [&](auto first, auto last) {
        auto at = std::lower_bound(first, last, from, [](const Entry& e, std::size_t f) { return e.frame < f; });
        for (std::size_t k = 0; k < count && at < last; ++k, ++at) take(std::size_t(at->frame));
    });
}

void PartnerChoice::partnersOf(std::size_t a, const CountsTrack& counts, const Fit& fit, const PlaceGrid& grid,
                               bool neighboursOnly, int within, const MatchCriteria& criteria, std::vector<Partner>& out)
{
    out.clear();
    const std::size_t n = fit.x.size();
    // The offset on the page, turned into a's pixels; kept where enough
    // could overlap somewhere it may take a match.
    const auto consider = [&](std::size_t b) {
        double dx = 0, dy = 0;
        inFramePixels(a, b, fit, counts, fit.x[b] - fit.x[a], fit.y[b] - fit.y[a], dx, dy);
        const double across = side - std::max(0.0, std::abs(dx) - within - 0.5);
        const double down = side - std::max(0.0, std::abs(dy) - within - 0.5);
        if (across > 0 && down > 0 && across * down >= criteria.leastOverlap) out.push_back({b, dx, dy});
    };
    const std::size_t lastNeighbour = std::min(n - 1, a + choice.neighbours);
    for (std::size_t b = a + 1; b <= lastNeighbour; ++b) consider(b);
    if (neighboursOnly) return;
    const std::size_t near = out.size();
    // Where very many frames lie about a's place (a hand held still), only
    // an even share of each cell's is looked at: a few times as many as
    // are taken, so that the work stays in proportion to the frames.
    // Those within nearMinutes of a are looked at so; beyond, only the first
    // few from twice, four times... as long on. (The times are searched
    // only after a: a crafted recording's need not rise, and a partner is
    // always after a.)
    const auto firstAfter = [&](std::size_t from, double minutes) {
        return std::size_t(std::upper_bound(counts.minutes.begin() + std::ptrdiff_t(from), counts.minutes.end(), minutes) -
                           counts.minutes.begin());
    };
    const std::size_t nearLast = std::max(lastNeighbour, firstAfter(a + 1, counts.minutes[a] + choice.nearMinutes) - 1);
    const std::size_t lying = grid.countAround(fit.x[a], fit.y[a], lastNeighbour, nearLast);
    const std::size_t looked = 4 * choice.perVisit * choice.mostVisits;
    const std::size_t stride = lying > looked ? (lying + looked - 1) / looked : 1;
    grid.around(fit.x[a], fit.y[a], lastNeighbour, nearLast, stride, consider);
    for (double ahead = 2 * choice.nearMinutes; nearLast + 1 < n && choice.nearMinutes > 0; ahead *= 2) {
        const std::size_t from = firstAfter(nearLast + 1, counts.minutes[a] + ahead);
        if (from >= n) break;
        grid.firstFrom(fit.x[a], fit.y[a], from, choice.perVisit, consider);
    }
    std::sort(out.begin() + std::ptrdiff_t(near), out.end(),
              [](const Partner& l, const Partner& r) { return l.b < r.b; });
    // A cell's next frame may lie past several of those times (a pause in
    // the scan, a place seldom passed over): each frame taken once.
    out.erase(std::unique(out.begin() + std::ptrdiff_t(near), out.end(),
                          [](const Partner& l, const Partner& r) { return l.b == r.b; }),
              out.end());
    // The frames of one pass over a's place (a run in time with no gap of
    // more than a few frames) overlap it alike, and their matches tell much
    // the same: of each pass, the few that overlap it most are taken; of
    // the passes, a bounded number spread evenly over the scan.
    const std::size_t others = out.size() - near;
    if (others == 0) return;
    const auto overlap = [](const Partner& p) {
        return (side - std::min(double(side), std::abs(p.dx))) * (side - std::min(double(side), std::abs(p.dy)));
    };
    std::vector<Visit>& visits = visits_;  // in out, last past the end
    visits.clear();
    for (std::size_t i = near; i < out.size(); ++i) {
        if (visits.empty() || out[i].b - out[i - 1].b > 2 * stride ||
            out[i].b - out[visits.back().first].b >= choice.longestVisit) {
            visits.push_back({i, i + 1});
        } else {
            visits.back().last = i + 1;
        }
    }
    std::vector<Partner>& kept = kept_;
    kept.assign(out.begin(), out.begin() + std::ptrdiff_t(near));
    const std::size_t count = visits.size(), taken = std::min(count, choice.mostVisits);
    for (std::size_t v = 0; v < count; ++v) {
        if (count > taken && v * taken / count == (v + 1) * taken / count) continue;
        const Visit& visit = visits[v];
        const std::size_t from = kept.size();
        kept.insert(kept.end(), out.begin() + std::ptrdiff_t(visit.first), out.begin() + std::ptrdiff_t(visit.last));
        if (kept.size() - from > choice.perVisit) {
            std::partial_sort(kept.begin() + std::ptrdiff_t(from), kept.begin() + std::ptrdiff_t(from + choice.perVisit),
                              kept.end(), [&](const Partner& l, const Partner& r) { return overlap(l) > overlap(r); });
            kept.resize(from + choice.perVisit);
            std::sort(kept.begin() + std::ptrdiff_t(from), kept.end(),
                      [](const Partner& l, const Partner& r) { return l.b < r.b; });
        }
    }
    // And at most mostOthers in all (crowdedOthers where the place is
    // crowded), spread evenly over those: a hand held still, whose every
    // pass overlaps wholly, costs no more than one that moves.
    const std::size_t most = lying > choice.crowded * looked ? choice.crowdedOthers : choice.mostOthers;
    const std::size_t chosen = kept.size() - near;
    out.resize(near);
    for (std::size_t i = 0; i < chosen; ++i) {
        if (chosen > most && i * most / chosen == (i + 1) * most / chosen) {
            continue;
        }
        out.push_back(kept[near + i]);
    }
}

}  // namespace korvix::stitching
