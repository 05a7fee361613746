// SPDX-License-Identifier: GPL-3.0-or-later
#include "stitching/frame_matcher.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvix::stitching {

Levels levelsOf(const RecordedFrame& frame)
{
    Levels levels{};
    for (std::size_t k = 0; k < levels.size(); ++k) levels[k] = frame.bytes[k] & 0x3F;
    return levels;
}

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

namespace {

constexpr int searchWidth = 2 * widestSearch + 1;

// A frame smoothed by k, 1 - 2k, k each way, for the steps between pixels.
// An edge pixel has but one neighbour across the edge, and is taken
// as h0 h0 / (h0 - h1) of itself and the rest of that neighbour (h0 = 1 - 2k,
// h1 = k): then the slope beside the edge, from it and the pixel two in,
// shares none of the noise of the pixel it is taken at, as inside the frame.
// Smoothed 2 : 1 across there instead (k = 1/4), the edge pixel was read a
// third of a pixel inside where it lies, and shared more of the noise of the
// pixel beside it than that one's other neighbour does: the slope beside
// a's edge then went with the difference it weighs, and b read near its
// edge lay off; either way an offset came out short (by 0.006 px for one
// that takes in one of a's edges, noise and all). At k = 1/4 the edge pixel
// is itself alone across the edge: smoothed along it only.
Smoothed lightly(const Levels& raw, double k)
{
    const double h0 = 1 - 2 * k, h1 = k, edge = h0 * h0 / (h0 - h1), beside = 1 - edge;
    // Each way in turn: across each row, then down each column.
    const auto pass = [&](const auto& at, int i) {
        if (i == 0) return edge * at(0) + beside * at(1);
        if (i == side - 1) return edge * at(side - 1) + beside * at(side - 2);
        return h1 * at(i - 1) + h0 * at(i) + h1 * at(i + 1);
    };
    std::array<double, side * side> across{};
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            across[std::size_t(r * side + c)] = pass([&](int i) { return double(raw[std::size_t(r * side + i)]); }, c);
    Smoothed out{};
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            out[std::size_t(r * side + c)] = static_cast<float>(pass([&](int i) { return across[std::size_t(i * side + c)]; }, r));
    return out;
}

// In place, the coefficients of the natural cubic spline through a row or
// column of a frame, v[0], v[stride], ...: each sample is (c[k-1] + 4 c[k] +
// c[k+1]) / 6, and at the ends, where the spline runs straight, the sample
// itself.
void naturalSpline(double* v, int stride)
{
    constexpr int last = side - 1;
    std::array<double, side> upper{}, right{};
    for (int k = 1; k < last; ++k) {
        double rhs = 6 * v[k * stride];
        if (k == 1) rhs -= v[0];
        if (k == last - 1) rhs -= v[last * stride];
        const double pivot = 4 - (k > 1 ? upper[std::size_t(k - 1)] : 0);
        upper[std::size_t(k)] = 1 / pivot;
        right[std::size_t(k)] = (rhs - (k > 1 ? right[std::size_t(k - 1)] : 0)) / pivot;
    }
    for (int k = last - 1; k >= 1; --k)
        v[k * stride] = right[std::size_t(k)] - upper[std::size_t(k)] * (k < last - 1 ? v[(k + 1) * stride] : 0);
}

// A cubic B-spline's weights of the four coefficients about a point t
// (0-1) past the second of them.
void splineWeights(double t, std::array<double, 4>& w)
{
    const double u = 1 - t, t2 = t * t, t3 = t2 * t;
    w[0] = u * u * u / 6;
    w[1] = (3 * t3 - 6 * t2 + 4) / 6;
    w[2] = (-3 * t3 + 3 * t2 + 3 * t + 1) / 6;
    w[3] = t3 / 6;
}

// The mean squared difference where frame b, its top-left corner at (u, v)
// from frame a's, overlaps a; infinite where too little overlaps.
// Past `enough`, it stops adding up and says only that.
double meanSquaredDifference(const Levels& a, const Levels& b, int u, int v, int leastOverlap,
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

// Every place of a search at once: cost[j * width + i] the mean squared
// difference with b's corner at (u0 + i, v0 + j), infinite where too little
// overlaps. The same integers as summed pixel by pixel, found as each
// frame's sum of squares over the overlap (from running sums) less twice
// their products; the products over rows widened with zeros, so that each
// row is one fixed-length sum the compiler turns into vector steps.
void searchCosts(const Levels& a, const Levels& b, int u0, int v0, int width, int leastOverlap, double* cost)
{
    // Sums of squares over each frame's top-left rectangles.
    std::array<int, (side + 1) * (side + 1)> squaresA{}, squaresB{};
    for (int r = 0; r < side; ++r) {
        int rowA = 0, rowB = 0;
        for (int c = 0; c < side; ++c) {
            const int la = a[std::size_t(r * side + c)], lb = b[std::size_t(r * side + c)];
            rowA += la * la, rowB += lb * lb;
            const std::size_t at = std::size_t((r + 1) * (side + 1) + c + 1), above = at - std::size_t(side + 1);
            squaresA[at] = squaresA[above] + rowA;
            squaresB[at] = squaresB[above] + rowB;
        }
    }
    const auto rectangle = [](const std::array<int, (side + 1) * (side + 1)>& sums, int c0, int c1, int r0, int r1) {
        const auto at = [&](int c, int r) { return sums[std::size_t(r * (side + 1) + c)]; };
        return at(c1, r1) - at(c0, r1) - at(c1, r0) + at(c0, r0);
    };
    // a's rows widened to `lanes` with zeros; b's rows set in a wider row
    // at `margin`, so that a row of a meets b shifted by any overlapping u
    // in one sum of `lanes` products (a's zeros drop what lies past it).
    constexpr int lanes = 24, margin = 24, wide = 72;
    static_assert(lanes >= side && margin >= side - 1 && margin + lanes + side - 1 <= wide);
    alignas(32) std::array<std::int16_t, side * lanes> rowsA{};
    alignas(32) std::array<std::int16_t, side * wide> rowsB{};
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            rowsA[std::size_t(r * lanes + c)] = a[std::size_t(r * side + c)];
            rowsB[std::size_t(r * wide + margin + c)] = b[std::size_t(r * side + c)];
        }
    for (int j = 0; j < width; ++j) {
        const int v = v0 + j;
        const int r0 = std::max(0, v), r1 = std::min(side, side + v);
        for (int i = 0; i < width; ++i) {
            const int u = u0 + i;
            const int c0 = std::max(0, u), c1 = std::min(side, side + u);
            double& out = cost[j * width + i];
            const int n = (c1 - c0) * (r1 - r0);
            if (c1 <= c0 || r1 <= r0 || n < leastOverlap) {
                out = std::numeric_limits<double>::infinity();
                continue;
            }
            int products = 0;
            for (int r = r0; r < r1; ++r) {
                const std::int16_t* rowA = &rowsA[std::size_t(r * lanes)];
                const std::int16_t* rowB = &rowsB[std::size_t((r - v) * wide + margin - u)];
                int sum = 0;
                for (int c = 0; c < lanes; ++c) sum += int(rowA[c]) * int(rowB[c]);
                products += sum;
            }
            const int sum = rectangle(squaresA, c0, c1, r0, r1) + rectangle(squaresB, c0 - u, c1 - u, r0 - v, r1 - v) -
                            2 * products;
            out = double(sum) / n;
        }
    }
}

// The same with b's corner at a half-pixel place (u2 / 2, v2 / 2), b read
// bilinearly: its shares are halves and quarters, so in quarter levels the
// sum is whole and exact.
double meanSquaredDifferenceAtHalf(const Levels& a, const Levels& b, int u2, int v2, int leastOverlap)
{
    const int iu = u2 >> 1, iv = v2 >> 1;  // rounded down
    const int hu = u2 & 1, hv = v2 & 1;    // half a pixel further, or not
    // a's pixel (c, r) is b's (c - u, r - v): between b's columns c - iu - 1
    // and c - iu, rows r - iv - 1 and r - iv.
    const int c0 = std::max(0, iu + 1), c1 = std::min(side, side + iu);
    const int r0 = std::max(0, iv + 1), r1 = std::min(side, side + iv);
    const int n = (c1 - c0) * (r1 - r0);
    if (c1 <= c0 || r1 <= r0 || n < leastOverlap) return std::numeric_limits<double>::infinity();
    // Four times each share.
    const int w00 = hu * hv, w10 = (2 - hu) * hv, w01 = hu * (2 - hv), w11 = (2 - hu) * (2 - hv);
    int sum = 0;  // 324 differences of at most 252 squared: well within an int
    for (int r = r0; r < r1; ++r) {
        const std::uint8_t* rowA = &a[std::size_t(r * side)];
        const std::uint8_t* up = &b[std::size_t((r - iv - 1) * side)];
        const std::uint8_t* down = &b[std::size_t((r - iv) * side)];
        for (int c = c0; c < c1; ++c) {
            const int x = c - iu - 1;
            const int d = 4 * rowA[c] - (w00 * up[x] + w10 * up[x + 1] + w01 * down[x] + w11 * down[x + 1]);
            sum += d * d;
        }
    }
    return double(sum) / 16 / n;
}

}  // namespace


// Matches b against a around the predicted offset, taking a place at most
// `within` pixels from it. Refused when the best place is at the search's
// edge, is not clearly better than places two pixels or more away, a
// pattern's period away is as good, or the pictures are flat. The search
// always looks the widest way, so that a page that repeats itself (a
// pattern, a line) shows as such. Where the overlap's slopes go one way
// only (a line, stripes, an edge), all of it is done along that axis
// alone, from the prediction the other way.
bool matchFrames(const Levels& a, const Levels& b, const Smoothed& sa, const Smoothed& sb, double predictedX,
                 double predictedY, int within, const MatchCriteria& criteria, Match& match)
{
    const auto refuse = [&](MatchRefusal why) {
        match.refusal = why;
        return false;
    };
    match.refusal = MatchRefusal::None;
    match.oneAxis = false, match.axisX = 1, match.axisY = 0;
    match.shareX = 1, match.shareY = 1;
    const int leastOverlap = criteria.leastOverlap;
    constexpr int radius = widestSearch;
    const int px = int(std::lround(predictedX)), py = int(std::lround(predictedY));
    const int width = 2 * radius + 1;
    const auto A = [&](int c, int r) { return double(sa[std::size_t(r * side + c)]); };

    std::array<double, std::size_t(searchWidth * searchWidth)> cost{};
    double best = std::numeric_limits<double>::infinity();
    int bu = 0, bv = 0;
    searchCosts(a, b, px - radius, py - radius, width, leastOverlap, cost.data());
    for (int j = 0; j < width; ++j) {
        for (int i = 0; i < width; ++i) {
            const double m = cost[std::size_t(j * width + i)];
            if (m < best) best = m, bu = i, bv = j;
        }
    }
    // How well the overlap at the best place tells each way: the spread of
    // the offset found, the difference's mean square over the slopes'
    // sum of squares, along the way its slopes go least. Where that is wide
    // (a line, stripes, an edge: nothing but noise along it) and the other
    // way narrow, it tells one axis only (-1: both; 0: across; 1: down).
    int only = -1;
    if (std::isfinite(best)) {
        const int u = px - radius + bu, v = py - radius + bv;
        double sxx = 0, sxy = 0, syy = 0;
        const int c0 = std::max(1, u), c1 = std::min(side - 2, side - 1 + u);
        const int r0 = std::max(1, v), r1 = std::min(side - 2, side - 1 + v);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const double gx = 0.5 * (A(c + 1, r) - A(c - 1, r)), gy = 0.5 * (A(c, r + 1) - A(c, r - 1));
                sxx += gx * gx, sxy += gx * gy, syy += gy * gy;
            }
        const double mean = 0.5 * (sxx + syy), spread = std::sqrt(0.25 * (sxx - syy) * (sxx - syy) + sxy * sxy);
        const double most = mean + spread, least = mean - spread;
        const double wide = criteria.oneAxisSpread * criteria.oneAxisSpread;
        if (most > 0 && best > least * wide && best < most * wide) {
            // The way its slopes go: near an axis of the frame, or no use.
            const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
            const double cosine = std::abs(std::cos(angle));
            constexpr double nearAxis = 0.94;  // within 20 degrees
            if (cosine >= nearAxis) only = 0;
            else if (cosine <= std::sqrt(1 - nearAxis * nearAxis)) only = 1;
            else return refuse(MatchRefusal::Faint);
        }
    }
    // One axis only: judged along the line through the best along it; the
    // best the other way is merely the least bad, and kept for the steps
    // between pixels to start from.
    const bool acrossToo = only != 1, downToo = only != 0;
    if (only >= 0) {
        for (int j = 0; j < width; ++j)
            for (int i = 0; i < width; ++i)
                if ((only == 0 && j != bv) || (only == 1 && i != bu)) cost[std::size_t(j * width + i)] = std::numeric_limits<double>::quiet_NaN();
    }
    if (!std::isfinite(best) || (acrossToo && (bu == 0 || bu == width - 1)) ||
        (downToo && (bv == 0 || bv == width - 1)))
        return refuse(MatchRefusal::Unsure);
    if ((acrossToo && std::abs(bu - radius) > within) || (downToo && std::abs(bv - radius) > within))
        return refuse(MatchRefusal::Unsure);
    const auto at = [&](int i, int j) { return cost[std::size_t(j * width + i)]; };
    // Nor where the frames would share too little a pixel further on: the
    // true place may then be one where they share too little to tell, and
    // this merely the nearest place where enough is shared.
    for (int j = bv - (downToo ? 1 : 0); j <= bv + (downToo ? 1 : 0); ++j)
        for (int i = bu - (acrossToo ? 1 : 0); i <= bu + (acrossToo ? 1 : 0); ++i)
            if (!std::isfinite(at(i, j))) return refuse(MatchRefusal::Unsure);
    const double rise = 2 * best + criteria.flatMargin;
    if ((acrossToo && !(at(bu - 1, bv) + at(bu + 1, bv) > rise)) ||
        (downToo && !(at(bu, bv - 1) + at(bu, bv + 1) > rise))) {
        return refuse(MatchRefusal::Faint);  // flat: nothing to tell places apart by
    }
    double shareX = 1, shareY = 1;
    if (only < 0 && criteria.evenRise > 0) {
        const double riseX = at(bu - 1, bv) + at(bu + 1, bv) - 2 * best, riseY = at(bu, bv - 1) + at(bu, bv + 1) - 2 * best;
        if (riseY < criteria.evenRise * riseX) shareY = riseY / (criteria.evenRise * riseX);
        if (riseX < criteria.evenRise * riseY) shareX = riseX / (criteria.evenRise * riseY);
    }
    // The least of `least` and the costs at the half-pixel places about the
    // search's whole-pixel place (i, j) that `keep` takes, along the ways
    // the match tells.
    const auto betweenAbout = [&](int i, int j, double least, const auto& keep) {
        for (const int du : {-1, 0, 1})
            for (const int dv : {-1, 0, 1})
                if ((acrossToo || du == 0) && (downToo || dv == 0) && keep(du, dv))
                    least = std::min(least, meanSquaredDifferenceAtHalf(a, b, 2 * (px - radius + i) + du,
                                                                        2 * (py - radius + j) + dv, leastOverlap));
        return least;
    };
    const auto around = [](int du, int dv) { return du != 0 || dv != 0; };
    // The true place lies between pixels, and a whole-pixel place half a
    // pixel off it differs by the page's finest grain: judge the match by
    // the best of the half-pixel places around, too.
    const double bestBetween = betweenAbout(bu, bv, best, around);
    // Far better than the search's typical place: a pair that does not
    // truly overlap there has a best that is merely the least bad.
    std::array<double, std::size_t(searchWidth * searchWidth)> finite{};
    std::size_t finiteCount = 0;
    for (std::size_t i = 0; i < std::size_t(width * width); ++i)
        if (std::isfinite(cost[i])) finite[finiteCount++] = cost[i];
    const auto middle = finite.begin() + std::ptrdiff_t(finiteCount / 2);
    std::nth_element(finite.begin(), middle, finite.begin() + std::ptrdiff_t(finiteCount));
    if (!(bestBetween < criteria.typicalShare * *middle)) return refuse(MatchRefusal::Faint);
    // Clearly better than anywhere not next to it, as far around the best
    // as the widest search reaches (beyond what was searched, where the
    // prediction was off, a repeat of the page may be waiting). A place
    // three pixels or more away as good is a second peak: the page repeats.
    const double clearly = criteria.clearlyRatio * bestBetween + criteria.clearlyMargin;
    const auto costAt = [&](int i, int j, double enough) {
        const bool searched = i >= 0 && j >= 0 && i < width && j < width && !std::isnan(at(i, j));
        return searched ? at(i, j) : meanSquaredDifference(a, b, px - radius + i, py - radius + j, leastOverlap, enough);
    };
    // A place as good is a second peak, the page repeating itself, where
    // the cost rises between it and the best (halfway there no better than
    // it would be at that distance) and it lies three pixels or more away;
    // where the cost stays low all the way, the pictures have too little
    // texture that way.
    const auto why = [&](int i, int j, double limit) {
        if (std::max(std::abs(i - bu), std::abs(j - bv)) < 3) return MatchRefusal::Faint;
        const int mi = bu + (i - bu) / 2, mj = bv + (j - bv) / 2;
        return costAt(mi, mj, limit) >= limit ? MatchRefusal::Repeats : MatchRefusal::Faint;
    };
    // The best is judged between pixels, where b's noise, read as a mix of
    // its pixels, is partly averaged away; the places along one way from it,
    // read so too (no nearer it), may come as near. Then that way is not
    // told: down flat bands under the noise, a best a few pixels off the
    // true place stood out only by the noise its reading averaged, and the
    // match seemed to tell where the frame lay down the page.
    const bool judgeUntold = criteria.untoldRatio > 0 && only < 0;
    const double untold = criteria.untoldRatio * bestBetween + criteria.clearlyMargin;
    const double enough = judgeUntold ? std::max(clearly, 2 * untold) : clearly;
    const auto untoldAt = [&](int i, int j, double there) {
        if (!(there < 2 * untold)) return false;  // read between pixels, still far off
        const auto noNearer = [&](int du, int dv) { return around(du, dv) && du * (i - bu) >= 0 && dv * (j - bv) >= 0; };
        return betweenAbout(i, j, std::numeric_limits<double>::infinity(), noNearer) < untold;
    };
    bool acrossUntold = false, downUntold = false;
    for (int j = bv - (downToo ? widestSearch : 0); j <= bv + (downToo ? widestSearch : 0); ++j) {
        for (int i = bu - (acrossToo ? widestSearch : 0); i <= bu + (acrossToo ? widestSearch : 0); ++i) {
            if (std::abs(i - bu) <= 1 && std::abs(j - bv) <= 1) continue;
            const double there = costAt(i, j, enough);
            if (!(there >= clearly)) return refuse(why(i, j, clearly));
            if (!judgeUntold) continue;
            const bool down = std::abs(i - bu) <= 1, across = std::abs(j - bv) <= 1;
            if ((down && !downUntold) || (across && !acrossUntold)) {
                if (untoldAt(i, j, there)) (down ? downUntold : acrossUntold) = true;
            }
        }
    }
    if (acrossUntold && downUntold) return refuse(MatchRefusal::Faint);
    if (acrossUntold) shareX = std::min(shareX, criteria.untoldShare);
    if (downUntold) shareY = std::min(shareY, criteria.untoldShare);
    // And further, each way and diagonally: a pattern's period away, judged
    // like the best, at the best of the half-pixel places around it (the
    // true repeat lies between pixels as the true place does).
    const double nearRepeat = criteria.repeatRatio * best + criteria.clearlyMargin;
    const double repeat = criteria.repeatRatio * bestBetween + criteria.clearlyMargin;
    for (const auto& [di, dj] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{1, -1}}) {
        if ((!acrossToo && di != 0) || (!downToo && dj != 0)) continue;
        for (int d = widestSearch + 1; d <= (only >= 0 ? criteria.repeatReach : criteria.repeatReachBoth); ++d)
            for (const int sign : {-1, 1}) {
                const int i = bu + sign * d * di, j = bv + sign * d * dj;
                double there = costAt(i, j, nearRepeat);
                if (!(there < nearRepeat)) continue;
                there = betweenAbout(i, j, there, [](int, int) { return true; });
                if (there < repeat) return refuse(why(i, j, repeat));
            }
    }
    // Sub-pixel: from the best whole-pixel place, Gauss-Newton steps on the
    // squared difference with b read between its pixels on the natural
    // cubic spline through them. Read bilinearly, b's finer detail lagged
    // behind the place it was read at, and every offset was pulled towards
    // the nearest half pixel (by up to 0.04 pixels); read by cubic
    // convolution, still by up to 0.02 (grain four pixels long came out a
    // twentieth of a pixel off where it lay). The spline reads such grain
    // to within a hundredth, and the pull is gone.
    // One axis only: the steps go along it alone.
    const double u0 = px - radius + bu, v0 = py - radius + bv;
    double fx = 0, fy = 0;
    // `count` steps on the two frames as imageA and imageB have them, from
    // where the last left off; false where the match is refused on the way.
    const auto steps = [&](const Smoothed& imageA, const Smoothed& imageB, int count) {
        std::array<double, side * side> spline{};
        for (std::size_t k = 0; k < spline.size(); ++k) spline[k] = imageB[k];
        for (int r = 0; r < side; ++r) naturalSpline(&spline[std::size_t(r * side)], 1);
        for (int c = 0; c < side; ++c) naturalSpline(&spline[std::size_t(c)], side);
        const auto coefficient = [&](int c, int r) { return spline[std::size_t(r * side + c)]; };
        // b is read between its pixels; the slope is taken from a, where it is
        // the same once the two line up, by central differences: b's own slope
        // would share b's noise with the difference, and pull every match the
        // same way.
        // a's slope, and the sums of its products over the pixels used, are the
        // same at every step that uses the same pixels: found once.
        const auto atA = [&](int c, int r) { return double(imageA[std::size_t(r * side + c)]); };
        std::array<double, side * side> slopeX{}, slopeY{};
        for (int r = 1; r < side - 1; ++r)
            for (int c = 1; c < side - 1; ++c) {
                slopeX[std::size_t(r * side + c)] = 0.5 * (atA(c + 1, r) - atA(c - 1, r));
                slopeY[std::size_t(r * side + c)] = 0.5 * (atA(c, r + 1) - atA(c, r - 1));
            }
        double sumXX = 0, sumXY = 0, sumYY = 0;
        int used = 0, slopesX = 0, slopesY = 0;
        bool slopesSummed = false;
        for (int step = 0; step < count; ++step) {
            double ex = 0, ey = 0;
            // a's pixel (c, r) is b's (c - u, r - v): b's (c + ix + ax, r + iy + ay),
            // the same share between b's pixels everywhere, read from the spline's
            // coefficients c + ix - 1 to c + ix + 2. Neither frame's edge is
            // matched: b's only lends the spline its outermost, smallest weight.
            const double sx = -u0 - fx, sy = -v0 - fy;
            const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
            std::array<double, 4> wx{}, wy{};
            splineWeights(sx - ix, wx), splineWeights(sy - iy, wy);
            const int c0 = std::max(1, 1 - ix), c1 = std::min(side - 2, side - 3 - ix);
            const int r0 = std::max(1, 1 - iy), r1 = std::min(side - 2, side - 3 - iy);
            if (c1 < c0 || r1 < r0) return refuse(MatchRefusal::Unsure);
            if (!slopesSummed || ix != slopesX || iy != slopesY) {
                sumXX = 0, sumXY = 0, sumYY = 0, used = 0;
                for (int r = r0; r <= r1; ++r)
                    for (int c = c0; c <= c1; ++c) {
                        const double gx = slopeX[std::size_t(r * side + c)], gy = slopeY[std::size_t(r * side + c)];
                        sumXX += gx * gx, sumXY += gx * gy, sumYY += gy * gy;
                        ++used;
                    }
                slopesSummed = true, slopesX = ix, slopesY = iy;
            }
            double hxx = sumXX, hxy = sumXY, hyy = sumYY;
            // b read across first, each of the spline's rows needed, then down.
            std::array<double, std::size_t(side * side)> across{};
            for (int y = r0 + iy - 1; y <= r1 + iy + 2; ++y)
                for (int c = c0; c <= c1; ++c) {
                    const int x0 = c + ix - 1;
                    across[std::size_t(y * side + c)] = wx[0] * coefficient(x0, y) + wx[1] * coefficient(x0 + 1, y) +
                                                        wx[2] * coefficient(x0 + 2, y) + wx[3] * coefficient(x0 + 3, y);
                }
            for (int r = r0; r <= r1; ++r) {
                for (int c = c0; c <= c1; ++c) {
                    const int y0 = r + iy - 1;
                    const auto down = [&](int y) { return across[std::size_t(y * side + c)]; };
                    const double value = wy[0] * down(y0) + wy[1] * down(y0 + 1) + wy[2] * down(y0 + 2) + wy[3] * down(y0 + 3);
                    // e = a - b(c - u, r - v): de/dfx = b's slope across, near a's.
                    const double gx = slopeX[std::size_t(r * side + c)], gy = slopeY[std::size_t(r * side + c)];
                    const double e = atA(c, r) - value;
                    ex += e * gx, ey += e * gy;
                }
            }
            if (used < leastOverlap / 2) return refuse(MatchRefusal::Unsure);
            // One axis only: the other way is held near where it began, as far
            // as the little it shows allows, so that what it does show still
            // lines the two up and does not pull the one axis through their
            // slopes' coupling.
            if (only == 0) hyy += criteria.oneAxisShare * hxx;
            if (only == 1) hxx += criteria.oneAxisShare * hyy;
            const double det = hxx * hyy - hxy * hxy;
            if (!(det > 1e-9)) return refuse(MatchRefusal::Faint);
            // The step that minimises the sum of (e + gx dfx + gy dfy)^2.
            const double dfx = -(hyy * ex - hxy * ey) / det, dfy = -(hxx * ey - hxy * ex) / det;
            fx += dfx, fy += dfy;
            if (std::abs(fx) > criteria.subpixelReach || std::abs(fy) > criteria.subpixelReach)
                return refuse(MatchRefusal::Unsure);
            if (std::abs(dfx) + std::abs(dfy) < 1e-3) break;
        }
        return true;
    };
    // First on the frames smoothed, which reach the place from half a pixel
    // off; then on them barely smoothed, which tell it more surely.
    const bool along = criteria.edgesAlong;
    if (!steps(along ? lightly(a, 0.25) : sa, along ? lightly(b, 0.25) : sb, criteria.subpixelSteps)) return false;
    if (criteria.fineSteps > 0 &&
        !steps(lightly(a, criteria.fineSmoothing), lightly(b, criteria.fineSmoothing), criteria.fineSteps))
        return false;
    match.dx = u0 + fx;
    match.dy = v0 + fy;
    match.wholeX = only == 1 ? 0 : bu - radius, match.wholeY = only == 0 ? 0 : bv - radius;
    match.weight = criteria.weight;
    if (only >= 0) {
        match.oneAxis = true, match.axisX = only == 0 ? 1 : 0, match.axisY = only == 1 ? 1 : 0;
    }
    match.shareX = float(shareX), match.shareY = float(shareY);
    return true;
}

}  // namespace korvix::stitching
