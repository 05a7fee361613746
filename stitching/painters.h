// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/recording.h"
#include "files/mosaic_image.h"
#include "stitching/restitcher.h"

#include <vector>

namespace korvix::stitching {

// The painters: a mosaic from placed frames.

// Which cell pixels a mosaic of the placed frames covers: what their cells
// cover, however turned. Throws MosaicRefused, saying how far the frames
// spread, rather than take more than largestMosaic each way.
struct MosaicBounds {
    long left = 0, top = 0;  // the cell pixel of the mosaic's top-left pixel
    int width = 0, height = 0;
};
MosaicBounds boundsOf(const Placement& placement);

// Each pixel the average of the frames' cells falling on it, cropped to
// what is covered; unpainted elsewhere.
files::LevelImage averageMosaic(const std::vector<RecordedFrame>& recording, const Placement& placement,
                                const MosaicBounds& bounds);

}  // namespace korvix::stitching
