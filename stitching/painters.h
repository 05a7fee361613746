// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/recorded_frame.h"
#include "model/level_image.h"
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

// How the reconstruction painter weighs its two wishes.
struct Reconstruction {
    // Neighbouring page pixels should differ little: this weight on each
    // pair's squared difference, against what the samples say of the two
    // (the sum of their shares in them). Small: it only fills in what the
    // samples leave open, calms the noise, and softens what a placement a
    // little off would make jagged.
    double smoothness = 0.1;
    // Conjugate-gradient steps at most, from the average, and when to stop.
    int mostSteps = 60;
    double tolerance = 1e-4;
    // The average instead, where it explains the samples far better: its
    // mean difference from them below this share of the reconstruction's.
    bool orAverage = false;
    double averageBelow = 0.3;
};

// The page pixels that best explain every sample: each frame's cell seen
// as a bilinear mix of the four page pixels about its centre, where the
// placement puts it, with a little smoothness, solved by conjugate
// gradients from the average. The same pixels painted as the average's.
// A minute's scan: about 40 ms and 10 MB.
files::LevelImage reconstructedMosaic(const std::vector<RecordedFrame>& recording, const Placement& placement,
                                      const MosaicBounds& bounds, const Reconstruction& settings = {});

}  // namespace korvix::stitching
