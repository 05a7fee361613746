// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/wiring_check.h"

namespace korvix {

// Judges one frame's read; the strict comparison also fails one with zero pixel reads.
bool WiringReport::sensorAnswers() const
{
    return frameRead && frame.invalidReads < frame.pixelReads && !frame.looksAbsent();
}

}  // namespace korvix
