// SPDX-License-Identifier: GPL-3.0-or-later
// How faithful a scan-mode mosaic is: the simulated sensor glides over the
// generated page on its own path, at its top speed and at twice it, with
// none of a real sensor's flaws, each alone, and all together, while frames
// are read every 50 ms (on a clock moved by hand, so the run is exact and
// quick); then the mosaic is compared with the page. Beside it, every
// frame painted where it truly was: the last frame over each pixel, as the
// live canvas paints, and the average of every frame over it.
//
//   placed:  the share of painted cells that landed within one pixel of
//            where their page pixel belongs, the mosaic shifted by the whole
//            pixels that put the most there;
//   error:   the mean level difference between the mosaic and the page,
//            pixel by pixel where both exist, the mosaic lined up with the
//            page by the shift, to a sixteenth of a pixel, that fits best
//            (a mosaic may sit between the page's pixels);
//   drift:   the largest placement error of any cell, in pixels, each way.
//
// Run by hand: ./build/bench/fidelity_bench [flaws...]
//
// With --live first, the live stitcher instead: each frame handed to it as
// the scan reads it, and timed; how many of the frames placed so far lie
// within one pixel every half second; where it ends; what it painted again.
//   ./build/bench/fidelity_bench --live [flaws...] [long] [pages]
//
// With --page=FILE, a picture of the user's own (PNG, JPEG, BMP or PGM, one
// picture pixel a sensor pixel, as --sim-page takes it) instead: the whole
// figure at top speed along both paths, with each flaw set named, or all.
// --seed=N draws the flaws' noise and jitter afresh (1 otherwise).
//   ./build/bench/fidelity_bench --page=photo.jpg --seed=2 [flaws...]
#include "acquisition/acquisition_session.h"
#include "imaging/mosaic_image.h"
#include "imaging/whole_canvas.h"
#include "imaging/window_area.h"
#include "model/frame_geometry.h"
#include "stitching/frame_matcher.h"
#include "stitching/live_stitcher.h"
#include "stitching/painters.h"
#include "stitching/restitcher.h"
#include "simsensor/glide_path.h"
#include "simsensor/sensor_registers.h"
#include "simsensor/serial_interface.h"
#include "simsensor/simulated_bus.h"
#include "app/command_line.h"
#include "app/sim_flaws.h"
#include "app/sim_page.h"
#include "model/quoted.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvix::bench {
namespace {

// A second way of moving: a hand that sweeps to and fro with its strokes
// neither even nor repeating, drifting down the page and back with a
// wobble, never faster than the glide.
class HandPath : public sim::SensorPath {
public:
    HandPath(int pageWidth, int pageHeight, double speed)
        : centreX_((pageWidth - 18) / 2.0), centreY_((pageHeight - 18) / 2.0), speed_(speed)
    {
    }
    [[nodiscard]] sim::ViewPosition at(std::int64_t nanoseconds) const override
    {
        const double t = double(nanoseconds) * 1e-9 * speed_, turn = 2 * std::numbers::pi;
        return {centreX_ + 100 * std::sin(turn * t / 4.3 + 0.4 * std::sin(turn * t / 9.7)),
                centreY_ + 85 * std::sin(turn * t / 58.7) + 3 * std::sin(turn * t / 2.9)};
    }

private:
    double centreX_, centreY_, speed_;
};

// A page with little to see: plain paper, a faint slow wash and a grain of
// a level either way.
sim::Surface plainPage()
{
    constexpr int size = 768;
    std::vector<std::uint8_t> levels(std::size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            std::uint32_t h = std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA77u;
            h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12;
            const double level = 40 + 1.5 * std::sin(x * 0.05) * std::cos(y * 0.04) + double(h % 3) - 1;
            levels[std::size_t(y) * size + std::size_t(x)] = static_cast<std::uint8_t>(std::lround(level));
        }
    return sim::Surface{size, size, std::move(levels)};
}

// Pages that fool a matcher, each with a grain of a level either way
// (paper is never quite even): stripes 6 pixels apart, a checkerboard of
// 4-pixel squares, flat bands with edges one way only, and sparse texture
// (a few small dots on plain paper).
sim::Surface trickyPage(const std::string& kind)
{
    constexpr int size = 768;
    std::vector<std::uint8_t> levels(std::size_t(size) * size);
    // Band edges at uneven places, 8 to 60 pixels apart.
    std::vector<int> bandOf(size);
    for (int x = 0, band = 0, next = 0; x < size; ++x) {
        if (x == next) ++band, next = x + 8 + int((std::uint32_t(band) * 2654435761u >> 7) % 53);
        bandOf[std::size_t(x)] = band;
    }
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            std::uint32_t h = std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA77u;
            h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12;
            double level = 40;
            if (kind == "stripes") level = (x / 3) % 2 == 0 ? 50 : 20;
            if (kind == "checkerboard") level = (x / 4 + y / 4) % 2 == 0 ? 50 : 20;
            if (kind == "bands") level = 15 + double((std::uint32_t(bandOf[std::size_t(x)]) * 40503u >> 3) % 36);
            if (kind == "sparse") {
                // A dark dot of 3 x 3 pixels in about one 16 x 16 square in three.
                const int cx = x / 16, cy = y / 16;
                std::uint32_t d = std::uint32_t(cx) * 0x27D4EB2Fu ^ std::uint32_t(cy) * 0x165667B1u;
                d ^= d >> 13, d *= 0x85EBCA77u, d ^= d >> 16;
                const int dx = int(d % 13), dy = int((d >> 8) % 13);
                if (d % 3 == 0 && x % 16 >= dx && x % 16 < dx + 3 && y % 16 >= dy && y % 16 < dy + 3) level = 12;
            }
            levels[std::size_t(y) * size + std::size_t(x)] = static_cast<std::uint8_t>(std::lround(level + double(h % 3) - 1));
        }
    return sim::Surface{size, size, std::move(levels)};
}

std::unique_ptr<sim::SensorPath> pathOf(bool hand, const sim::Surface& page, double speed)
{
    if (hand) return std::make_unique<HandPath>(page.width(), page.height(), speed);
    return std::make_unique<sim::GlidePath>(page.width(), page.height(), speed);
}

// The simulated chip over a page, along a path, on the simulated bus.
class BenchSensor {
public:
    BenchSensor(const sim::Clock& clock, sim::Surface page, bool hand, double speed, const sim::SensorFlaws& flaws)
        : surface_(std::move(page)),
          path_(pathOf(hand, surface_, speed)),
          registers_(surface_, *path_, clock, sim::PixelReadiness{}, flaws),
          serial_(registers_, clock),
          bus_(serial_)
    {
    }
    [[nodiscard]] PortIo& port() { return bus_; }
    [[nodiscard]] const sim::Surface& surface() const { return surface_; }
    [[nodiscard]] const sim::SensorRegisters& registers() const { return registers_; }

private:
    sim::Surface surface_;
    std::unique_ptr<sim::SensorPath> path_;
    sim::SensorRegisters registers_;
    sim::SerialInterface serial_;
    sim::SimulatedBus bus_;
};

// Where each cell lies from where it truly was, by whole pixels, tallied
// by offset: a mosaic shows the page wherever it sits, so it is judged
// lined up with the page by the whole-pixel shift that puts the most cells
// within a pixel. Anchored on the first frame's first cell, one frame
// placed a pixel off counted against every other.
class OffsetTally {
public:
    void add(int x, int y)
    {
        ++cells_;
        if (std::abs(x) > reach || std::abs(y) > reach) {
            far_.emplace_back(x, y);  // too far to be lined up by
            return;
        }
        ++counts_[index(x, y)];
    }
    struct Best {
        double within = 0;  // per cent
        int worstX = 0, worstY = 0;
        int shiftX = 0, shiftY = 0;  // taken off each offset
    };
    [[nodiscard]] Best best() const
    {
        Best best;
        long most = 0;
        for (int cy = 1 - reach; cy < reach; ++cy)
            for (int cx = 1 - reach; cx < reach; ++cx) {
                long near = 0;
                for (int y = cy - 1; y <= cy + 1; ++y)
                    for (int x = cx - 1; x <= cx + 1; ++x) near += counts_[index(x, y)];
                // Of shifts as good, the least.
                if (near > most || (near == most && near > 0 &&
                                    std::abs(cx) + std::abs(cy) < std::abs(best.shiftX) + std::abs(best.shiftY))) {
                    most = near, best.shiftX = cx, best.shiftY = cy;
                }
            }
        const auto worst = [&](int x, int y) {
            best.worstX = std::max(best.worstX, std::abs(x - best.shiftX));
            best.worstY = std::max(best.worstY, std::abs(y - best.shiftY));
        };
        for (int y = -reach; y <= reach; ++y)
            for (int x = -reach; x <= reach; ++x)
                if (counts_[index(x, y)] > 0) worst(x, y);
        for (const auto& [x, y] : far_) worst(x, y);
        best.within = 100.0 * double(most) / double(std::max(cells_, 1L));
        return best;
    }

private:
    static constexpr int reach = 64, side = 2 * reach + 1;
    [[nodiscard]] static std::size_t index(int x, int y) { return std::size_t((y + reach) * side + x + reach); }
    std::vector<long> counts_ = std::vector<long>(std::size_t(side * side), 0);
    std::vector<std::pair<int, int>> far_;
    long cells_ = 0;
};

// Paints on the canvas and checks each cell's place against where the
// chip's view truly was; paints the cell there too, on the best canvas.
class PlacementArea : public DrawingArea {
public:
    PlacementArea(WholeCanvas& canvas, WholeCanvas& best, const BenchSensor& sensor)
        : canvas_(canvas), best_(best), sensor_(sensor)
    {
    }

    void useDevicePixels() override
    {
        canvas_.useDevicePixels();
        best_.useDevicePixels();
    }
    void setUserHeight(float units) override { canvas_.setUserHeight(units); }
    void setUserWidth(float units) override { canvas_.setUserWidth(units); }
    [[nodiscard]] float width() const override { return canvas_.width(); }
    [[nodiscard]] float height() const override { return canvas_.height(); }
    void clear() override
    {
        canvas_.clear();
        best_.clear();
    }
    void fillBox(float x1, float y1, float x2, float y2, Rgb24 colour) override
    {
        canvas_.fillBox(x1, y1, x2, y2, colour);
        const auto k = static_cast<int>(cell_++ % 324);
        const int column = k / 18, row = 17 - k % 18;
        // The pixel the box's centre falls in, and the page pixel it shows.
        const int x = int(std::floor(0.5f * (x1 + x2))), y = int(std::floor(0.5f * (y1 + y2)));
        const sim::ViewPosition truth = sensor_.registers().truePixel(column, row);
        const int pageX = int(std::floor(truth.x)), pageY = int(std::floor(truth.y));
        if (!anchored_) {
            offsetX_ = pageX - x, offsetY_ = pageY - y;
            anchored_ = true;
        }
        tally_.add(x + offsetX_ - pageX, y + offsetY_ - pageY);
        const float bx = float(pageX - offsetX_), by = float(pageY - offsetY_);
        best_.fillBox(bx, by, bx + 1, by + 1, colour);
    }

    int offsetX_ = 0, offsetY_ = 0;
    OffsetTally tally_;

private:
    WholeCanvas& canvas_;
    WholeCanvas& best_;
    const BenchSensor& sensor_;
    long cell_ = 0;
    bool anchored_ = false;
};

// The mean level difference between a mosaic and the page, where both
// exist, the mosaic's top-left pixel on the page at (pageX, pageY), read
// between the page's pixels (bilinearly) where that falls between them;
// every `stride`th pixel each way.
double levelErrorAt(const files::LevelImage& mosaic, const sim::Surface& page, double pageX, double pageY,
                    int stride = 1)
{
    const int ix = int(std::floor(pageX)), iy = int(std::floor(pageY));
    const double fx = pageX - ix, fy = pageY - iy;
    double errorSum = 0;
    long compared = 0;
    for (int y = 0; y < mosaic.height; y += stride) {
        for (int x = 0; x < mosaic.width; x += stride) {
            const std::uint8_t level = mosaic.levels[std::size_t(y) * std::size_t(mosaic.width) + std::size_t(x)];
            if (level == files::LevelImage::unpainted) continue;
            const int px = x + ix, py = y + iy;
            const double top = (1 - fx) * page.level(px, py) + fx * page.level(px + 1, py);
            const double bottom = (1 - fx) * page.level(px, py + 1) + fx * page.level(px + 1, py + 1);
            errorSum += std::abs(double(level) - ((1 - fy) * top + fy * bottom));
            ++compared;
        }
    }
    return compared > 0 ? errorSum / double(compared) : 0;
}

// The same at the shift from (pageX, pageY), within two pixels each way
// and to a sixteenth of a pixel, that fits best: a whole-pixel shift
// alone charges a mosaic that sits between the page's pixels with the
// page's grain.
double levelError(const files::LevelImage& mosaic, const sim::Surface& page, long pageX, long pageY)
{
    double bestX = double(pageX), bestY = double(pageY);
    double best = levelErrorAt(mosaic, page, bestX, bestY, 3);
    for (const double step : {1.0, 0.5, 0.25, 0.125, 0.0625}) {
        const double centreX = bestX, centreY = bestY;
        const int reach = step == 1.0 ? 2 : 1;
        for (int j = -reach; j <= reach; ++j)
            for (int i = -reach; i <= reach; ++i) {
                if (i == 0 && j == 0) continue;
                const double x = centreX + i * step, y = centreY + j * step;
                const double e = levelErrorAt(mosaic, page, x, y, 3);
                if (e < best) best = e, bestX = x, bestY = y;
            }
    }
    return levelErrorAt(mosaic, page, bestX, bestY);
}

// Where each of a frame's cells truly was on the page, by whole pixels.
using CellsTruth = std::array<std::pair<int, int>, frameCells>;

CellsTruth trueCellsOf(const sim::SensorRegisters& registers)
{
    CellsTruth cells{};
    for (int r = 0; r < frameSide; ++r)
        for (int c = 0; c < frameSide; ++c) {
            const sim::ViewPosition at = registers.truePixel(c, r);
            cells[std::size_t(r * frameSide + c)] = {int(std::floor(at.x)), int(std::floor(at.y))};
        }
    return cells;
}

// The average of every frame's cells painted where they truly were, its
// top-left pixel told in (left, top), page pixels.
files::LevelImage averageAtTruePlaces(const std::vector<RecordedFrame>& recording,
                                      const std::vector<CellsTruth>& truth, long& left,
                                      long& top)
{
    int minX = 1 << 30, minY = minX, maxX = -minX, maxY = maxX;
    for (std::size_t f = 0; f < recording.size(); ++f) {
        if (!recording[f].scanning || recording[f].silent) continue;
        for (const auto& [x, y] : truth[f]) {
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    }
    files::LevelImage image;
    if (maxX < minX) return image;
    image.width = maxX - minX + 1, image.height = maxY - minY + 1;
    std::vector<std::uint32_t> sum(std::size_t(image.width) * std::size_t(image.height), 0), count(sum.size(), 0);
    for (std::size_t f = 0; f < recording.size(); ++f) {
        if (!recording[f].scanning || recording[f].silent) continue;
        for (std::size_t k = 0; k < 324; ++k) {
            const auto [x, y] = truth[f][k];
            const std::size_t i = std::size_t(y - minY) * std::size_t(image.width) + std::size_t(x - minX);
            sum[i] += recording[f].bytes[k] & 0x3F;
            ++count[i];
        }
    }
    image.levels.resize(sum.size());
    for (std::size_t i = 0; i < sum.size(); ++i) {
        image.levels[i] = count[i] == 0 ? files::LevelImage::unpainted
                                        : static_cast<std::uint8_t>((sum[i] + count[i] / 2) / count[i]);
    }
    left = minX, top = minY;
    return image;
}

// The same for a canvas, offset from the page by (offsetX, offsetY).
double levelError(const WholeCanvas& canvas, const sim::Surface& page, int offsetX, int offsetY)
{
    const PixelRect painted = canvas.painted();
    return levelError(files::mosaicOf(canvas), page, painted.x + offsetX, painted.y + offsetY);
}

// How many cells of the placed frames lie within one pixel of where they
// truly were, and the worst, the first frame's place taken as the truth.
struct Accuracy {
    double within = 0;  // per cent
    int worstX = 0, worstY = 0;
    long offX = 0, offY = 0;  // from the placement to the page
};

Accuracy accuracyOf(const stitching::Placement& placement,
                    const std::vector<CellsTruth>& truth)
{
    Accuracy accuracy;
    OffsetTally tally;
    for (std::size_t k = 0; k < placement.frames.size(); ++k) {
        const auto& cellsTruth = truth[placement.frames[k]];
        if (k == 0) {
            const stitching::CellPixel first = stitching::cellPixel(placement, 0, 0, 0);
            accuracy.offX = cellsTruth[0].first - first.x, accuracy.offY = cellsTruth[0].second - first.y;
        }
        for (int r = 0; r < frameSide; ++r)
            for (int c = 0; c < frameSide; ++c) {
                const auto [tx, ty] = cellsTruth[std::size_t(r * frameSide + c)];
                const stitching::CellPixel at = stitching::cellPixel(placement, k, c, r);
                tally.add(int(at.x + accuracy.offX - tx), int(at.y + accuracy.offY - ty));
            }
    }
    const OffsetTally::Best best = tally.best();
    accuracy.within = best.within;
    accuracy.worstX = best.worstX, accuracy.worstY = best.worstY;
    accuracy.offX -= best.shiftX, accuracy.offY -= best.shiftY;
    return accuracy;
}

// How far the placed frames' cells lie from where they truly were, in
// pixels between pixels: the root mean square over every cell, the whole
// placement moved by the shift that fits best (the mean); and of that,
// what is global: how much larger or smaller, and how turned, the placed
// frames' centres lie against the true ones.
struct PlaceError {
    double rms = 0;        // pixels
    double scale = 0;      // per cent, + for too large
    double turn = 0;       // degrees
};

struct TruePlace {
    double x, y, angle;  // a frame's picture: its corner, as the placement's, and its turn
};

PlaceError placeErrorOf(const stitching::Placement& placement, const std::vector<TruePlace>& truth)
{
    PlaceError error;
    const std::size_t n = placement.frames.size();
    if (n < 2) return error;
    constexpr double centre = 9;
    // A few cells of each frame: its corners, its centre.
    const std::array<std::pair<double, double>, 5> cells = {{{-8.5, -8.5}, {8.5, -8.5}, {-8.5, 8.5}, {8.5, 8.5}, {0, 0}}};
    std::vector<std::pair<double, double>> placed, truly;
    placed.reserve(n * cells.size()), truly.reserve(n * cells.size());
    double mx = 0, my = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const TruePlace& t = truth[placement.frames[k]];
        const double a = k < placement.angle.size() ? placement.angle[k] : 0.0;
        for (const auto& [u, v] : cells) {
            placed.emplace_back(placement.x[k] + centre + std::cos(a) * u - std::sin(a) * v,
                                placement.y[k] + centre + std::sin(a) * u + std::cos(a) * v);
            truly.emplace_back(t.x + centre + std::cos(t.angle) * u - std::sin(t.angle) * v,
                               t.y + centre + std::sin(t.angle) * u + std::cos(t.angle) * v);
            mx += placed.back().first - truly.back().first, my += placed.back().second - truly.back().second;
        }
    }
    mx /= double(placed.size()), my /= double(placed.size());
    double sum = 0;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const double ex = placed[i].first - truly[i].first - mx, ey = placed[i].second - truly[i].second - my;
        sum += ex * ex + ey * ey;
    }
    error.rms = std::sqrt(sum / double(placed.size()));
    // The similarity that takes the true centres nearest the placed ones.
    double px = 0, py = 0, tx = 0, ty = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const TruePlace& t = truth[placement.frames[k]];
        px += placement.x[k], py += placement.y[k], tx += t.x, ty += t.y;
    }
    px /= double(n), py /= double(n), tx /= double(n), ty /= double(n);
    double dot = 0, cross = 0, norm = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const TruePlace& t = truth[placement.frames[k]];
        const double ax = t.x - tx, ay = t.y - ty, bx = placement.x[k] - px, by = placement.y[k] - py;
        dot += ax * bx + ay * by, cross += ax * by - ay * bx, norm += ax * ax + ay * ay;
    }
    if (norm > 0) {
        error.scale = 100 * (std::hypot(dot, cross) / norm - 1);
        error.turn = std::atan2(cross, dot) * 180 / std::numbers::pi;
    }
    return error;
}

// How long the matcher finds consecutive frames' offsets, against the
// true ones, each way: the least-squares ratio of found to true, over the
// pairs it matches from their true offset (1: neither short nor long).
struct OffsetRatio {
    double across = 0, down = 0;
};

OffsetRatio consecutiveRatio(const std::vector<RecordedFrame>& recording, const std::vector<std::size_t>& frames,
                             const std::vector<TruePlace>& truth)
{
    const stitching::MatchCriteria criteria;
    double fx = 0, tx = 0, fy = 0, ty = 0;
    for (std::size_t k = 0; k + 1 < frames.size(); ++k) {
        const TruePlace& a = truth[frames[k]];
        const TruePlace& b = truth[frames[k + 1]];
        // b's corner from a's, in a's own turned pixels, the turn about the centre.
        const double cx = b.x - a.x, cy = b.y - a.y;
        const double c = std::cos(a.angle), s = std::sin(a.angle);
        const double dx = c * cx + s * cy, dy = -s * cx + c * cy;
        const stitching::Levels la = stitching::levelsOf(recording[frames[k]]);
        const stitching::Levels lb = stitching::levelsOf(recording[frames[k + 1]]);
        stitching::Match m{k, k + 1, 0, 0, criteria.weight};
        if (!stitching::matchFrames(la, lb, stitching::smoothed(la), stitching::smoothed(lb), dx, dy, 1, criteria, m))
            continue;
        // A match that tells one axis only says nothing the other way.
        if (!m.oneAxis || m.axisX != 0) fx += m.dx * dx, tx += dx * dx;
        if (!m.oneAxis || m.axisY != 0) fy += m.dy * dy, ty += dy * dy;
    }
    return {tx > 0 ? fx / tx : 0, ty > 0 ? fy / ty : 0};
}

// Which page and path a run takes.
struct Course {
    const char* name;
    const char* page;  // "page": the generated one; "plain", or a tricky page's kind
    bool hand;
};

// Pages that fool a matcher, along both paths.
const std::array<Course, 8> foolingPages = {{
    {"stripes, glide", "stripes", false},
    {"stripes, hand", "stripes", true},
    {"checkerboard, glide", "checkerboard", false},
    {"checkerboard, hand", "checkerboard", true},
    {"flat bands, glide", "bands", false},
    {"flat bands, hand", "bands", true},
    {"sparse texture, glide", "sparse", false},
    {"sparse texture, hand", "sparse", true},
}};

// The picture given by --page, for courses whose page is "given".
const sim::Surface* givenPage = nullptr;

sim::Surface pageOf(const Course& course)
{
    const std::string page = course.page;
    if (page == "given" && givenPage != nullptr) return *givenPage;
    if (page == "page") return sim::Surface();
    if (page == "plain") return plainPage();
    return trickyPage(page);
}

void scan(const Course& course, const char* flawsName, const sim::SensorFlaws& flaws, double speed, double seconds)
{
    sim::ManualClock clock;
    BenchSensor sensor{clock, pageOf(course), course.hand, speed, flaws};
    const auto canvasOfWindow = [] {
        return WholeCanvas{window_area::pixelWidth, window_area::pixelHeight, window_area::startWidth,
                           window_area::startHeight, 0x000000};
    };
    WholeCanvas canvas = canvasOfWindow();
    WholeCanvas best = canvasOfWindow();
    PlacementArea area{canvas, best, sensor};
    AcquisitionSession session{sensor.port(), area};

    session.wake(0);
    session.setscanmode(true);
    const long frames = std::lround(seconds * 20);
    // Where each frame's cells truly were, for the re-stitched placement.
    std::vector<CellsTruth> truth;
    truth.reserve(std::size_t(frames));
    // And where each frame's picture truly was, its corner and its turn.
    std::vector<TruePlace> truePlaces;
    for (long f = 0; f < frames; ++f) {
        clock.advance(50'000'000);
        session.frame((f + 1) * 50);
        truth.push_back(trueCellsOf(sensor.registers()));
        const sim::ViewPosition a = sensor.registers().truePixel(8, 8), b = sensor.registers().truePixel(9, 9);
        const sim::ViewPosition first = sensor.registers().truePixel(0, 0), across = sensor.registers().truePixel(17, 0);
        truePlaces.push_back({(a.x + b.x) / 2 - 9, (a.y + b.y) / 2 - 9, std::atan2(across.y - first.y, across.x - first.x)});
    }

    // Re-stitched, from the recording, and timed.
    const std::vector<RecordedFrame>& recording = session.recording().frames();
    const auto started = std::chrono::steady_clock::now();
    const stitching::Placement placement = stitching::place(recording);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const Accuracy restitched = accuracyOf(placement, truth);
    // The counts summed exactly, each frame where the counts before its
    // first column put it, at 1.1 pixels a count: what re-stitching must
    // never do worse than.
    stitching::Placement summed;
    double sumX = 0, sumY = 0;
    for (std::size_t f = 0; f < recording.size(); ++f) {
        const RecordedFrame& frame = recording[f];
        if (!frame.scanning || frame.silent) continue;
        summed.frames.push_back(f);
        summed.x.push_back((sumX + frame.dx[0]) * 1.1);
        summed.y.push_back((sumY - frame.dy[0]) * 1.1);
        for (std::size_t c = 0; c < 18; ++c) sumX += frame.dx[c], sumY -= frame.dy[c];
    }
    const Accuracy counted = accuracyOf(summed, truth);
    const PlaceError off = placeErrorOf(placement, truePlaces);
    const OffsetRatio ratio = consecutiveRatio(recording, placement.frames, truePlaces);
    const long offX = restitched.offX, offY = restitched.offY;
    const OffsetTally::Best live = area.tally_.best();
    long left = 0, top = 0;
    const files::LevelImage mosaic = stitching::mosaicOf(recording, placement, &left, &top);

    long averageLeft = 0, averageTop = 0;
    const files::LevelImage average = averageAtTruePlaces(recording, truth, averageLeft, averageTop);
    // The reconstruction painter, at the re-stitched places and at the true ones.
    const auto reconstructionStarted = std::chrono::steady_clock::now();
    const files::LevelImage reconstructed =
        stitching::reconstructedMosaic(recording, placement, stitching::boundsOf(placement));
    const double reconstructionTook =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - reconstructionStarted).count();
    stitching::Placement truePlacement = summed;
    truePlacement.x.clear(), truePlacement.y.clear();
    for (const std::size_t f : truePlacement.frames) {
        truePlacement.x.push_back(truePlaces[f].x);
        truePlacement.y.push_back(truePlaces[f].y);
        truePlacement.angle.push_back(truePlaces[f].angle);
    }
    const stitching::MosaicBounds trueBounds = stitching::boundsOf(truePlacement);
    const files::LevelImage reconstructedTruly = stitching::reconstructedMosaic(recording, truePlacement, trueBounds);

    std::printf("| %s | %s | x%.0f | %.0f s | %.1f %% | %d / %d px | %.2f | %.1f %% | %d / %d px | %.1f %% | %d / %d px | "
                "%.2f | %.2f | %.2f | %.2f | %.2f | %.2f px | %+.2f %% | %+.2f° | %.3f / %.3f | %.3f | %.1f | %.0f ms | %.0f ms |\n",
                course.name, flawsName, speed, seconds, live.within, live.worstX, live.worstY,
                levelError(canvas, sensor.surface(), area.offsetX_, area.offsetY_), counted.within,
                counted.worstX, counted.worstY, restitched.within, restitched.worstX, restitched.worstY,
                levelError(mosaic, sensor.surface(), left + offX, top + offY),
                levelError(best, sensor.surface(), area.offsetX_, area.offsetY_),
                levelError(average, sensor.surface(), averageLeft, averageTop),
                levelError(reconstructed, sensor.surface(), left + offX, top + offY),
                levelError(reconstructedTruly, sensor.surface(), trueBounds.left, trueBounds.top), off.rms, off.scale,
                off.turn, ratio.across, ratio.down, placement.scaleX,
                placement.turnDegreesPerMinute, took * 1000, reconstructionTook * 1000);
}


// The live stitcher along the same scan: each frame handed to it as it is
// read, timed; its placement so far judged every half second.
void liveScan(const Course& course, const char* flawsName, const sim::SensorFlaws& flaws, double speed, double seconds)
{
    sim::ManualClock clock;
    BenchSensor sensor{clock, pageOf(course), course.hand, speed, flaws};
    WholeCanvas canvas{window_area::pixelWidth, window_area::pixelHeight, window_area::startWidth,
                       window_area::startHeight, 0x000000};
    WholeCanvas best = canvas;
    PlacementArea area{canvas, best, sensor};
    AcquisitionSession session{sensor.port(), area};
    session.wake(0);
    session.setscanmode(true);
    const long frames = std::lround(seconds * 20);
    std::vector<CellsTruth> truth;
    truth.reserve(std::size_t(frames));
    stitching::LiveStitcher live;
    std::vector<double> times;
    std::size_t fed = 0, moved = 0;
    double dirty = 0;
    double worstLate = 100, worstAny = 100, worstAnyAt = 0;
    for (long f = 0; f < frames; ++f) {
        clock.advance(50'000'000);
        session.frame((f + 1) * 50);
        truth.push_back(trueCellsOf(sensor.registers()));
        const std::vector<RecordedFrame>& recording = session.recording().frames();
        for (; fed < recording.size(); ++fed) {
            const auto started = std::chrono::steady_clock::now();
            const stitching::LiveChange change = live.append(recording[fed]);
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() * 1000);
            moved += change.moved.size();
            if (!change.empty()) dirty += double(change.right - change.left) * double(change.bottom - change.top);
        }
        if ((f + 1) % 10 == 0 && live.placedFrames() > 1) {
            const double within = accuracyOf(live.placement(), truth).within;
            const double at = double(f + 1) / 20;
            if (within < worstAny) worstAny = within, worstAnyAt = at;
            if (at >= 30 / speed && within < worstLate) worstLate = within;
        }
    }
    const stitching::Placement placement = live.placement();
    const Accuracy ended = accuracyOf(placement, truth);
    const stitching::MosaicBounds bounds = live.painted();
    const files::LevelImage mosaic = live.mosaic();
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    double mean = 0;
    for (const double t : times) mean += t;
    mean /= double(std::max<std::size_t>(times.size(), 1));
    const double p99 = sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    const double largest = sorted.empty() ? 0 : sorted.back();
    std::printf("| %s | %s | x%.0f | %.0f s | %.3f ms | %.3f ms | %.2f ms | %.1f %% | %d / %d px | %.2f | %.1f %% | %.1f %% at %.1f s | "
                "%.3f | %.1f | %.1f | %.0f |\n",
                course.name, flawsName, speed, seconds, mean, p99, largest, ended.within, ended.worstX, ended.worstY,
                levelError(mosaic, sensor.surface(), bounds.left + ended.offX, bounds.top + ended.offY), worstLate,
                worstAny, worstAnyAt, placement.scaleX, placement.turnDegreesPerMinute,
                double(moved) / double(std::max<std::size_t>(times.size(), 1)),
                dirty / double(std::max<std::size_t>(times.size(), 1)));
    std::fflush(stdout);
}

}  // namespace
}  // namespace korvix::bench

int main(int argc, char** argv)
{
    // Named flaw runs only, if any are named: fidelity_bench none all
    std::vector<std::string> only(argv + 1, argv + argc);
    const bool live = !only.empty() && only.front() == "--live";
    if (live) only.erase(only.begin());
    std::string why;
    std::string pageFile;
    std::uint64_t seed = 1;
    for (auto it = only.begin(); it != only.end();) {
        const std::string& arg = *it;
        if (arg.rfind("--page=", 0) == 0) {
            pageFile = arg.substr(7);
        } else if (arg.rfind("--seed=", 0) == 0) {
            const std::optional<std::uint64_t> given = korvix::cli::wholeNumber(
                "--seed", "a whole number", std::string_view(arg).substr(7), 0, UINT64_MAX, why);
            if (!given) {
                std::fprintf(stderr, "fidelity_bench: %s\n", why.c_str());
                return 2;
            }
            seed = *given;
        } else {
            ++it;
            continue;
        }
        it = only.erase(it);
    }
    std::optional<korvix::sim::Surface> page;
    if (!pageFile.empty()) {
        if (live) {
            std::fprintf(stderr, "fidelity_bench: --page goes with the table, not --live\n");
            return 2;
        }
        page = korvix::loadPage(pageFile, why);
        if (!page) {
            std::fprintf(stderr, "fidelity_bench: %s: %s\n", korvix::quotedName(pageFile).c_str(), why.c_str());
            return 1;
        }
        korvix::bench::givenPage = &*page;
    }
    const struct {
        const char* name;
        const char* list;
    } runs[] = {
        {"none", nullptr}, {"subpixel", "subpixel"}, {"noise", "noise"}, {"scale", "scale"},
        {"jitter", "jitter"}, {"turn", "turn"}, {"subpixel,turn", "subpixel,turn"}, {"all", ""},
    };
    const auto flawsOf = [&](const auto& run) {
        korvix::sim::SensorFlaws flaws = run.list == nullptr ? korvix::sim::SensorFlaws{} : *korvix::flawsFromList(run.list, why);
        flaws.seed = seed;
        return flaws;
    };
    const auto wantedLive = [&](const char* name) {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    };
    if (live) {
        // The live stitcher's columns: on the bench's page along both paths,
        // the whole figure, with no flaw and with all, at top speed and twice
        // it; and the page with little texture with all flaws.
        std::printf("| page and path | flaws | speed | run | live re-stitch: mean a frame | 99th percentile | most | "
                    "at the end: within 1 px | worst across / down | level error | from 30 s on (x2: 15 s): "
                    "least within 1 px | least at any time | scale found | turn found (° a minute) | "
                    "frames painted again a frame | dirty area a frame (px) |\n"
                    "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
        // `--live long`: five minutes of the glide with all flaws, for how the
        // cost grows with the scan.
        if (std::find(only.begin(), only.end(), "long") != only.end()) {
            korvix::bench::liveScan({"page, glide", "page", false}, "all", flawsOf(runs[7]), 1.0, 300);
            if (only.size() == 1) return 0;
        }
        // `--live pages`: the pages that fool a matcher, as the batch rows
        // have them, with all flaws along both paths.
        if (std::find(only.begin(), only.end(), "pages") != only.end()) {
            for (const korvix::bench::Course& course : korvix::bench::foolingPages) {
                korvix::bench::liveScan(course, "all", flawsOf(runs[7]), 1.0, 60);
            }
            if (only.size() == 1) return 0;
        }
        for (const korvix::bench::Course course :
             {korvix::bench::Course{"page, glide", "page", false}, korvix::bench::Course{"page, hand", "page", true},
              korvix::bench::Course{"plain page, glide", "plain", false}}) {
            for (const auto& run : runs) {
                const std::string name = run.name;
                if (name != "none" && name != "all" && name != "subpixel") continue;
                if (std::string(course.page) == "plain" && name != "all") continue;
                if (!wantedLive(run.name)) continue;
                for (const double speed : {1.0, 2.0}) {
                    korvix::bench::liveScan(course, run.name, flawsOf(run), speed, 60 / speed);
                }
            }
        }
        return 0;
    }
    std::printf("| page and path | flaws | speed | run | live: within 1 px | live: worst across / down | live: level error | "
                "counts summed: within 1 px | counts summed: worst | re-stitched: within 1 px | re-stitched: worst | re-stitched: level error | last frame at the true places: level "
                "error | average at the true places: level error | re-stitched, reconstructed: level error | reconstructed at the "
                "true places: level error | re-stitched: cells off (rms) | re-stitched: scale off | re-stitched: turned by | consecutive offsets found ÷ true, across / down | scale found across (px a count) | turn found (° a minute) | "
                "re-stitch time | reconstruction time |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    const auto wanted = [&](const char* name) {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    };
    if (page) {
        // Quoted: the table shows the name as given, whatever it holds.
        const std::string name = korvix::quotedName(std::filesystem::path(pageFile).filename().string());
        const std::string glide = name + ", glide", hand = name + ", hand";
        for (const korvix::bench::Course course :
             {korvix::bench::Course{glide.c_str(), "given", false}, korvix::bench::Course{hand.c_str(), "given", true}}) {
            for (const auto& run : runs) {
                if (wanted(run.name)) korvix::bench::scan(course, run.name, flawsOf(run), 1.0, 60);
            }
        }
        return 0;
    }
    // Every run on the bench's page and on one with little texture, along
    // the glide: one sweep across and back takes 4 s at top speed; the drift
    // down the page and back, the whole figure, 60 s.
    for (const korvix::bench::Course course :
         {korvix::bench::Course{"page, glide", "page", false}, korvix::bench::Course{"plain page, glide", "plain", false}}) {
        for (const auto& run : runs) {
            if (!wanted(run.name)) continue;
            for (const double speed : {1.0, 2.0}) {
                korvix::bench::scan(course, run.name, flawsOf(run), speed, 4 / speed);
                korvix::bench::scan(course, run.name, flawsOf(run), speed, 60 / speed);
            }
        }
    }
    // And along a hand's path, the whole figure, with no flaw and with all:
    // so that no figure above holds for one path alone.
    for (const korvix::bench::Course course :
         {korvix::bench::Course{"page, hand", "page", true}, korvix::bench::Course{"plain page, hand", "plain", true}}) {
        for (const auto& run : runs) {
            if ((std::string(run.name) != "none" && std::string(run.name) != "all") || !wanted(run.name)) continue;
            for (const double speed : {1.0, 2.0}) korvix::bench::scan(course, run.name, flawsOf(run), speed, 60 / speed);
        }
    }
    // Pages that fool a matcher, the whole figure at top speed, with no flaw
    // and with all, on both paths.
    for (const korvix::bench::Course& course : korvix::bench::foolingPages) {
        for (const auto& run : runs) {
            if ((std::string(run.name) != "none" && std::string(run.name) != "all") || !wanted(run.name)) continue;
            korvix::bench::scan(course, run.name, flawsOf(run), 1.0, 60);
        }
    }
    return 0;
}
