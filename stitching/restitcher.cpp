// SPDX-License-Identifier: GPL-3.0-or-later
#include "stitching/restitcher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace korvix::stitching {

namespace {

constexpr int side = 18;
constexpr double nominalScale = 1.1;
// Pixels two frames must share for a match to mean anything.
constexpr int leastOverlap = 120;
// How sure each kind of step is, as 1 / its error squared: a step from the
// counts is good to about a pixel, a match to about a quarter of one.
constexpr double countWeight = 0.25;
constexpr double matchWeight = 16.0;
// A step across frames left out as silent: what the counts said then is
// lost, so it hardly counts.
constexpr double gapWeight = 1e-4;
// The scale is drawn towards the nominal one only where the counts are
// too few to tell it.
constexpr double scalePriorWeight = 1e-2;

using Levels = std::array<std::uint8_t, side * side>;

Levels levelsOf(const RecordedFrame& frame)
{
    Levels levels{};
    for (std::size_t k = 0; k < levels.size(); ++k) levels[k] = frame.bytes[k] & 0x3F;
    return levels;
}

// The mean squared difference where frame b, its top-left corner at (u, v)
// from frame a's, overlaps a; infinite where too little overlaps.
double meanSquaredDifference(const Levels& a, const Levels& b, int u, int v)
{
    const int c0 = std::max(0, u), c1 = std::min(side, side + u);
    const int r0 = std::max(0, v), r1 = std::min(side, side + v);
    const int n = (c1 - c0) * (r1 - r0);
    if (c1 <= c0 || r1 <= r0 || n < leastOverlap) return std::numeric_limits<double>::infinity();
    long sum = 0;
    for (int r = r0; r < r1; ++r) {
        const std::uint8_t* rowA = &a[std::size_t(r * side)];
        const std::uint8_t* rowB = &b[std::size_t((r - v) * side)];
        for (int c = c0; c < c1; ++c) {
            const int d = int(rowA[c]) - int(rowB[c - u]);
            sum += d * d;
        }
    }
    return double(sum) / n;
}

using Smoothed = std::array<double, side * side>;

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
            out[std::size_t(r * side + c)] = sum / weight;
        }
    return out;
}

struct Match {
    std::size_t a, b;  // placed frames, b after a
    double dx, dy;     // b's corner from a's
    double weight;
};

// Matches b against a around the predicted offset, within `radius` pixels.
// Refused when the best place is at the search's edge, is not clearly
// better than places a pixel or more away, or the pictures are flat.
bool matchPair(const Levels& a, const Levels& b, const Smoothed& sa, const Smoothed& sb, double predictedX,
               double predictedY, int radius, Match& match)
{
    const int px = int(std::lround(predictedX)), py = int(std::lround(predictedY));
    const int width = 2 * radius + 1;
    std::vector<double> cost(std::size_t(width * width));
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
    const auto at = [&](int i, int j) { return cost[std::size_t(j * width + i)]; };
    // Clearly better than anywhere not next to it.
    double runnerUp = std::numeric_limits<double>::infinity();
    for (int j = 0; j < width; ++j)
        for (int i = 0; i < width; ++i)
            if (std::abs(i - bu) > 1 || std::abs(j - bv) > 1) runnerUp = std::min(runnerUp, at(i, j));
    if (!(runnerUp > 1.3 * best + 1)) return false;
    // And far better than the search's typical place: a pair that does not
    // truly overlap there has a best that is merely the least bad.
    std::vector<double> finite;
    for (const double c : cost)
        if (std::isfinite(c)) finite.push_back(c);
    std::nth_element(finite.begin(), finite.begin() + std::ptrdiff_t(finite.size() / 2), finite.end());
    if (!(best < 0.4 * finite[finite.size() / 2])) return false;
    if (!(at(bu - 1, bv) + at(bu + 1, bv) > 2 * best + 1) || !(at(bu, bv - 1) + at(bu, bv + 1) > 2 * best + 1)) {
        return false;  // flat: nothing to tell places apart by
    }
    // Sub-pixel: from the best whole-pixel place, Gauss-Newton steps on the
    // squared difference with b sampled bilinearly between its pixels.
    const double u0 = px - radius + bu, v0 = py - radius + bv;
    double fx = 0, fy = 0;
    const auto sample = [&](double x, double y, double& value, double& gx, double& gy) {
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        if (x0 < 1 || y0 < 1 || x0 + 2 >= side || y0 + 2 >= side) return false;  // no smoothing at the edge
        const double ax = x - x0, ay = y - y0;
        const auto L = [&](int c, int r) { return sb[std::size_t(r * side + c)]; };
        const double l00 = L(x0, y0), l10 = L(x0 + 1, y0), l01 = L(x0, y0 + 1), l11 = L(x0 + 1, y0 + 1);
        value = (1 - ay) * ((1 - ax) * l00 + ax * l10) + ay * ((1 - ax) * l01 + ax * l11);
        gx = (1 - ay) * (l10 - l00) + ay * (l11 - l01);
        gy = (1 - ax) * (l01 - l00) + ax * (l11 - l10);
        return true;
    };
    for (int step = 0; step < 6; ++step) {
        double hxx = 0, hxy = 0, hyy = 0, ex = 0, ey = 0;
        int used = 0;
        for (int r = 0; r < side; ++r) {
            for (int c = 0; c < side; ++c) {
                double value = 0, gx = 0, gy = 0;
                // a's pixel (c, r) is b's (c - u, r - v).
                if (!sample(c - u0 - fx, r - v0 - fy, value, gx, gy)) continue;
                // e = a - b(c - u, r - v): de/dfx = gx, de/dfy = gy.
                if (r == 0 || c == 0 || r == side - 1 || c == side - 1) continue;
                const double e = sa[std::size_t(r * side + c)] - value;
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

// One axis of the solve: positions p[1..n-1] (p[0] is 0) and the scale,
// from the counts and the matches, by conjugate gradients on the normal
// equations. The counts carry their fractions, so their running sum is
// good to about a count however far it runs, while each frame's own step
// is a count or less and as uncertain: so the counts tie frames together
// over several spans, a frame to a few seconds, not only step by step
// (which would also make the scale come out short where the motion is slow).
struct Axis {
    std::vector<double> sum;       // the counts summed to each placed frame
    std::vector<int> stretch;      // frames between silences: the sum holds within one
};

std::vector<double> solveAxis(const Axis& axis, const std::vector<Match>& matches, bool horizontal, double& scale)
{
    const std::size_t n = axis.sum.size();  // frames
    const std::size_t unknowns = n;         // p[1..n-1] and the scale, last
    const std::size_t scaleAt = n - 1;
    // Each equation: sum of coefficient * unknown = target, with a weight.
    struct Term {
        std::size_t at;
        double coefficient;
    };
    struct Equation {
        std::array<Term, 3> terms;
        int count;
        double target, weight;
    };
    std::vector<Equation> equations;
    equations.reserve(4 * n + matches.size() + 1);
    const auto position = [](std::size_t frame, double sign, Equation& e) {
        if (frame > 0) e.terms[std::size_t(e.count++)] = {frame - 1, sign};
    };
    for (std::size_t k = 0; k + 1 < n; ++k) {
        for (const std::size_t span : {1, 4, 16, 64}) {
            if (k + span >= n) break;
            const bool across = axis.stretch[k] != axis.stretch[k + span];
            if (across && span > 1) break;
            Equation e{};
            position(k + span, 1, e);
            position(k, -1, e);
            e.terms[std::size_t(e.count++)] = {scaleAt, -(axis.sum[k + span] - axis.sum[k])};
            e.target = 0;
            e.weight = across ? gapWeight : countWeight;
            equations.push_back(e);
        }
    }
    for (const Match& m : matches) {
        Equation e{};
        position(m.b, 1, e);
        position(m.a, -1, e);
        e.target = horizontal ? m.dx : m.dy;
        e.weight = m.weight;
        if (e.count > 0) equations.push_back(e);
    }
    {
        Equation e{};
        e.terms[0] = {scaleAt, 1};
        e.count = 1;
        e.target = nominalScale;
        e.weight = scalePriorWeight;
        equations.push_back(e);
    }

    // The scale is on another footing from the positions: start it at the
    // nominal value, and the positions where the counts put them.
    std::vector<double> u(unknowns, 0.0);
    u[scaleAt] = nominalScale;
    for (std::size_t k = 1; k < n; ++k) u[k - 1] = (axis.sum[k] - axis.sum[0]) * nominalScale;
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
        if (rr <= 1e-20 * std::max(bb, 1.0)) break;
        precondition();
        double rzNext = 0;
        for (std::size_t i = 0; i < unknowns; ++i) rzNext += r[i] * z[i];
        const double beta = rzNext / rz;
        rz = rzNext;
        for (std::size_t i = 0; i < unknowns; ++i) p[i] = z[i] + beta * p[i];
    }
    scale = u[scaleAt];
    std::vector<double> positions(n, 0.0);
    for (std::size_t k = 1; k < n; ++k) positions[k] = u[k - 1];
    return positions;
}

}  // namespace

Placement place(const std::vector<RecordedFrame>& recording, const std::function<bool(double)>& progress)
{
    Placement placement;
    // The counts summed to each placed frame's snapshot: up to its first
    // column's, those of the frames left out in between not counted.
    Axis xs, ys;
    double sumX = 0, sumY = 0;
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
        sumX += frame.dx[0];
        sumY -= frame.dy[0];
        xs.sum.push_back(sumX);
        ys.sum.push_back(sumY);
        xs.stretch.push_back(stretch);
        ys.stretch.push_back(stretch);
        placement.frames.push_back(f);
        for (std::size_t c = 1; c < 18; ++c) {
            sumX += frame.dx[c];
            sumY -= frame.dy[c];
        }
    }
    const std::size_t n = placement.frames.size();
    placement.x.assign(n, 0.0);
    placement.y.assign(n, 0.0);
    if (n < 2) return placement;

    std::vector<Levels> levels(n);
    std::vector<Smoothed> smooth(n);
    for (std::size_t k = 0; k < n; ++k) {
        levels[k] = levelsOf(recording[placement.frames[k]]);
        smooth[k] = smoothed(levels[k]);
    }

    // First the counts alone, then twice: match the pairs the placement so
    // far says overlap, and solve again.
    std::vector<Match> matches;
    placement.x = solveAxis(xs, matches, true, placement.scaleX);
    placement.y = solveAxis(ys, matches, false, placement.scaleY);
    for (int pass = 0; pass < 3; ++pass) {
        // Near neighbours in time are searched widely, where the counts'
        // drift is small; every other pair narrowly, once placed better.
        matches.clear();
        for (std::size_t a = 0; a < n; ++a) {
            if (progress && a % 64 == 0 && !progress((pass + double(a) / double(n)) / 3.0)) return {};
            for (std::size_t b = a + 1; b < n; ++b) {
                const double dx = placement.x[b] - placement.x[a], dy = placement.y[b] - placement.y[a];
                const bool neighbour = b - a <= 3;
                if (!neighbour && pass == 0) continue;
                const int radius = pass == 0 ? 4 : 2;
                // Enough could overlap somewhere within the search.
                const double reach = side - double(leastOverlap) / side + radius;
                if (std::abs(dx) > reach || std::abs(dy) > reach) continue;
                Match m{a, b, 0, 0, 0};
                if (matchPair(levels[a], levels[b], smooth[a], smooth[b], dx, dy, radius, m)) matches.push_back(m);
            }
        }
        placement.x = solveAxis(xs, matches, true, placement.scaleX);
        placement.y = solveAxis(ys, matches, false, placement.scaleY);
        // A match the solve cannot agree with is taken for a wrong one.
        std::vector<Match> kept;
        for (const Match& m : matches) {
            const double ex = placement.x[m.b] - placement.x[m.a] - m.dx;
            const double ey = placement.y[m.b] - placement.y[m.a] - m.dy;
            if (ex * ex + ey * ey <= 1.0) kept.push_back(m);
        }
        if (kept.size() != matches.size()) {
            matches = std::move(kept);
            placement.x = solveAxis(xs, matches, true, placement.scaleX);
            placement.y = solveAxis(ys, matches, false, placement.scaleY);
        }
    }
    placement.matches = matches.size();
    placement.countsOnly = matches.empty();
    if (progress) progress(1.0);
    return placement;
}

files::LevelImage mosaicOf(const std::vector<RecordedFrame>& recording, const Placement& placement)
{
    files::LevelImage image;
    if (placement.frames.empty()) return image;
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (std::size_t k = 0; k < placement.frames.size(); ++k) {
        minX = std::min(minX, placement.x[k]);
        minY = std::min(minY, placement.y[k]);
        maxX = std::max(maxX, placement.x[k]);
        maxY = std::max(maxY, placement.y[k]);
    }
    const long left = std::lround(minX), top = std::lround(minY);
    image.width = int(std::lround(maxX) - left) + side;
    image.height = int(std::lround(maxY) - top) + side;
    std::vector<std::uint32_t> sum(std::size_t(image.width) * std::size_t(image.height), 0);
    std::vector<std::uint16_t> count(sum.size(), 0);
    for (std::size_t k = 0; k < placement.frames.size(); ++k) {
        const RecordedFrame& frame = recording[placement.frames[k]];
        const long x0 = std::lround(placement.x[k]) - left, y0 = std::lround(placement.y[k]) - top;
        for (int r = 0; r < side; ++r) {
            for (int c = 0; c < side; ++c) {
                const std::size_t at = std::size_t(y0 + r) * std::size_t(image.width) + std::size_t(x0 + c);
                sum[at] += frame.bytes[std::size_t(r * side + c)] & 0x3F;
                if (count[at] < 0xFFFF) ++count[at];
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
