// SPDX-License-Identifier: GPL-3.0-or-later
#include "stitching/counts_track.h"

#include <array>

namespace korvix::stitching {

bool CountsTrack::append(const RecordedFrame& frame, std::size_t index)
{
    if (!frame.scanning) return false;
    ++scanned;
    if (frame.silent) {
        gap_ = true;  // its counts are the floating line's, not motion
        return false;
    }
    if (gap_ && !frames.empty()) ++stretch_;
    gap_ = false;
    const double at = double(frame.msSinceGo) / 60000.0;
    // The snapshot is where the counts were at the first column's read;
    // the reads before the other columns follow the motion on from there,
    // each with its own error. A straight line through all 18 running sums
    // says where they were at the first better than that one read alone does.
    const auto atSnapshot = [](double before, const std::array<std::int8_t, 18>& counted, double sign) {
        constexpr double middle = 8.5, spread = 484.5;  // the reads' mean and sum of squares about it
        double running = before, mean = 0, slope = 0;
        std::array<double, 18> sums{};
        for (std::size_t c = 0; c < 18; ++c) sums[c] = running += sign * counted[c], mean += sums[c] / 18;
        for (std::size_t c = 0; c < 18; ++c) slope += (double(c) - middle) * (sums[c] - mean) / spread;
        return mean - slope * middle;
    };
    sumX.push_back(atSnapshot(sumX_, frame.dx, 1));
    sumY.push_back(atSnapshot(sumY_, frame.dy, -1));
    acrossX_ -= at * frame.dy[0];
    acrossY_ += at * frame.dx[0];
    acrossX.push_back(acrossX_);
    acrossY.push_back(acrossY_);
    minutes.push_back(at);
    stretch.push_back(stretch_);
    frames.push_back(index);
    for (std::size_t c = 0; c < 18; ++c) {
        sumX_ += frame.dx[c];
        sumY_ -= frame.dy[c];
        if (c > 0) acrossX_ -= at * frame.dy[c], acrossY_ += at * frame.dx[c];
    }
    return true;
}

}  // namespace korvix::stitching
