// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/recorded_frame.h"

#include <cstddef>
#include <vector>

namespace korvix::stitching {

// The counts summed to each placed frame's snapshot, frame by frame as a
// scan comes in: up to its first column's, those of frames left out in
// between (silent, or not read in scan mode) not counted. Appendable, so
// that a live stitcher keeps it as the batch one builds it.
//
// Each frame is a snapshot taken as its pixel dump began, so it belongs
// where the counts stood at the read before its first column; the reads
// before its other columns are motion after the snapshot, and go to the
// next frame.
class CountsTrack {
public:
    // Takes the recording's frame `index`; true when it is placed (read in
    // scan mode, not silent).
    bool append(const RecordedFrame& frame, std::size_t index);
    [[nodiscard]] std::size_t size() const { return frames.size(); }

    std::vector<std::size_t> frames;       // the recording's frames placed
    std::vector<double> sumX, sumY;        // the counts summed to each placed frame
    std::vector<double> acrossX, acrossY;  // the other axis's counts, each times the minutes since Go
    std::vector<double> minutes;           // when each placed frame was taken
    std::vector<int> stretch;              // frames between silences: the counts hold within one
    std::size_t scanned = 0;               // frames read in scan mode, silent ones too

private:
    double sumX_ = 0, sumY_ = 0, acrossX_ = 0, acrossY_ = 0;
    int stretch_ = 0;
    bool gap_ = false;
};

}  // namespace korvix::stitching
