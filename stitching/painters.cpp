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

}  // namespace korvix::stitching
