// SPDX-License-Identifier: GPL-3.0-or-later
#include "stitching/painters.h"

#include "stitching/frame_matcher.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace korvix::stitching {

MosaicBounds boundsOf(const Placement& placement)
{
    MosaicBounds bounds;
    if (placement.frames.empty()) return bounds;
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
    bounds.left = minX, bounds.top = minY;
    bounds.width = int(maxX - minX + 1);
    bounds.height = int(maxY - minY + 1);
    return bounds;
}

files::LevelImage averageMosaic(const std::vector<RecordedFrame>& recording, const Placement& placement,
                                const MosaicBounds& bounds)
{
    files::LevelImage image;
    if (bounds.width == 0) return image;
    image.width = bounds.width, image.height = bounds.height;
    const long minX = bounds.left, minY = bounds.top;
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

files::LevelImage reconstructedMosaic(const std::vector<RecordedFrame>& recording, const Placement& placement,
                                      const MosaicBounds& bounds, const Reconstruction& settings)
{
    files::LevelImage average = averageMosaic(recording, placement, bounds);
    if (average.levels.empty()) return average;
    // The unknowns: the mosaic's pixels and a pixel's border around, for
    // the samples near its edge to mix in.
    const int width = bounds.width + 2, height = bounds.height + 2;
    const double originX = double(bounds.left) - 1, originY = double(bounds.top) - 1;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    // Each sample: the unknown at the top-left of its four, its shares
    // across and down (in 256ths of a pixel: plenty), and its level.
    // Computed once: a minute's take 3 MB.
    struct Sample {
        std::uint32_t at;
        std::uint8_t across, down, level;
    };
    const auto share = [](std::uint8_t q) { return (q + 0.5) / 256.0; };
    std::vector<Sample> samples;
    samples.reserve(placement.frames.size() * std::size_t(side * side));
    const double centre = side / 2.0;
    for (std::size_t k = 0; k < placement.frames.size(); ++k) {
        const RecordedFrame& frame = recording[placement.frames[k]];
        const double angle = k < placement.angle.size() ? placement.angle[k] : 0.0;
        const double c = std::cos(angle), s = std::sin(angle);
        for (int r = 0; r < side; ++r) {
            for (int col = 0; col < side; ++col) {
                const double u = col + 0.5 - centre, v = r + 0.5 - centre;
                // The cell's centre, in unknowns, whose centres lie at whole
                // numbers and a half.
                const double x = placement.x[k] + centre + c * u - s * v - originX - 0.5;
                const double y = placement.y[k] + centre + s * u + c * v - originY - 0.5;
                const int ix = int(std::floor(x)), iy = int(std::floor(y));
                if (ix < 0 || iy < 0 || ix + 1 >= width || iy + 1 >= height) continue;
                samples.push_back({std::uint32_t(iy * width + ix), std::uint8_t(std::min(255.0, (x - ix) * 256)),
                                   std::uint8_t(std::min(255.0, (y - iy) * 256)),
                                   std::uint8_t(frame.bytes[std::size_t(r * side + col)] & 0x3F)});
            }
        }
    }
    const auto w = std::size_t(width);
    // How much the samples say about each pixel: the smoothness between two
    // neighbours is weighed against it, so that it means the same where
    // the scan passed once and where it passed many times.
    std::vector<float> said(pixels, 0.0f);
    for (const Sample& sample : samples) {
        const double fx = share(sample.across), fy = share(sample.down);
        const std::size_t i = sample.at;
        said[i] += float((1 - fx) * (1 - fy)), said[i + 1] += float(fx * (1 - fy));
        said[i + w] += float((1 - fx) * fy), said[i + w + 1] += float(fx * fy);
    }
    // Where nothing is said, a little: the border and the gaps follow their neighbours.
    const auto pairWeight = [&](std::size_t i, std::size_t j) {
        return settings.smoothness * (0.5 * double(said[i] + said[j]) + 0.05);
    };
    // out = (A'A + S) p, A the samples' mixes, S the neighbours' weighted differences.
    const auto apply = [&](const std::vector<double>& p, std::vector<double>& out) {
        std::fill(out.begin(), out.end(), 0.0);
        for (const Sample& sample : samples) {
            const double fx = share(sample.across), fy = share(sample.down);
            const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
            const std::size_t i = sample.at;
            const double value = w00 * p[i] + w10 * p[i + 1] + w01 * p[i + w] + w11 * p[i + w + 1];
            out[i] += w00 * value, out[i + 1] += w10 * value, out[i + w] += w01 * value, out[i + w + 1] += w11 * value;
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::size_t i = std::size_t(y) * w + std::size_t(x);
                if (x + 1 < width) {
                    const double d = pairWeight(i, i + 1) * (p[i] - p[i + 1]);
                    out[i] += d, out[i + 1] -= d;
                }
                if (y + 1 < height) {
                    const double d = pairWeight(i, i + w) * (p[i] - p[i + w]);
                    out[i] += d, out[i + w] -= d;
                }
            }
        }
    };
    std::vector<double> b(pixels, 0.0), diagonal(pixels, 0.0);
    for (const Sample& sample : samples) {
        const double fx = share(sample.across), fy = share(sample.down);
        const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
        const std::size_t i = sample.at;
        b[i] += w00 * sample.level, b[i + 1] += w10 * sample.level;
        b[i + w] += w01 * sample.level, b[i + w + 1] += w11 * sample.level;
        diagonal[i] += w00 * w00, diagonal[i + 1] += w10 * w10, diagonal[i + w] += w01 * w01;
        diagonal[i + w + 1] += w11 * w11;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * w + std::size_t(x);
            if (x + 1 < width) diagonal[i] += pairWeight(i, i + 1), diagonal[i + 1] += pairWeight(i, i + 1);
            if (y + 1 < height) diagonal[i] += pairWeight(i, i + w), diagonal[i + w] += pairWeight(i, i + w);
        }
    // From the average, its unpainted pixels and the border at the mean level.
    double mean = 0;
    for (const Sample& sample : samples) mean += sample.level;
    mean /= double(std::max<std::size_t>(samples.size(), 1));
    std::vector<double> p(pixels, mean);
    for (int y = 0; y < bounds.height; ++y)
        for (int x = 0; x < bounds.width; ++x) {
            const std::uint8_t level = average.levels[std::size_t(y) * std::size_t(bounds.width) + std::size_t(x)];
            if (level != files::LevelImage::unpainted) p[std::size_t(y + 1) * w + std::size_t(x + 1)] = level;
        }
    std::vector<double> r(pixels), z(pixels), q(pixels), d(pixels);
    apply(p, q);
    double bb = 0;
    for (std::size_t i = 0; i < pixels; ++i) r[i] = b[i] - q[i], bb += b[i] * b[i];
    for (std::size_t i = 0; i < pixels; ++i) z[i] = r[i] / diagonal[i];
    d = z;
    double rz = 0;
    for (std::size_t i = 0; i < pixels; ++i) rz += r[i] * z[i];
    for (int step = 0; step < settings.mostSteps; ++step) {
        apply(d, q);
        double dq = 0;
        for (std::size_t i = 0; i < pixels; ++i) dq += d[i] * q[i];
        if (!(dq > 0)) break;
        const double alpha = rz / dq;
        double rr = 0;
        for (std::size_t i = 0; i < pixels; ++i) p[i] += alpha * d[i], r[i] -= alpha * q[i], rr += r[i] * r[i];
        if (rr <= settings.tolerance * settings.tolerance * bb) break;
        double next = 0;
        for (std::size_t i = 0; i < pixels; ++i) z[i] = r[i] / diagonal[i], next += r[i] * z[i];
        const double beta = next / rz;
        rz = next;
        for (std::size_t i = 0; i < pixels; ++i) d[i] = z[i] + beta * d[i];
    }
    // The average where the frames agree pixel by pixel far better than
    // any mix between pixels explains them: frames read by whole pixels of
    // the page at whole-pixel places, which the average paints exactly.
    // Each sample is taken against the reconstruction read bilinearly where
    // it lies, and against the average's pixel it falls in.
    if (settings.orAverage) {
        double byReconstruction = 0, byAverage = 0;
        for (const Sample& sample : samples) {
            const double fx = share(sample.across), fy = share(sample.down);
            const std::size_t i = sample.at;
            const double value = (1 - fx) * (1 - fy) * p[i] + fx * (1 - fy) * p[i + 1] + (1 - fx) * fy * p[i + w] +
                                 fx * fy * p[i + w + 1];
            byReconstruction += std::abs(value - double(sample.level));
            // The pixel the sample's centre falls in, in the average.
            const std::size_t px = i % w + (fx >= 0.5 ? 1 : 0), py = i / w + (fy >= 0.5 ? 1 : 0);
            if (px < 1 || py < 1 || px > std::size_t(bounds.width) || py > std::size_t(bounds.height)) continue;
            const std::uint8_t level = average.levels[(py - 1) * std::size_t(bounds.width) + (px - 1)];
            byAverage += std::abs(double(level) - double(sample.level));
        }
        if (byAverage < settings.averageBelow * byReconstruction) return average;
    }
    files::LevelImage image = std::move(average);
    for (int y = 0; y < bounds.height; ++y)
        for (int x = 0; x < bounds.width; ++x) {
            std::uint8_t& level = image.levels[std::size_t(y) * std::size_t(bounds.width) + std::size_t(x)];
            if (level == files::LevelImage::unpainted) continue;
            level = static_cast<std::uint8_t>(std::clamp(std::lround(p[std::size_t(y + 1) * w + std::size_t(x + 1)]), 0L, 63L));
        }
    return image;
}

}  // namespace korvix::stitching
