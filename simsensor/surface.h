// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace korvix::sim {

// The page under the simulated sensor, in the sensor's 64 levels, one value
// per sensor pixel. By default a generated picture: fine grain like paper
// under a lens, with large marks — a ruled grid, dark discs and an arrow
// pointing up and right — so that a mosaic's alignment and orientation show
// to the eye. Or a page of the user's own.
class Surface {
public:
    static constexpr int size = 768;  // the generated page is size x size

    Surface();
    // A page of `width` x `height` levels (0-63), row by row from the top left.
    Surface(int width, int height, std::vector<std::uint8_t> levels);

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    // Every level, row by row from the top left.
    [[nodiscard]] const std::vector<std::uint8_t>& levels() const { return levels_; }

    // Level 0-63 at (x, y); y grows downward. Outside the page it repeats.
    [[nodiscard]] std::uint8_t level(int x, int y) const
    {
        return levels_[std::size_t(wrap(y, height_)) * std::size_t(width_) + std::size_t(wrap(x, width_))];
    }

private:
    static int wrap(int v, int n) { return ((v % n) + n) % n; }

    int width_;
    int height_;
    std::vector<std::uint8_t> levels_;
};

}  // namespace korvix::sim
