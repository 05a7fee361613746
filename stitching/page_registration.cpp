// SPDX-License-Identifier: GPL-3.0-or-later
#include "stitching/page_registration.h"

#include "stitching/painters.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace korvix::stitching {

namespace {

// The page read between its pixels by cubic convolution, with its slope
// each way; false where any of the 4 x 4 pixels it takes is unpainted.
// Read bilinearly instead, the page's finer detail lags behind the place
// it is read at and pulls every frame towards the nearest half pixel.
bool readPage(const files::LevelImage& page, double x, double y, double& level, double& slopeX, double& slopeY)
{
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    if (ix < 1 || iy < 1 || ix + 2 >= page.width || iy + 2 >= page.height) return false;
    const auto at = [&](int i, int j) { return page.levels[std::size_t(j) * std::size_t(page.width) + std::size_t(i)]; };
    for (int j = iy - 1; j <= iy + 2; ++j)
        for (int i = ix - 1; i <= ix + 2; ++i)
            if (at(i, j) == files::LevelImage::unpainted) return false;
    std::array<double, 4> wx{}, dx{}, wy{}, dy{};
    cubicWeights(x - ix, wx), cubicSlopes(x - ix, dx);
    cubicWeights(y - iy, wy), cubicSlopes(y - iy, dy);
    level = slopeX = slopeY = 0;
    for (std::size_t j = 0; j < 4; ++j) {
        double row = 0, rowSlope = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const double l = at(ix - 1 + int(i), iy - 1 + int(j));
            row += wx[i] * l, rowSlope += dx[i] * l;
        }
        level += wy[j] * row, slopeX += wy[j] * rowSlope, slopeY += dy[j] * row;
    }
    return true;
}

// The page without what lies at the edge of what the frames cover: few of
// their samples tell it, and from one side only.
files::LevelImage innerOf(const files::LevelImage& page)
{
    files::LevelImage inner = page;
    const auto painted = [&](int i, int j) {
        return i >= 0 && j >= 0 && i < page.width && j < page.height &&
               page.levels[std::size_t(j) * std::size_t(page.width) + std::size_t(i)] != files::LevelImage::unpainted;
    };
    for (int j = 0; j < page.height; ++j)
        for (int i = 0; i < page.width; ++i)
            if (!painted(i - 1, j) || !painted(i + 1, j) || !painted(i, j - 1) || !painted(i, j + 1))
                inner.levels[std::size_t(j) * std::size_t(page.width) + std::size_t(i)] = files::LevelImage::unpainted;
    return inner;
}

// How far frame k lies from where the page says, by Gauss-Newton steps on
// the squared difference of its levels from the page's where its cells
// fall; false where too few of them fall on the page, its slopes there
// go one way only, or the steps go further than the page can tell.
bool shiftOf(const files::LevelImage& page, const MosaicBounds& bounds, const Placement& placement, const Levels& levels,
             std::size_t k, const PageRegistration& settings, double& dx, double& dy)
{
    const double centre = side / 2.0;
    const double angle = k < placement.angle.size() ? placement.angle[k] : 0.0;
    const double c = std::cos(angle), s = std::sin(angle);
    // A frame's cell (column, row) covers the page about its centre's
    // place; the page's pixel i covers i to i + 1.
    const double originX = placement.x[k] + centre - double(bounds.left) - 0.5;
    const double originY = placement.y[k] + centre - double(bounds.top) - 0.5;
    dx = dy = 0;
    for (int step = 0; step < settings.steps; ++step) {
        double xx = 0, xy = 0, yy = 0, ex = 0, ey = 0;
        int used = 0;
        for (int row = 0; row < side; ++row)
            for (int column = 0; column < side; ++column) {
                const double u = column + 0.5 - centre, v = row + 0.5 - centre;
                double level = 0, slopeX = 0, slopeY = 0;
                if (!readPage(page, originX + dx + c * u - s * v, originY + dy + s * u + c * v, level, slopeX, slopeY))
                    continue;
                const double e = double(levels[std::size_t(row * side + column)]) - level;
                xx += slopeX * slopeX, xy += slopeX * slopeY, yy += slopeY * slopeY;
                ex += e * slopeX, ey += e * slopeY;
                ++used;
            }
        const double det = xx * yy - xy * xy;
        if (used < settings.fewestPixels || !(det > 1e-6)) return false;
        // The slopes' spread along the way they go least and most.
        const double mean = 0.5 * (xx + yy), spread = std::sqrt(0.25 * (xx - yy) * (xx - yy) + xy * xy);
        if (mean - spread < settings.oneWay * (mean + spread)) return false;
        dx += (yy * ex - xy * ey) / det;
        dy += (xx * ey - xy * ex) / det;
        if (std::abs(dx) > settings.most || std::abs(dy) > settings.most) return false;
    }
    return true;
}

}  // namespace

bool shiftOntoPage(const std::vector<RecordedFrame>& recording, const std::vector<Levels>& levels, Placement& placement,
                   int rounds, const PageRegistration& settings, const std::function<bool(int)>& goOn)
{
    const std::size_t n = placement.frames.size();
    if (n < 2) return true;
    std::vector<bool> moved(n, false);
    std::vector<double> shiftX(n), shiftY(n);
    for (int round = 0; round < rounds; ++round) {
        if (goOn && !goOn(round)) return false;
        MosaicBounds bounds;
        try {
            bounds = boundsOf(placement);
        } catch (const MosaicRefused&) {
            return true;
        }
        const files::LevelImage page = innerOf(reconstructedMosaic(recording, placement, bounds));
        for (std::size_t k = 0; k < n; ++k) {
            double dx = 0, dy = 0;
            shiftX[k] = shiftY[k] = 0;
            if (!shiftOf(page, bounds, placement, levels[k], k, settings, dx, dy)) continue;
            if (!moved[k] && std::hypot(dx, dy) < settings.least) continue;
            shiftX[k] = dx, shiftY[k] = dy;
            moved[k] = true;
        }
        // The first frame stays at 0, 0, the rest moved with it.
        for (std::size_t k = 0; k < n; ++k) {
            placement.x[k] += shiftX[k] - shiftX[0];
            placement.y[k] += shiftY[k] - shiftY[0];
        }
    }
    return true;
}

}  // namespace korvix::stitching
