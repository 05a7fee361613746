// SPDX-License-Identifier: GPL-3.0-or-later
#include "stitching/placement_problem.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace korvix::stitching {

// Where the counts alone put the frames, at the nominal scale.
Fit fromCounts(const CountsTrack& counts, const Priors& priors)
{
    const std::size_t n = counts.sumX.size();
    Fit fit;
    fit.scaleX = fit.scaleY = priors.nominalScale;
    fit.x.resize(n), fit.y.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        fit.x[k] = (counts.sumX[k] - counts.sumX[0]) * priors.nominalScale;
        fit.y[k] = (counts.sumY[k] - counts.sumY[0]) * priors.nominalScale;
    }
    const std::size_t stretches = std::size_t(counts.stretch.back()) + 1;
    fit.offsetX.assign(stretches, 0.0), fit.offsetY.assign(stretches, 0.0);
    return fit;
}

namespace {

// Frame k's motion since the one before, in the sensor's axes, turned onto
// the page as the sensor was halfway between the two frames, less its first
// order in the turn (the track keeps that read by read); and the same of its
// change with the turn.
void beyondFirstOrder(const CountsTrack& counts, std::size_t k, double turn, double& x, double& y, double& byTurnX,
                      double& byTurnY)
{
    const double dx = counts.sumX[k] - counts.sumX[k - 1], dy = counts.sumY[k] - counts.sumY[k - 1];
    const double t = 0.5 * (counts.minutes[k] + counts.minutes[k - 1]);
    const double angle = turn * t, c = std::cos(angle), s = std::sin(angle);
    x = c * dx - s * dy - (dx - angle * dy);
    y = s * dx + c * dy - (dy + angle * dx);
    byTurnX = -t * (s * dx + c * dy) + t * dy;
    byTurnY = t * (c * dx - s * dy) - t * dx;
}

}  // namespace

void turnedCounts(const CountsTrack& counts, double turn, TurnedCounts& out)
{
    const std::size_t n = counts.sumX.size();
    out.x.assign(n, 0.0), out.y.assign(n, 0.0), out.byTurnX.assign(n, 0.0), out.byTurnY.assign(n, 0.0);
    // To first order in the turn, the other axis's counts each weighed by
    // when they were read; beyond it, each frame's motion turned at its middle.
    double restX = 0, restY = 0, restTurnX = 0, restTurnY = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (k > 0) {
            double x = 0, y = 0, byTurnX = 0, byTurnY = 0;
            beyondFirstOrder(counts, k, turn, x, y, byTurnX, byTurnY);
            restX += x, restY += y, restTurnX += byTurnX, restTurnY += byTurnY;
        }
        const double acrossX = counts.acrossX[k] - counts.acrossX[0], acrossY = counts.acrossY[k] - counts.acrossY[0];
        out.x[k] = counts.sumX[k] - counts.sumX[0] - turn * acrossX + restX;
        out.y[k] = counts.sumY[k] - counts.sumY[0] + turn * acrossY + restY;
        out.byTurnX[k] = -acrossX + restTurnX;
        out.byTurnY[k] = acrossY + restTurnY;
    }
}

void countsBetween(const CountsTrack& counts, double turn, std::size_t a, std::size_t b, double& x, double& y)
{
    // As turnedCounts has them.
    x = counts.sumX[b] - counts.sumX[a] - turn * (counts.acrossX[b] - counts.acrossX[a]);
    y = counts.sumY[b] - counts.sumY[a] + turn * (counts.acrossY[b] - counts.acrossY[a]);
    for (std::size_t k = a + 1; k <= b; ++k) {
        double restX = 0, restY = 0, byTurnX = 0, byTurnY = 0;
        beyondFirstOrder(counts, k, turn, restX, restY, byTurnX, byTurnY);
        x += restX, y += restY;
    }
}

namespace {

// When a match of frames a and b is turned onto the page (t) and over how
// much of a time either side (h): halfway between the two, or at a's.
void matchTimes(std::size_t a, std::size_t b, const Fit& fit, const CountsTrack& counts, double& t, double& h)
{
    const double ta = counts.minutes[a], tb = fit.halfway ? counts.minutes[b] : ta;
    t = 0.5 * (ta + tb), h = 0.5 * (tb - ta);
}

// How a match of frames a and b is turned onto the page, and shortened.
void matchTurn(std::size_t a, std::size_t b, const Fit& fit, const CountsTrack& counts, double& c, double& s,
               double& shorter)
{
    double t = 0, h = 0;
    matchTimes(a, b, fit, counts, t, h);
    c = std::cos(fit.turn * t), s = std::sin(fit.turn * t);
    shorter = std::cos(fit.turn * h);
}

}  // namespace

void onPage(const Match& m, const Fit& fit, const CountsTrack& counts, double& x, double& y)
{
    double c = 1, s = 0;
    onPage(m, fit, counts, x, y, c, s);
}

void onPage(const Match& m, const Fit& fit, const CountsTrack& counts, double& x, double& y, double& c, double& s)
{
    double shorter = 1;
    matchTurn(m.a, m.b, fit, counts, c, s, shorter);
    x = shorter * (c * m.dx - s * m.dy);
    y = shorter * (s * m.dx + c * m.dy);
}

void axisOnPage(const Match& m, double c, double s, double& x, double& y)
{
    x = c * m.axisX - s * m.axisY;
    y = s * m.axisX + c * m.axisY;
    const double length = std::hypot(x, y);
    x /= length, y /= length;
}

void axisOnPage(const Match& m, const Fit& fit, const CountsTrack& counts, double& x, double& y)
{
    double c = 1, s = 0, shorter = 1;
    matchTurn(m.a, m.b, fit, counts, c, s, shorter);
    axisOnPage(m, c, s, x, y);
}

void inFramePixels(std::size_t a, std::size_t b, const Fit& fit, const CountsTrack& counts, double x, double y,
                   double& dx, double& dy)
{
    double c = 1, s = 0, shorter = 1;
    matchTurn(a, b, fit, counts, c, s, shorter);
    dx = (c * x + s * y) / shorter;
    dy = (c * y - s * x) / shorter;
}

Fit solve(const CountsTrack& counts, const std::vector<Match>& matches, const Fit& from, const Priors& priors,
          int mostSteps)
{
    const std::size_t n = counts.sumX.size();
    const std::size_t stretches = std::size_t(counts.stretch.back()) + 1;
    // Unknowns, for each axis: P[1..n-1] (P[0] is 0), d for each stretch, c;
    // then w.
    // Every frame's place is an unknown, the first's too: the places and
    // the counts' offsets may then all move together without changing any
    // equation, a direction the solve leaves as it found it, and the first
    // frame is put back at 0, 0 afterwards. Held at 0, 0 in the solve, it
    // would be that one frame's equations alone that kept the whole scan
    // from moving with its offsets, and the solve would creep, the longer
    // the scan the slower.
    const std::size_t block = n + stretches + 1;
    const std::size_t turnAt = 2 * block;
    const std::size_t unknowns = turnAt + 1;
    const auto placeAt = [&](int axis, std::size_t k) { return std::size_t(axis) * block + k; };
    const auto offsetAt = [&](int axis, std::size_t stretch) { return std::size_t(axis) * block + n + stretch; };
    const auto stretchOffsetAt = [&](int axis, std::size_t k) {
        return offsetAt(axis, std::size_t(counts.stretch[k]));
    };
    const auto perPixelAt = [&](int axis) { return std::size_t(axis) * block + n + stretches; };
    struct Term {
        std::size_t at;
        double coefficient;
    };
    struct Equation {
        std::array<Term, 5> terms;
        int count;
        double target, weight;
    };
    // The equations packed, as a multiply streams them: each one's weight
    // and number of terms, then the terms' unknowns and coefficients one
    // after another, in about half the room each took whole (they are most
    // of a long scan's memory in the solve). What the right-hand side and
    // the preconditioner need is taken from each as it comes, in the same
    // order as before, so the sums are the same to the last bit.
    std::vector<std::uint8_t> termCount;
    std::vector<double> weightOf, coefficientOf;
    std::vector<std::uint32_t> unknownOf;
    const std::size_t expected = 4 * n + 2 * matches.size() + 2 * stretches + 4;
    termCount.reserve(expected), weightOf.reserve(expected);
    unknownOf.reserve(3 * expected), coefficientOf.reserve(3 * expected);
    std::vector<double> b(unknowns, 0.0), diagonal(unknowns, 0.0);
    const auto add = [&](const Equation& e) {
        termCount.push_back(std::uint8_t(e.count));
        weightOf.push_back(e.weight);
        for (int t = 0; t < e.count; ++t) {
            const Term& term = e.terms[std::size_t(t)];
            unknownOf.push_back(std::uint32_t(term.at));
            coefficientOf.push_back(term.coefficient);
            b[term.at] += e.weight * term.coefficient * e.target;
            diagonal[term.at] += e.weight * term.coefficient * term.coefficient;
        }
    };
    const auto position = [&](int axis, std::size_t frame, double coefficient, Equation& e) {
        e.terms[std::size_t(e.count++)] = {placeAt(axis, frame), coefficient};
    };
    // The counts turned as the last solve had the turn, and their change
    // with it: c P + d = Q(w) ~ Q(w0) + (w - w0) Q'(w0).
    TurnedCounts turned;
    turnedCounts(counts, from.turn, turned);
    for (int axis = 0; axis < 2; ++axis) {
        const std::vector<double>& sum = axis == 0 ? turned.x : turned.y;
        const std::vector<double>& byTurn = axis == 0 ? turned.byTurnX : turned.byTurnY;
        const std::vector<double>& placed = axis == 0 ? from.x : from.y;
        const double c0 = 1.0 / (axis == 0 ? from.scaleX : from.scaleY);
        for (std::size_t k = 0; k < n; ++k) {
            // c P ~ c0 P + P0 c - c0 P0.
            Equation e{};
            position(axis, k, c0, e);
            e.terms[std::size_t(e.count++)] = {perPixelAt(axis), placed[k]};
            e.terms[std::size_t(e.count++)] = {turnAt, -byTurn[k]};
            e.terms[std::size_t(e.count++)] = {stretchOffsetAt(axis, k), 1};
            e.target = sum[k] - from.turn * byTurn[k] + c0 * placed[k];
            e.weight = priors.countWeight;
            add(e);
        }
        for (std::size_t stretch = 0; stretch + 1 < stretches; ++stretch) {
            Equation jump{};
            jump.terms[0] = {offsetAt(axis, stretch + 1), 1};
            jump.terms[1] = {offsetAt(axis, stretch), -1};
            jump.count = 2;
            jump.target = 0;
            jump.weight = priors.gapWeight;
            add(jump);
        }
        add({{Term{perPixelAt(axis), 1}}, 1, 1.0 / priors.nominalScale, priors.scalePriorWeight});
    }
    add({{Term{perPixelAt(0), 1}, Term{perPixelAt(1), -1}}, 2, 0, priors.scaleTieWeight});
    for (const Match& m : matches) {
        // Pb - Pa = cos(w h) R(w t) m, t halfway between the two frames'
        // times, h half the time between (onPage), linearised in w about
        // the last solve: its change with w is
        // -h sin(w h) R(w t) m + cos(w h) t R'(w t) m.
        double t = 0, h = 0, c = 1, s = 0, shorter = 1;
        matchTimes(m.a, m.b, from, counts, t, h);
        matchTurn(m.a, m.b, from, counts, c, s, shorter);
        const double shortening = -h * std::sin(from.turn * h);
        const double rx = c * m.dx - s * m.dy, ry = s * m.dx + c * m.dy;
        const double turnedX = shorter * rx, turnedY = shorter * ry;
        const double byTurnX = shortening * rx - shorter * t * ry, byTurnY = shortening * ry + shorter * t * rx;
        // Told along one way on the page: n . (Pb - Pa) = n . (the above),
        // n turned onto the page as the last solve had it.
        const auto alongWay = [&](double nx, double ny, double weight) {
            Equation e{};
            position(0, m.b, nx, e);
            position(0, m.a, -nx, e);
            position(1, m.b, ny, e);
            position(1, m.a, -ny, e);
            const double along = nx * byTurnX + ny * byTurnY;
            e.terms[std::size_t(e.count++)] = {turnAt, -along};
            e.target = nx * turnedX + ny * turnedY - from.turn * along;
            e.weight = weight;
            add(e);
        };
        if (m.oneAxis) {
            // Along its axis alone.
            double nx = 0, ny = 0;
            axisOnPage(m, c, s, nx, ny);
            alongWay(nx, ny, m.weight * m.trust);
            continue;
        }
        if (unevenShares(m)) {
            // Along a's across and down, each as surely as it tells it: a's
            // axes, not the page's, once the sensor has turned far.
            alongWay(c, s, m.weight * m.trust * m.shareX);
            alongWay(-s, c, m.weight * m.trust * m.shareY);
            continue;
        }
        for (int axis = 0; axis < 2; ++axis) {
            Equation e{};
            position(axis, m.b, 1, e);
            position(axis, m.a, -1, e);
            const double byTurn = axis == 0 ? byTurnX : byTurnY;
            e.terms[std::size_t(e.count++)] = {turnAt, -byTurn};
            e.target = (axis == 0 ? turnedX : turnedY) - from.turn * byTurn;
            e.weight = m.weight * m.trust;
            add(e);
        }
    }
    add({{Term{turnAt, 1}}, 1, 0, priors.turnPriorWeight});

    // Start from where the last step left everything.
    std::vector<double> u(unknowns, 0.0);
    for (std::size_t k = 0; k < n; ++k) u[placeAt(0, k)] = from.x[k], u[placeAt(1, k)] = from.y[k];
    for (std::size_t k = 0; k < stretches; ++k) u[offsetAt(0, k)] = from.offsetX[k], u[offsetAt(1, k)] = from.offsetY[k];
    u[perPixelAt(0)] = 1.0 / from.scaleX;
    u[perPixelAt(1)] = 1.0 / from.scaleY;
    u[turnAt] = from.turn;
    const auto multiply = [&](const std::vector<double>& v, std::vector<double>& out) {
        std::fill(out.begin(), out.end(), 0.0);
        const std::uint32_t* unknown = unknownOf.data();
        const double* coefficient = coefficientOf.data();
        for (std::size_t e = 0; e < termCount.size(); ++e) {
            const int count = termCount[e];
            double dot = 0;
            for (int t = 0; t < count; ++t) dot += coefficient[t] * v[unknown[t]];
            for (int t = 0; t < count; ++t) out[unknown[t]] += weightOf[e] * coefficient[t] * dot;
            unknown += count, coefficient += count;
        }
    };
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
    // Each solve starts where the last left off, and the next goes on from
    // here: 250 steps are enough (a scan of a page takes at most
    // about 200), and bound the work where the matches tie each frame only
    // to its neighbours in time (a hand held still while the sensor turns
    // far), which converges slowly.
    mostSteps = std::min(20 * int(unknowns) + 100, mostSteps);
    for (int iteration = 0; iteration < mostSteps; ++iteration) {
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
    // The first frame back at 0, 0, the counts' offsets moved with it.
    const double firstX = u[placeAt(0, 0)], firstY = u[placeAt(1, 0)];
    for (std::size_t k = 0; k < n; ++k) fit.x[k] = u[placeAt(0, k)] - firstX, fit.y[k] = u[placeAt(1, k)] - firstY;
    fit.x[0] = fit.y[0] = 0;
    for (std::size_t k = 0; k < stretches; ++k) {
        fit.offsetX.push_back(u[offsetAt(0, k)] + firstX / from.scaleX);
        fit.offsetY.push_back(u[offsetAt(1, k)] + firstY / from.scaleY);
    }
    fit.scaleX = u[perPixelAt(0)] > 0 ? 1.0 / u[perPixelAt(0)] : from.scaleX;
    fit.scaleY = u[perPixelAt(1)] > 0 ? 1.0 / u[perPixelAt(1)] : from.scaleY;
    fit.turn = u[turnAt];
    fit.halfway = from.halfway;
    return fit;
}

}  // namespace korvix::stitching
