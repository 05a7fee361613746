// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/recording.h"

#include <cstdint>
#include <vector>

namespace korvix::testing {

// A recording made by hand, as a damaged or hostile file may hold it: every
// frame in scan mode, every read of the counts giving `dx` across and `dy`
// down, each frame a picture of its own (a checkerboard of 9 x 9 pixel
// squares with a diagonal, shifted by the frame's number) or one even grey.
// dx = 127, dy = -128 spreads 20 frames over some 50 000 pixels each way.
inline std::vector<RecordedFrame> craftedRecording(int frames, std::int8_t dx, std::int8_t dy, bool textured = true,
                                                   bool silent = false)
{
    std::vector<RecordedFrame> recording(static_cast<std::size_t>(frames));
    for (int f = 0; f < frames; ++f) {
        RecordedFrame& frame = recording[std::size_t(f)];
        frame.msSinceGo = 50 * (f + 1);
        frame.scanning = true;
        frame.silent = silent;
        frame.dx.fill(dx);
        frame.dy.fill(dy);
        for (int r = 0; r < 18; ++r) {
            for (int c = 0; c < 18; ++c) {
                const int level = !textured ? 30 : ((r + f) / 9 + c / 9) % 2 == 0 ? 10 + (r + c) % 7 : 50 - r;
                frame.bytes[std::size_t(r * 18 + c)] = silent ? std::uint8_t(0xFF) : std::uint8_t(0x40 | level);
            }
        }
    }
    return recording;
}

}  // namespace korvix::testing
