// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/whole_canvas.h"
#include "model/level_image.h"
#include "model/recorded_frame.h"

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvix::stitching {

// A scan placed by what its frames show, not only by what the counts say.
//
// Each frame is a snapshot taken as its pixel dump began, so it belongs
// where the counts stood at the read before its first column; the reads
// before its other columns are motion after the snapshot, and go to the
// next frame (the live scan paints each column where its own counts put
// it, which shears the frame). The counts give where each frame is, at a
// scale that is estimated, not assumed, and with a slow turn of the sensor
// taken into account. Every pair of frames that overlaps enough is matched
// by the sum of squared differences, with sub-pixel refinement; then one
// least-squares solve places every frame, from the counts and the matches
// together, each weighted by how sure it is. Last, each frame is set
// against the page reconstructed from them all, which shows where a pair
// of frames told too little (a pattern's repeat, texture in spots only).
// The mosaic is the average of the frames covering each pixel, each frame
// turned as found.
struct Placement {
    std::vector<std::size_t> frames;  // the recording's frames placed: scan mode, not silent
    std::vector<double> x, y;         // each one's top-left corner, in pixels, the first at 0, 0
    std::vector<double> angle;        // each one turned on the page, in radians, as estimated (none: 0)
    double scaleX = 1.1, scaleY = 1.1;  // pixels a count, as estimated
    double turnDegreesPerMinute = 0;    // how fast the sensor turned on the page, as estimated
    std::size_t matches = 0;          // pairs of frames matched and used
    bool countsOnly = false;          // two frames or more, and no pair could be matched
    std::size_t scanned = 0;          // frames read in scan mode, silent ones too
    std::size_t compared = 0;         // pairs placed near enough to be compared, in the widest pass
    std::size_t flat = 0;             // placed frames of one even grey: nothing to match them by
    // Of the pairs compared in the last pass, those refused because the page
    // repeats itself (a place a pattern's period away matched as well), and
    // for too little texture (flat, or no place standing out).
    std::size_t repeats = 0, faint = 0;
    std::size_t oneAxis = 0;          // of the matches used, those that told one axis only
};

// Where a placement falls short, as the front ends tell it: nothing read in
// scan mode, every frame silent, no two frames near enough to compare, or
// none matched (and why, as far as it shows). Empty when frames were matched.
std::string shortfall(const Placement& placement);

// What a placement made by matches would have the front ends say of the
// page: that it repeats itself, or has too little texture, where many of
// its pairs were refused for it. Empty when there is nothing to tell.
std::string caution(const Placement& placement);

// The widest and tallest re-stitched mosaic, in pixels: twice what the live
// canvas keeps each way, so whatever a scan painted live fits, whatever
// scale its counts turn out to have. Counts that spread the frames further
// come from a damaged or crafted recording, not a hand on a page.
constexpr long largestMosaic = 2L * WholeCanvas::reach;

// A recording that no mosaic can be made of: too many frames to place, its
// frames spread past largestMosaic, or their places could not be found.
class MosaicRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PlaceSettings {
    // Rounds of every frame set against the page reconstructed from them
    // all, once the matches have placed them; none leaves them where the
    // matches put them, as the live stitcher does.
    int pageRounds = 2;
};

// Places the frames; `progress`, if given, is told the share done (0-1)
// now and then, and may return false to cancel (then the result is empty).
// Throws MosaicRefused for more frames than one re-stitch takes (two
// hours of scan mode).
Placement place(const std::vector<RecordedFrame>& recording, const std::function<bool(double)>& progress = {},
                const PlaceSettings& settings = {});

// The mosaic pixel that cell (column, row) of placed frame k falls on: the
// frame turned about its centre as found, the cell's centre placed.
struct CellPixel {
    long x, y;
};
CellPixel cellPixel(const Placement& placement, std::size_t k, int column, int row);

// The mosaic of the placed frames, each pixel the average of the frames
// covering it, cropped to what is covered; unpainted elsewhere. `left` and
// `top`, if given, are told which cell pixel its top-left one is. Throws
// MosaicRefused, saying how far the frames spread, rather than take more
// than largestMosaic each way.
files::LevelImage mosaicOf(const std::vector<RecordedFrame>& recording, const Placement& placement,
                           long* left = nullptr, long* top = nullptr);

}  // namespace korvix::stitching
