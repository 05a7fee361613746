// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/frame_capture.h"

#include <cstdint>
#include <string>

namespace korvix {

// What the status bar tells while acquisition runs: the frame rate actually
// achieved, the share of pixel reads that came back not valid, and whether
// the line looks as if no sensor were answering.
class AcquisitionStats {
public:
    static constexpr std::int64_t window = 1000;  // ms over which a rate is taken

    struct Rate {
        double framesPerSecond;
        double invalidShare;  // 0 … 1
    };

    void restart(std::int64_t nowMs);

    // Counts one frame. Returns true when a new rate is ready (one window
    // has passed since the last), readable with rate().
    bool frameDone(const FrameReport& report, std::int64_t nowMs);

    [[nodiscard]] Rate rate() const { return rate_; }
    [[nodiscard]] bool hasRate() const { return hasRate_; }
    // The last frame's every byte was 0x00, or every byte 0xFF.
    [[nodiscard]] bool sensorSilent() const { return silent_; }

private:
    std::int64_t since_ = 0;
    std::int64_t frames_ = 0;
    std::int64_t reads_ = 0;
    std::int64_t invalid_ = 0;
    Rate rate_{0, 0};
    bool silent_ = false;
    bool hasRate_ = false;
};

// "20.0 frames/s, 12.5% reads invalid"
std::string rateText(const AcquisitionStats::Rate& rate);

}  // namespace korvix
