// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace korvix::files {

// A picture as the sensor's levels, 0-63, row by row from the top left,
// with what nothing painted marked apart from every level. Shown, a level
// is the grey greyOfLevel() gives (model/frame_geometry.h).
struct LevelImage {
    static constexpr std::uint8_t unpainted = 0xFF;

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> levels;

    [[nodiscard]] bool empty() const { return width <= 0 || height <= 0; }
};

}  // namespace korvix::files
