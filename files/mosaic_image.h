// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/whole_canvas.h"

#include <cstdint>
#include <vector>

namespace korvix::files {

// A picture as the sensor's levels, 0-63, row by row from the top left,
// with what nothing painted marked apart from every level.
struct LevelImage {
    static constexpr std::uint8_t unpainted = 0xFF;

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> levels;

    [[nodiscard]] bool empty() const { return width <= 0 || height <= 0; }
};

// The painted part of the canvas, cropped to it; empty if nothing is painted.
LevelImage mosaicOf(const WholeCanvas& canvas);

}  // namespace korvix::files
