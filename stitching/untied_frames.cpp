// SPDX-License-Identifier: GPL-3.0-or-later
#include "stitching/untied_frames.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvix::stitching {

namespace {

// Least squares of a cubic in t (within ±1, so the normal equations are
// well scaled): its four coefficients from the weighted points.
bool cubicThrough(const std::vector<double>& t, const std::vector<double>& v, const std::vector<double>& w,
                  std::array<double, 4>& c)
{
    // Normal equations with the right-hand side as a fifth column, so row swaps and elimination
    // carry it along.
    std::array<std::array<double, 5>, 4> m{};
    for (std::size_t i = 0; i < t.size(); ++i) {
        const std::array<double, 4> p = {1, t[i], t[i] * t[i], t[i] * t[i] * t[i]};
        for (std::size_t r = 0; r < 4; ++r) {
            for (std::size_t k = 0; k < 4; ++k) m[r][k] += w[i] * p[r] * p[k];
            m[r][4] += w[i] * p[r] * v[i];
        }
    }
    // Gauss-Jordan elimination: each column is cleared above and below its pivot, which leaves a
    // diagonal to divide by at the end. The largest remaining entry is taken as pivot to keep the
    // rounding error small.
    for (std::size_t i = 0; i < 4; ++i) {
        std::size_t pivot = i;
        for (std::size_t r = i + 1; r < 4; ++r)
            if (std::abs(m[r][i]) > std::abs(m[pivot][i])) pivot = r;
        std::swap(m[i], m[pivot]);
        // Written as a negated test so that a NaN pivot is refused too; `c` is still untouched
        // then.
        if (!(std::abs(m[i][i]) > 1e-12)) return false;
        for (std::size_t r = 0; r < 4; ++r) {
            if (r == i) continue;
            const double f = m[r][i] / m[i][i];
            for (std::size_t k = i; k < 5; ++k) m[r][k] -= f * m[i][k];
        }
    }
    for (std::size_t i = 0; i < 4; ++i) c[i] = m[i][4] / m[i][i];
    return true;
}

}  // namespace

// Appends signed misses without clearing `out`, so a caller can pool many matches, both axes in
// one list.
void countsMisses(const CountsTrack& counts, const Fit& fit, const Match& m, std::vector<double>& out)
{
    // Across a silence what the counts said is lost.
    if (counts.stretch[m.a] != counts.stretch[m.b]) return;
    double cx = 0, cy = 0;
    countsBetween(counts, fit.turn, m.a, m.b, cx, cy);
    cx *= fit.scaleX, cy *= fit.scaleY;
    double x = 0, y = 0;
    onPage(m, fit, counts, x, y);
    if (m.oneAxis) {
        double nx = 0, ny = 0;
        axisOnPage(m, fit, counts, nx, ny);
        out.push_back(nx * (x - cx) + ny * (y - cy));
        return;
    }
    out.push_back(x - cx);
    out.push_back(y - cy);
}

// Works in place: `misses` comes back as sizes, in another order. A median size of 0.19 pixels
// gives 0.19 / 0.6745 / 1.414, about 0.2 pixels a frame.
double countsErrorFrom(std::vector<double>& misses)
{
    if (misses.size() < 20) return 0;
    for (double& miss : misses) miss = std::abs(miss);
    const auto middle = misses.begin() + std::ptrdiff_t(misses.size() / 2);
    std::nth_element(misses.begin(), middle, misses.end());
    // The median of a normal spread's size is 0.6745 of its deviation; a
    // consecutive pair's counts differ by two frames' errors.
    return *middle / 0.6745 / std::sqrt(2.0);
}

void RunSmoother::smooth(const CountsTrack& counts, const std::vector<Match>& matches, std::size_t firstMatch,
                         std::size_t from, double countsError, Fit& fit)
{
    const std::size_t n = fit.x.size(), anchors = settings.anchors;
    // An error of 0, meaning too few misses to measure it, ends here with `fit` unchanged.
    if (!(countsError > 0) || n < from + 2 * anchors + 1) return;
    const std::size_t base = from >= anchors ? from - anchors : 0;
    tied_.assign(n - base, 0);
    for (std::size_t j = firstMatch; j < matches.size(); ++j) {
        const Match& m = matches[j];
        // A match of both axes sets 3, one along x sets 1, one along y sets 2.
        const auto bits = std::uint8_t(!m.oneAxis ? 3 : m.axisX != 0 ? 1 : 2);
        if (m.a >= base) tied_[m.a - base] |= bits;
        if (m.b >= base) tied_[m.b - base] |= bits;
    }
    // Each axis is handled alone, since a frame may be placed across and still be untied down.
    for (int axis = 0; axis < 2; ++axis) {
        const auto bit = std::uint8_t(1 << axis);
        const auto told = [&](std::size_t k) { return (tied_[k - base] & bit) != 0; };
        std::vector<double>& place = axis == 0 ? fit.x : fit.y;
        // Starting no earlier than `anchors` keeps `k - anchors` from wrapping below zero.
        for (std::size_t k = std::max(from, anchors); k < n;) {
            if (told(k)) {
                ++k;
                continue;
            }
            std::size_t end = k;
            while (end < n && !told(end)) ++end;
            // With 4 anchors, a run of frames 10 to 12 has first = 6 and last = 16.
            const std::size_t run = end - k, first = k - anchors, last = end + anchors - 1;
            // Placed frames either side, all of one stretch, read at an even pace.
            bool ok = run <= settings.longestRun && last < n && counts.stretch[first] == counts.stretch[last];
            const double usual = counts.minutes[first + 1] - counts.minutes[first];
            for (std::size_t i = first; ok && i <= last; ++i) {
                // An untied frame among the anchors, as when another run lies too close, leaves
                // this run alone. Anchors are thus never frames that an earlier run moved.
                if ((i < k || i >= end) && !told(i)) ok = false;
                // The first frame has no step inside the window, so it takes the usual one.
                const double step = i > first ? counts.minutes[i] - counts.minutes[i - 1] : usual;
                if (!(step > 0) || std::abs(step - usual) > 0.25 * usual) ok = false;
            }
            std::array<double, 4> c{};
            if (ok) {
                const double middle = 0.5 * (counts.minutes[first] + counts.minutes[last]);
                // Above zero, as every step was checked to be; times then run from -1 to 1.
                const double half = 0.5 * (counts.minutes[last] - counts.minutes[first]);
                t_.clear(), v_.clear(), w_.clear();
                for (std::size_t i = first; i <= last; ++i) {
                    t_.push_back((counts.minutes[i] - middle) / half);
                    v_.push_back(place[i]);
                    // At 0.15 pixels for a placed frame and 0.3 for a count, the placed frame
                    // weighs four times as much.
                    const double error = i < k || i >= end ? settings.placedError : countsError;
                    w_.push_back(1 / (error * error));
                }
                ok = cubicThrough(t_, v_, w_, c);
            }
            if (ok) {
                const auto path = [&](std::size_t i) {
                    const double s = t_[i - first];
                    return c[0] + s * (c[1] + s * (c[2] + s * c[3]));
                };
                double miss = 0, stray = 0;
                for (std::size_t i = first; i <= last; ++i) {
                    const double d = path(i) - place[i];
                    (i < k || i >= end ? miss : stray) += d * d;
                }
                // Both limits must hold. With a counts' error of 0.2 pixels and worstStray at 2,
                // the path may stray 0.4 pixels rms from the run.
                if (std::sqrt(miss / double(2 * anchors)) <= settings.worstFit &&
                    std::sqrt(stray / double(run)) <= settings.worstStray * countsError) {
                    // Only the run moves; the anchors stay where the solve put them.
                    for (std::size_t i = k; i < end; ++i) place[i] = path(i);
                }
            }
            k = end;
        }
    }
}

void smoothUntiedRuns(const CountsTrack& counts, const std::vector<Match>& matches, Fit& fit,
                      const SmoothRuns& settings)
{
    // Only consecutive pairs are pooled, because countsErrorFrom takes each miss to hold two
    // single frames' errors.
    std::vector<double> misses;
    for (const Match& m : matches)
        if (m.b == m.a + 1) countsMisses(counts, fit, m, misses);
    RunSmoother smoother(settings);
    smoother.smooth(counts, matches, 0, 0, countsErrorFrom(misses), fit);
}

}  // namespace korvix::stitching
