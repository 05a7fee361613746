// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/frame_capture.h"

#include <string>

namespace korvix {

// The figures people watch while they set a sensor's lens height and light:
// how dark and how bright the frame is, and how sharp.
struct FrameFigures {
    int lowest = 0;          // level, 0-63
    int highest = 0;
    double mean = 0;
    double sharpness = 0;    // mean absolute difference between neighbouring pixels
};

FrameFigures figuresOf(const FrameLevels& levels);

// "levels 3–61, mean 40.2, sharpness 5.1"
std::string figuresText(const FrameFigures& figures);

}  // namespace korvix
