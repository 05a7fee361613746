// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/recording.h"

namespace korvix {

// Turns frame reports into recorded frames in one vector, whose room outlasts clear() and so is
// used again by the next recording.
void Recording::start()
{
    frames_.clear();
    frames_.reserve(framesSetAside);
}

void Recording::add(const FrameReport& report, std::int64_t msSinceGo, bool scanning)
{
    RecordedFrame& frame = frames_.emplace_back();
    frame.msSinceGo = msSinceGo;
    frame.scanning = scanning;
    frame.silent = report.looksAbsent();
    // Outside scan mode the offsets stay as emplace_back() made them, whatever the report holds.
    if (scanning) {
        frame.dy = report.dy;
        frame.dx = report.dx;
    }
    frame.bytes = report.bytes;
}

}  // namespace korvix
