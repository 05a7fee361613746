// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/acquisition_stats.h"

#include <cstdio>

namespace korvix {

// Adds up frames and reads in frameDone() and turns them into a rate once a window has passed,
// with restart() setting the time the first window counts from.
void AcquisitionStats::restart(std::int64_t nowMs)
{
    since_ = nowMs;
    frames_ = reads_ = invalid_ = 0;
    rate_ = {0, 0};
    silent_ = false;
    hasRate_ = false;
}

bool AcquisitionStats::frameDone(const FrameReport& report, std::int64_t nowMs)
{
    ++frames_;
    reads_ += report.pixelReads;
    invalid_ += report.invalidReads;
    silent_ = report.looksAbsent();

    const std::int64_t elapsed = nowMs - since_;
    if (elapsed < window) return false;
    // Divides by the time really elapsed, not by the window: 21 frames in 1050 ms give 20.0
    // frames/s. elapsed is at least 1000 here, so only reads_ can be zero.
    rate_ = {double(frames_) * 1000.0 / double(elapsed), reads_ > 0 ? double(invalid_) / double(reads_) : 0.0};
    hasRate_ = true;
    since_ = nowMs;
    frames_ = reads_ = invalid_ = 0;
    return true;
}

std::string rateText(const AcquisitionStats::Rate& rate)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.1f frames/s, %.1f%% reads invalid", rate.framesPerSecond,
                  rate.invalidShare * 100);
    return text;
}

}  // namespace korvix
