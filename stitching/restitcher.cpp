// SPDX-License-Identifier: GPL-3.0-or-later
#include "stitching/restitcher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace korvix::stitching {

namespace {

constexpr int side = 18;
constexpr double nominalScale = 1.1;
// Pixels two frames must share for a match to mean anything.
constexpr int leastOverlap = 120;
// How sure each kind of equation is, as 1 / its error squared: the counts
// summed to a frame are good to about a count, a match to about a quarter
// of a pixel.
constexpr double countWeight = 1.0;
constexpr double matchWeight = 16.0;
// A match that the solve puts this far off is trusted half as much.
constexpr double trustScale = 0.5;
// Across frames left out as silent, what the counts said then is lost: the
// counts may jump there.
constexpr double gapWeight = 1e-4;
// What a sensor of this kind is like, for where a scan is too short to
// tell: its scale within about 3 % of the nominal one (in counts a pixel),
// and a hand that turns it by 10 degrees a minute at most.
constexpr double scalePriorWeight = 1 / (0.03 / nominalScale * 0.03 / nominalScale);
constexpr double turnPriorWeight = 1 / (0.17 * 0.17);

// The most frames after a frame, besides its neighbours in time, that it is
// matched with: a scan of a page has up to about 50 overlapping any frame.
constexpr std::size_t mostPartners = 96;
// The most frames one re-stitch places: 30 minutes of scan mode. With at
// most mostPartners matches a frame, even that many frames of a hand held
// still take about a gigabyte and a minute, no more.
constexpr std::size_t mostFrames = 36'000;

// The widest search for a match: this many pixels either way.
constexpr int widestSearch = 4;
constexpr int searchWidth = 2 * widestSearch + 1;

using Levels = std::array<std::uint8_t, side * side>;

Levels levelsOf(const RecordedFrame& frame)
{
    Levels levels{};
    for (std::size_t k = 0; k < levels.size(); ++k) levels[k] = frame.bytes[k] & 0x3F;
    return levels;
}

// The mean squared difference where frame b, its top-left corner at (u, v)
// from frame a's, overlaps a; infinite where too little overlaps.
// Past `enough`, it stops adding up and says only that.
double meanSquaredDifference(const Levels& a, const Levels& b, int u, int v,
                             double enough = std::numeric_limits<double>::infinity())
{
    const int c0 = std::max(0, u), c1 = std::min(side, side + u);
    const int r0 = std::max(0, v), r1 = std::min(side, side + v);
    const int n = (c1 - c0) * (r1 - r0);
    if (c1 <= c0 || r1 <= r0 || n < leastOverlap) return std::numeric_limits<double>::infinity();
    const double limit = enough * n;
    int sum = 0;  // 324 differences of at most 63 squared: well within an int
    for (int r = r0; r < r1; ++r) {
        const std::uint8_t* rowA = &a[std::size_t(r * side)];
        const std::uint8_t* rowB = &b[std::size_t((r - v) * side)];
        for (int c = c0; c < c1; ++c) {
            const int d = int(rowA[c]) - int(rowB[c - u]);
            sum += d * d;
        }
        if (sum > limit) return enough;
    }
    return double(sum) / n;
}

// The same with b's corner at a place between pixels, b read bilinearly.
double meanSquaredDifferenceBetween(const Levels& a, const Levels& b, double u, double v)
{
    const int iu = int(std::floor(u)), iv = int(std::floor(v));
    const double fu = u - iu, fv = v - iv;
    // a's pixel (c, r) is b's (c - u, r - v): between b's columns c - iu - 1
    // and c - iu, rows r - iv - 1 and r - iv.
    const int c0 = std::max(0, iu + 1), c1 = std::min(side, side + iu);
    const int r0 = std::max(0, iv + 1), r1 = std::min(side, side + iv);
    const int n = (c1 - c0) * (r1 - r0);
    if (c1 <= c0 || r1 <= r0 || n < leastOverlap) return std::numeric_limits<double>::infinity();
    const double w00 = fu * fv, w10 = (1 - fu) * fv, w01 = fu * (1 - fv), w11 = (1 - fu) * (1 - fv);
    double sum = 0;
    for (int r = r0; r < r1; ++r) {
        const std::uint8_t* rowA = &a[std::size_t(r * side)];
        const std::uint8_t* up = &b[std::size_t((r - iv - 1) * side)];
        const std::uint8_t* down = &b[std::size_t((r - iv) * side)];
        for (int c = c0; c < c1; ++c) {
            const int x = c - iu - 1;
            const double value = w00 * up[x] + w10 * up[x + 1] + w01 * down[x] + w11 * down[x + 1];
            const double d = rowA[c] - value;
            sum += d * d;
        }
    }
    return sum / n;
}

// Single precision is plenty here, and keeps a minute's frames smoothed to 1.5 MB.
using Smoothed = std::array<float, side * side>;

// A frame smoothed a little, so the sub-pixel steps see the page's shapes
// rather than its finest grain, which no straight line follows over a pixel.
Smoothed smoothed(const Levels& in)
{
    Smoothed out{};
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            double sum = 0, weight = 0;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int rr = r + dr, cc = c + dc;
                    if (rr < 0 || cc < 0 || rr >= side || cc >= side) continue;
                    const double w = (dr == 0 ? 2 : 1) * (dc == 0 ? 2 : 1);
                    sum += w * in[std::size_t(rr * side + cc)];
                    weight += w;
                }
            out[std::size_t(r * side + c)] = static_cast<float>(sum / weight);
        }
    return out;
}

struct Match {
    std::size_t a, b;  // placed frames, b after a
    double dx, dy;     // b's corner from a's
    double weight;
    double trust = 1;  // down to 0 as the solve disagrees with it
};

// Matches b against a around the predicted offset, taking a place at most
// `within` pixels from it. Refused when the best place is at the search's
// edge, is not clearly better than places two pixels or more away, or the
// pictures are flat. The search always looks the widest way, so that a
// page that repeats itself (a pattern, a line) shows as such.
bool matchPair(const Levels& a, const Levels& b, const Smoothed& sa, const Smoothed& sb, double predictedX,
               double predictedY, int within, Match& match)
{
    constexpr int radius = widestSearch;
    const int px = int(std::lround(predictedX)), py = int(std::lround(predictedY));
    const int width = 2 * radius + 1;
    std::array<double, std::size_t(searchWidth * searchWidth)> cost{};
    double best = std::numeric_limits<double>::infinity();
    int bu = 0, bv = 0;
    for (int j = 0; j < width; ++j) {
        for (int i = 0; i < width; ++i) {
            const double m = meanSquaredDifference(a, b, px - radius + i, py - radius + j);
            cost[std::size_t(j * width + i)] = m;
            if (m < best) best = m, bu = i, bv = j;
        }
    }
    if (!std::isfinite(best) || bu == 0 || bv == 0 || bu == width - 1 || bv == width - 1) return false;
    if (std::abs(bu - radius) > within || std::abs(bv - radius) > within) return false;
    const auto at = [&](int i, int j) { return cost[std::size_t(j * width + i)]; };
    // Nor where the frames would share too little a pixel further on: the
    // true place may then be one where they share too little to tell, and
    // this merely the nearest place where enough is shared.
    for (int j = bv - 1; j <= bv + 1; ++j)
        for (int i = bu - 1; i <= bu + 1; ++i)
            if (!std::isfinite(at(i, j))) return false;
    // The true place lies between pixels, and a whole-pixel place half a
    // pixel off it differs by the page's finest grain: judge the match by
    // the best of the half-pixel places around, too.
    double bestBetween = best;
    for (const double du : {-0.5, 0.0, 0.5})
        for (const double dv : {-0.5, 0.0, 0.5})
            if (du != 0 || dv != 0)
                bestBetween = std::min(bestBetween, meanSquaredDifferenceBetween(a, b, px - radius + bu + du,
                                                                                 py - radius + bv + dv));
    // Clearly better than anywhere not next to it, as far around the best
    // as the widest search reaches (beyond what was searched, where the
    // prediction was off, a repeat of the page may be waiting).
    const double clearly = 1.3 * bestBetween + 1;
    for (int j = bv - widestSearch; j <= bv + widestSearch; ++j) {
        for (int i = bu - widestSearch; i <= bu + widestSearch; ++i) {
            if (std::abs(i - bu) <= 1 && std::abs(j - bv) <= 1) continue;
            const bool searched = i >= 0 && j >= 0 && i < width && j < width;
            const double there = searched ? at(i, j)
                                          : meanSquaredDifference(a, b, px - radius + i, py - radius + j, clearly);
            if (!(there >= clearly)) return false;
        }
    }
    // And far better than the search's typical place: a pair that does not
    // truly overlap there has a best that is merely the least bad.
    std::array<double, std::size_t(searchWidth * searchWidth)> finite{};
    std::size_t finiteCount = 0;
    for (std::size_t i = 0; i < std::size_t(width * width); ++i)
        if (std::isfinite(cost[i])) finite[finiteCount++] = cost[i];
    const auto middle = finite.begin() + std::ptrdiff_t(finiteCount / 2);
    std::nth_element(finite.begin(), middle, finite.begin() + std::ptrdiff_t(finiteCount));
    if (!(bestBetween < 0.4 * *middle)) return false;
    if (!(at(bu - 1, bv) + at(bu + 1, bv) > 2 * best + 1) || !(at(bu, bv - 1) + at(bu, bv + 1) > 2 * best + 1)) {
        return false;  // flat: nothing to tell places apart by
    }
    // Sub-pixel: from the best whole-pixel place, Gauss-Newton steps on the
    // squared difference with b sampled bilinearly between its pixels.
    const double u0 = px - radius + bu, v0 = py - radius + bv;
    double fx = 0, fy = 0;
    // b is sampled bilinearly between its pixels; the slope is taken from a,
    // where it is the same once the two line up, by central differences:
    // b's own slope would share b's noise with the difference, and pull
    // every match the same way.
    const auto A = [&](int c, int r) { return sa[std::size_t(r * side + c)]; };
    const auto B = [&](int c, int r) { return sb[std::size_t(r * side + c)]; };
    for (int step = 0; step < 6; ++step) {
        double hxx = 0, hxy = 0, hyy = 0, ex = 0, ey = 0;
        int used = 0;
        // a's pixel (c, r) is b's (c - u, r - v): b's (c + ix + ax, r + iy + ay),
        // the same share between b's pixels everywhere. Neither frame's edge
        // is used: its smoothing is lopsided there.
        const double sx = -u0 - fx, sy = -v0 - fy;
        const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
        const double ax = sx - ix, ay = sy - iy;
        const double w00 = (1 - ax) * (1 - ay), w10 = ax * (1 - ay), w01 = (1 - ax) * ay, w11 = ax * ay;
        const int c0 = std::max(1, 1 - ix), c1 = std::min(side - 2, side - 3 - ix);
        const int r0 = std::max(1, 1 - iy), r1 = std::min(side - 2, side - 3 - iy);
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                const int x0 = c + ix, y0 = r + iy;
                const double value =
                    w00 * B(x0, y0) + w10 * B(x0 + 1, y0) + w01 * B(x0, y0 + 1) + w11 * B(x0 + 1, y0 + 1);
                // e = a - b(c - u, r - v): de/dfx = b's slope across, near a's.
                const double gx = 0.5 * (A(c + 1, r) - A(c - 1, r)), gy = 0.5 * (A(c, r + 1) - A(c, r - 1));
                const double e = A(c, r) - value;
                hxx += gx * gx, hxy += gx * gy, hyy += gy * gy;
                ex += e * gx, ey += e * gy;
                ++used;
            }
        }
        const double det = hxx * hyy - hxy * hxy;
        if (used < leastOverlap / 2 || !(det > 1e-9)) return false;
        // The step that minimises the sum of (e + gx dfx + gy dfy)^2.
        const double dfx = -(hyy * ex - hxy * ey) / det, dfy = -(hxx * ey - hxy * ex) / det;
        fx += dfx, fy += dfy;
        if (std::abs(fx) > 1 || std::abs(fy) > 1) return false;
        if (std::abs(dfx) + std::abs(dfy) < 1e-3) break;
    }
    match.dx = u0 + fx;
    match.dy = v0 + fy;
    match.weight = matchWeight;
    return true;
}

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
// on the page: Pb - Pa = R(w t) m. All of it goes into one least-squares
// solve, by conjugate gradients on the normal equations.
struct Counts {
    std::vector<double> sumX, sumY;        // the counts summed to each placed frame
    std::vector<double> acrossX, acrossY;  // the other axis's counts, each times the minutes since Go
    std::vector<double> minutes;           // when each placed frame was taken
    std::vector<int> stretch;              // frames between silences: the counts hold within one
};

struct Fit {
    std::vector<double> x, y;            // places, the first at 0, 0
    std::vector<double> offsetX, offsetY;  // in counts, for each stretch between silences
    double scaleX = nominalScale, scaleY = nominalScale;
    double turn = 0;  // radians a minute
};

// Where the counts alone put the frames, at the nominal scale.
Fit fromCounts(const Counts& counts)
{
    const std::size_t n = counts.sumX.size();
    Fit fit;
    fit.x.resize(n), fit.y.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        fit.x[k] = (counts.sumX[k] - counts.sumX[0]) * nominalScale;
        fit.y[k] = (counts.sumY[k] - counts.sumY[0]) * nominalScale;
    }
    const std::size_t stretches = std::size_t(counts.stretch.back()) + 1;
    fit.offsetX.assign(stretches, 0.0), fit.offsetY.assign(stretches, 0.0);
    return fit;
}

// Frame b's offset from frame a on the page, from the match's in a's pixels.
void onPage(const Match& m, double turn, double minutes, double& x, double& y)
{
    const double angle = turn * minutes;
    x = m.dx - angle * m.dy;
    y = m.dy + angle * m.dx;
}

Fit solve(const Counts& counts, const std::vector<Match>& matches, const Fit& from)
{
    const std::size_t n = counts.sumX.size();
    const std::size_t stretches = std::size_t(counts.stretch.back()) + 1;
    // Unknowns, for each axis: P[1..n-1] (P[0] is 0), d for each stretch, c;
    // then w.
    const std::size_t block = n - 1 + stretches + 1;
    const std::size_t turnAt = 2 * block;
    const std::size_t unknowns = turnAt + 1;
    const auto placeAt = [&](int axis, std::size_t k) { return std::size_t(axis) * block + k - 1; };
    const auto offsetAt = [&](int axis, std::size_t stretch) { return std::size_t(axis) * block + n - 1 + stretch; };
    const auto stretchOffsetAt = [&](int axis, std::size_t k) {
        return offsetAt(axis, std::size_t(counts.stretch[k]));
    };
    const auto perPixelAt = [&](int axis) { return std::size_t(axis) * block + n - 1 + stretches; };
    struct Term {
        std::size_t at;
        double coefficient;
    };
    struct Equation {
        std::array<Term, 4> terms;
        int count;
        double target, weight;
    };
    std::vector<Equation> equations;
    equations.reserve(4 * n + 2 * matches.size() + 3);
    const auto position = [&](int axis, std::size_t frame, double coefficient, Equation& e) {
        if (frame > 0) e.terms[std::size_t(e.count++)] = {placeAt(axis, frame), coefficient};
    };
    for (int axis = 0; axis < 2; ++axis) {
        const std::vector<double>& sum = axis == 0 ? counts.sumX : counts.sumY;
        const std::vector<double>& across = axis == 0 ? counts.acrossX : counts.acrossY;
        const std::vector<double>& placed = axis == 0 ? from.x : from.y;
        const double c0 = 1.0 / (axis == 0 ? from.scaleX : from.scaleY);
        const double leak = axis == 0 ? 1 : -1;
        for (std::size_t k = 0; k < n; ++k) {
            // c P ~ c0 P + P0 c - c0 P0.
            Equation e{};
            position(axis, k, c0, e);
            e.terms[std::size_t(e.count++)] = {perPixelAt(axis), placed[k]};
            e.terms[std::size_t(e.count++)] = {turnAt, leak * (across[k] - across[0])};
            e.terms[std::size_t(e.count++)] = {stretchOffsetAt(axis, k), 1};
            e.target = sum[k] - sum[0] + c0 * placed[k];
            e.weight = countWeight;
            equations.push_back(e);
        }
        for (std::size_t stretch = 0; stretch + 1 < stretches; ++stretch) {
            Equation jump{};
            jump.terms[0] = {offsetAt(axis, stretch + 1), 1};
            jump.terms[1] = {offsetAt(axis, stretch), -1};
            jump.count = 2;
            jump.target = 0;
            jump.weight = gapWeight;
            equations.push_back(jump);
        }
        equations.push_back({{Term{perPixelAt(axis), 1}}, 1, 1.0 / nominalScale, scalePriorWeight});
    }
    for (const Match& m : matches) {
        // Pb - Pa - w t (-my, mx) = m.
        const double t = counts.minutes[m.a];
        for (int axis = 0; axis < 2; ++axis) {
            Equation e{};
            position(axis, m.b, 1, e);
            position(axis, m.a, -1, e);
            e.terms[std::size_t(e.count++)] = {turnAt, axis == 0 ? t * m.dy : -t * m.dx};
            e.target = axis == 0 ? m.dx : m.dy;
            e.weight = m.weight * m.trust;
            equations.push_back(e);
        }
    }
    equations.push_back({{Term{turnAt, 1}}, 1, 0, turnPriorWeight});

    // Start from where the last step left everything.
    std::vector<double> u(unknowns, 0.0);
    for (std::size_t k = 1; k < n; ++k) u[placeAt(0, k)] = from.x[k], u[placeAt(1, k)] = from.y[k];
    for (std::size_t k = 0; k < stretches; ++k) u[offsetAt(0, k)] = from.offsetX[k], u[offsetAt(1, k)] = from.offsetY[k];
    u[perPixelAt(0)] = 1.0 / from.scaleX;
    u[perPixelAt(1)] = 1.0 / from.scaleY;
    u[turnAt] = from.turn;
    const auto multiply = [&](const std::vector<double>& v, std::vector<double>& out) {
        std::fill(out.begin(), out.end(), 0.0);
        for (const Equation& e : equations) {
            double dot = 0;
            for (int t = 0; t < e.count; ++t) dot += e.terms[std::size_t(t)].coefficient * v[e.terms[std::size_t(t)].at];
            for (int t = 0; t < e.count; ++t) out[e.terms[std::size_t(t)].at] += e.weight * e.terms[std::size_t(t)].coefficient * dot;
        }
    };
    std::vector<double> b(unknowns, 0.0), diagonal(unknowns, 0.0);
    for (const Equation& e : equations) {
        for (int t = 0; t < e.count; ++t) {
            const Term& term = e.terms[std::size_t(t)];
            b[term.at] += e.weight * term.coefficient * e.target;
            diagonal[term.at] += e.weight * term.coefficient * term.coefficient;
        }
    }
    std::vector<double> r(unknowns), z(unknowns), p(unknowns), q(unknowns);
    multiply(u, q);
    for (std::size_t i = 0; i < unknowns; ++i) r[i] = b[i] - q[i];
    const auto precondition = [&] {
        for (std::size_t i = 0; i < unknowns; ++i) z[i] = diagonal[i] > 0 ? r[i] / diagonal[i] : r[i];
    };
    precondition();
    p = z;
    double rz = 0, bb = 0;
    for (std::size_t i = 0; i < unknowns; ++i) rz += r[i] * z[i], bb += b[i] * b[i];
    for (int iteration = 0; iteration < 20 * int(unknowns) + 100; ++iteration) {
        multiply(p, q);
        double pq = 0;
        for (std::size_t i = 0; i < unknowns; ++i) pq += p[i] * q[i];
        if (pq <= 0) break;
        const double alpha = rz / pq;
        double rr = 0;
        for (std::size_t i = 0; i < unknowns; ++i) {
            u[i] += alpha * p[i];
            r[i] -= alpha * q[i];
            rr += r[i] * r[i];
        }
        if (rr <= 1e-16 * std::max(bb, 1.0)) break;
        precondition();
        double rzNext = 0;
        for (std::size_t i = 0; i < unknowns; ++i) rzNext += r[i] * z[i];
        const double beta = rzNext / rz;
        rz = rzNext;
        for (std::size_t i = 0; i < unknowns; ++i) p[i] = z[i] + beta * p[i];
    }
    Fit fit;
    fit.x.assign(n, 0.0), fit.y.assign(n, 0.0);
    for (std::size_t k = 1; k < n; ++k) fit.x[k] = u[placeAt(0, k)], fit.y[k] = u[placeAt(1, k)];
    for (std::size_t k = 0; k < stretches; ++k) {
        fit.offsetX.push_back(u[offsetAt(0, k)]);
        fit.offsetY.push_back(u[offsetAt(1, k)]);
    }
    fit.scaleX = u[perPixelAt(0)] > 0 ? 1.0 / u[perPixelAt(0)] : from.scaleX;
    fit.scaleY = u[perPixelAt(1)] > 0 ? 1.0 / u[perPixelAt(1)] : from.scaleY;
    fit.turn = u[turnAt];
    return fit;
}

}  // namespace

Placement place(const std::vector<RecordedFrame>& recording, const std::function<bool(double)>& progress)
{
    Placement placement;
    // The counts summed to each placed frame's snapshot: up to its first
    // column's, those of the frames left out in between not counted.
    Counts counts;
    double sumX = 0, sumY = 0, acrossX = 0, acrossY = 0;
    int stretch = 0;
    bool gap = false;
    for (std::size_t f = 0; f < recording.size(); ++f) {
        const RecordedFrame& frame = recording[f];
        if (!frame.scanning) continue;
        if (frame.silent) {
            gap = true;  // its counts are the floating line's, not motion
            continue;
        }
        if (gap && !placement.frames.empty()) ++stretch;
        gap = false;
        const double minutes = double(frame.msSinceGo) / 60000.0;
        // The snapshot is where the counts were at the first column's read;
        // the reads before the other columns follow the motion on from
        // there, each with its own error. A straight line through all 18
        // running sums says where they were at the first better than that
        // one read alone does.
        const auto atSnapshot = [](double before, const std::array<std::int8_t, 18>& counted, double sign) {
            constexpr double middle = 8.5, spread = 484.5;  // the reads' mean and sum of squares about it
            double running = before, mean = 0, slope = 0;
            std::array<double, 18> sums{};
            for (std::size_t c = 0; c < 18; ++c) sums[c] = running += sign * counted[c], mean += sums[c] / 18;
            for (std::size_t c = 0; c < 18; ++c) slope += (double(c) - middle) * (sums[c] - mean) / spread;
            return mean - slope * middle;
        };
        counts.sumX.push_back(atSnapshot(sumX, frame.dx, 1));
        counts.sumY.push_back(atSnapshot(sumY, frame.dy, -1));
        acrossX -= minutes * frame.dy[0];
        acrossY += minutes * frame.dx[0];
        counts.acrossX.push_back(acrossX);
        counts.acrossY.push_back(acrossY);
        counts.minutes.push_back(minutes);
        counts.stretch.push_back(stretch);
        placement.frames.push_back(f);
        for (std::size_t c = 0; c < 18; ++c) {
            sumX += frame.dx[c];
            sumY -= frame.dy[c];
            if (c > 0) acrossX -= minutes * frame.dy[c], acrossY += minutes * frame.dx[c];
        }
    }
    const std::size_t n = placement.frames.size();
    if (n > mostFrames) {
        throw MosaicRefused("it has " + std::to_string(n) + " frames to place, more than the " +
                            std::to_string(mostFrames) + " (30 minutes of scan mode) one re-stitch takes");
    }
    placement.scanned = std::size_t(std::count_if(recording.begin(), recording.end(),
                                                  [](const RecordedFrame& frame) { return frame.scanning; }));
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

    // First the counts alone; then three passes, each matching the pairs the
    // placement so far says overlap and solving again.
    std::vector<Match> matches;
    Fit fit = fromCounts(counts);
    // One step of the solve each time: the places it starts from are the
    // last ones, and they only get better.
    const auto solveAll = [&] { fit = solve(counts, matches, fit); };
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
    struct Partner {
        std::size_t b;
        double dx, dy;
    };
    std::vector<Partner> partners;
    for (int pass = 0; pass < 3; ++pass) {
        // First near neighbours in time, taken as far from where the counts
        // put them as the counts can be off over a few frames; then every
        // pair, taken only near where the last solve put them.
        matches.clear();
        lastAttempts.swap(attempts);
        attempts.clear();
        std::size_t last = 0;
        for (std::size_t a = 0; a < n; ++a) {
            if (progress && a % 64 == 0 && !progress((pass + double(a) / double(n)) / 3.0)) return {};
            // The frames after a that may overlap it, and where: first its
            // neighbours in time only, then all.
            partners.clear();
            std::size_t others = 0;  // not its neighbours
            const int within = pass == 0 ? widestSearch : 2;
            for (std::size_t b = a + 1; b < (pass == 0 ? std::min(n, a + 4) : n); ++b) {
                // The offset on the page, turned into a's pixels.
                const double angle = -fit.turn * counts.minutes[a];
                const double px = fit.x[b] - fit.x[a], py = fit.y[b] - fit.y[a];
                const double dx = px - angle * py, dy = py + angle * px;
                // Enough could overlap somewhere it may take a match.
                const double across = side - std::max(0.0, std::abs(dx) - within - 0.5);
                const double down = side - std::max(0.0, std::abs(dy) - within - 0.5);
                if (!(across > 0 && down > 0 && across * down >= leastOverlap)) continue;
                partners.push_back({b, dx, dy});
                if (b - a > 3) ++others;
            }
            // A frame that very many others overlap (a hand held still) is
            // matched with its neighbours and a share of the others, spread
            // evenly over the scan: enough to place it by, and the work and
            // memory a bounded multiple of the frames.
            std::size_t other = 0;
            for (const Partner& partner : partners) {
                const std::size_t b = partner.b;
                const double dx = partner.dx, dy = partner.dy;
                if (b - a > 3 && others > mostPartners) {
                    const std::size_t i = other++;
                    if (i * mostPartners / others == (i + 1) * mostPartners / others) continue;
                }
                while (last < lastAttempts.size() &&
                       (lastAttempts[last].a < a || (lastAttempts[last].a == a && lastAttempts[last].b < b))) {
                    ++last;
                }
                const Attempt* before = last < lastAttempts.size() ? &lastAttempts[last] : nullptr;
                const bool again = before != nullptr && before->a == a && before->b == b && before->within == within &&
                                   std::abs(before->dx - dx) < 0.25 && std::abs(before->dy - dy) < 0.25;
                Attempt attempt{};
                Match m{a, b, 0, 0, matchWeight};
                if (again) {
                    attempt = *before;
                    m.dx = attempt.matchX, m.dy = attempt.matchY;
                } else {
                    attempt = Attempt{std::uint32_t(a), std::uint32_t(b), float(dx), float(dy),
                                      0, 0, std::uint8_t(within), false};
                    attempt.matched = matchPair(levels[a], levels[b], smooth[a], smooth[b], dx, dy, within, m);
                    attempt.matchX = float(m.dx), attempt.matchY = float(m.dy);
                }
                if (attempt.matched) matches.push_back(m);
                attempts.push_back(attempt);
            }
        }
        placement.compared = std::max(placement.compared, attempts.size());
        solveAll();
        // A match the solve disagrees with is trusted less, the more it
        // disagrees, and the solve done again: a wrong match then lets go of
        // the good ones near it that it had pulled off. What still disagrees
        // by more than a pixel after that is taken for a wrong match.
        const auto disagreement = [&](const Match& m) {
            double x = 0, y = 0;
            onPage(m, fit.turn, counts.minutes[m.a], x, y);
            const double ex = fit.x[m.b] - fit.x[m.a] - x;
            const double ey = fit.y[m.b] - fit.y[m.a] - y;
            return ex * ex + ey * ey;
        };
        for (int round = 0; round < 3; ++round) {
            for (Match& m : matches) m.trust = 1 / (1 + disagreement(m) / (trustScale * trustScale));
            solveAll();
        }
        {
            std::vector<Match> kept;
            for (Match& m : matches) {
                if (disagreement(m) > 1.0) continue;
                m.trust = 1;
                kept.push_back(m);
            }
            matches = std::move(kept);
            solveAll();
        }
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
    files::LevelImage image;
    if (placement.frames.empty()) return image;
    // How far the frames spread, from their corners, before any pixel is
    // counted in a long or any memory is taken for them.
    double lowX = 0, highX = 0, lowY = 0, highY = 0;
    for (std::size_t k = 0; k < placement.frames.size(); ++k) {
        const double angle = k < placement.angle.size() ? placement.angle[k] : 0.0;
        if (!std::isfinite(placement.x[k]) || !std::isfinite(placement.y[k]) || !std::isfinite(angle)) {
            throw MosaicRefused("the frames' places could not be found: the counts run off every scale");
        }
        lowX = std::min(lowX, placement.x[k]), highX = std::max(highX, placement.x[k]);
        lowY = std::min(lowY, placement.y[k]), highY = std::max(highY, placement.y[k]);
    }
    // A turned frame reaches at most its half diagonal, 13 pixels, from its centre.
    const double spreadX = highX - lowX + 2 * 13, spreadY = highY - lowY + 2 * 13;
    const auto tooLarge = [](double width, double height) {
        return MosaicRefused("the frames spread over " + std::to_string(std::llround(width)) + " x " +
                             std::to_string(std::llround(height)) + " pixels, past the " +
                             std::to_string(largestMosaic) + " x " + std::to_string(largestMosaic) +
                             " a re-stitched mosaic may have: its counts run further than any scan of a page, "
                             "as a damaged or crafted recording's do");
    };
    if (spreadX > double(largestMosaic) + side || spreadY > double(largestMosaic) + side) throw tooLarge(spreadX, spreadY);
    // What the frames' cells cover: their corners, however turned, bound it.
    long minX = std::numeric_limits<long>::max(), minY = minX, maxX = std::numeric_limits<long>::min(), maxY = maxX;
    for (std::size_t k = 0; k < placement.frames.size(); ++k) {
        constexpr int far = side - 1;
        for (const auto& [c, r] : {std::pair{0, 0}, std::pair{far, 0}, std::pair{0, far}, std::pair{far, far}}) {
            const CellPixel at = cellPixel(placement, k, c, r);
            minX = std::min(minX, at.x), maxX = std::max(maxX, at.x);
            minY = std::min(minY, at.y), maxY = std::max(maxY, at.y);
        }
    }
    if (maxX - minX + 1 > largestMosaic || maxY - minY + 1 > largestMosaic) {
        throw tooLarge(double(maxX - minX + 1), double(maxY - minY + 1));
    }
    image.width = int(maxX - minX + 1);
    image.height = int(maxY - minY + 1);
    if (left != nullptr) *left = minX;
    if (top != nullptr) *top = minY;
    std::vector<std::uint32_t> sum(std::size_t(image.width) * std::size_t(image.height), 0);
    std::vector<std::uint16_t> count(sum.size(), 0);
    for (std::size_t k = 0; k < placement.frames.size(); ++k) {
        const RecordedFrame& frame = recording[placement.frames[k]];
        for (int r = 0; r < side; ++r) {
            for (int c = 0; c < side; ++c) {
                const CellPixel at = cellPixel(placement, k, c, r);
                const std::size_t i = std::size_t(at.y - minY) * std::size_t(image.width) + std::size_t(at.x - minX);
                sum[i] += frame.bytes[std::size_t(r * side + c)] & 0x3F;
                if (count[i] < 0xFFFF) ++count[i];
            }
        }
    }
    image.levels.resize(sum.size());
    for (std::size_t i = 0; i < sum.size(); ++i) {
        image.levels[i] = count[i] == 0 ? files::LevelImage::unpainted
                                        : static_cast<std::uint8_t>((sum[i] + count[i] / 2) / count[i]);
    }
    return image;
}

}  // namespace korvix::stitching
