// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/frame_capture.h"
#include "model/recorded_frame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvix {

// The frames the mosaic was painted from, kept in memory as they are read. A minute is about
// 1,200 frames and 450 kB. Room for ten minutes is set aside at the start,
// untouched until used, so a frame allocates nothing for that long; a
// longer run grows it by doubling.
class Recording {
public:
    static constexpr std::size_t framesSetAside = 10 * 60 * 20;

    // Starts a new recording, dropping the last one.
    void start();
    void add(const FrameReport& report, std::int64_t msSinceGo, bool scanning);

    [[nodiscard]] const std::vector<RecordedFrame>& frames() const { return frames_; }
    [[nodiscard]] bool empty() const { return frames_.empty(); }

private:
    std::vector<RecordedFrame> frames_;
};

}  // namespace korvix
