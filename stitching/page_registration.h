// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/recorded_frame.h"
#include "stitching/frame_matcher.h"
#include "stitching/restitcher.h"

#include <functional>
#include <vector>

namespace korvix::stitching {

// Each frame set against the page reconstructed from all of them at the
// places found. A pair of frames tells little where the page repeats
// itself or has texture in spots only; a frame the pairs put a pattern's
// period off, or tied to too little, shows it against the whole page.
struct PageRegistration {
    // Gauss-Newton steps a frame, each from where the last left it.
    int steps = 3;
    // A frame is moved only this far or further (pixels): nearer than
    // that, the page reconstructed on its own grid of pixels reads a
    // frame a little off wherever the sensor sat between pixels, and the
    // matches place it truer.
    double least = 0.3;
    // Nor further than this either way: past it the frame is not where the
    // page says, but somewhere it does not show.
    double most = 1.0;
    // Of a frame's 324 pixels, those that must fall where the page is known.
    int fewestPixels = 200;
    // A frame whose slopes on the page go one way only (stripes, an edge:
    // their spread the least way under this share of the most) is left to
    // its matches: along its lines only noise would move it, and across
    // stripes a period off looks as good.
    double oneWay = 0.02;
};

// Sets every frame against the page `rounds` times: each round
// reconstructs the page at the places so far, finds each frame's shift
// against it on its own, and takes them all at once. A frame moved once
// is moved again by however little the page then says: the matches
// misplaced it, and its own picture, part of the page it was set against,
// held it back. `goOn`, if given, is asked before
// each round and may return false to stop (then false is returned).
// Placements whose frames spread past what a mosaic takes are left as
// they are (the painters say why).
bool shiftOntoPage(const std::vector<RecordedFrame>& recording, const std::vector<Levels>& levels, Placement& placement,
                   int rounds, const PageRegistration& settings = {}, const std::function<bool(int)>& goOn = {});

}  // namespace korvix::stitching
