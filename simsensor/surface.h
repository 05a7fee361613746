#pragma once

#include <cstdint>
#include <vector>

namespace korvix::sim {

// The page under the simulated sensor: a fixed, generated picture in the
// sensor's 64 levels, one value per sensor pixel. Fine grain like paper
// under a lens, with large marks — a ruled grid, dark discs and an arrow
// pointing up and right — so that a mosaic's alignment and orientation show
// to the eye.
class Surface {
public:
    static constexpr int size = 768;

    Surface();

    // Level 0-63 at (x, y); y grows downward. Outside the page it repeats.
    [[nodiscard]] std::uint8_t level(int x, int y) const
    {
        return levels_[std::size_t(wrap(y)) * size + std::size_t(wrap(x))];
    }

private:
    static int wrap(int v) { return ((v % size) + size) % size; }

    std::vector<std::uint8_t> levels_;
};

}  // namespace korvix::sim
