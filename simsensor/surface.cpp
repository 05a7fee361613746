// SPDX-License-Identifier: GPL-3.0-or-later
#include "simsensor/surface.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace korvix::sim {

namespace {

// A fixed hash of a pixel position: the grain is the same on every run.
std::uint32_t hash(std::uint32_t x, std::uint32_t y)
{
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

struct Disc {
    double x, y, radius;
    int level;
};

constexpr Disc discs[] = {
    {180, 200, 30, 8}, {520, 170, 22, 12}, {300, 470, 26, 10}, {610, 560, 34, 6}, {430, 330, 16, 14},
    {150, 600, 20, 9}, {650, 360, 18, 11},
};

// An arrow from the lower left to the upper right of its box: it reads
// differently when the picture is flipped or turned.
bool onArrow(double x, double y)
{
    const double ox = 360, oy = 260;  // the arrow's tail
    const double u = ((x - ox) + (oy - y)) / std::numbers::sqrt2;   // along the shaft
    const double v = ((x - ox) - (oy - y)) / std::numbers::sqrt2;   // across it
    if (u >= 0 && u <= 90 && std::abs(v) <= 4) return true;         // shaft
    const double head = u - 90;
    return head >= 0 && head <= 28 && std::abs(v) <= (28 - head) * 0.8;  // head
}

}  // namespace

Surface::Surface(int width, int height, std::vector<std::uint8_t> levels)
    : width_(width), height_(height), levels_(std::move(levels))
{
    if (width_ <= 0 || height_ <= 0 || levels_.size() != std::size_t(width_) * std::size_t(height_)) {
        throw std::invalid_argument("a page needs width x height levels");
    }
    for (std::uint8_t& level : levels_) level = std::min<std::uint8_t>(level, 63);
}

Surface::Surface() : width_(size), height_(size), levels_(std::size_t(size) * size)
{
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const std::uint32_t h = hash(std::uint32_t(x), std::uint32_t(y));
            // Paper: a slow wash of brightness with fibres along x and a fine grain.
            double level = 44 + 3 * std::sin(x * 0.021) * std::cos(y * 0.017) + 2 * std::sin((x + 3 * y) * 0.4) +
                           double(h % 9) - 4;
            if (x % 64 < 2 || y % 64 < 2) level = 20 + double(h % 5);
            for (const Disc& d : discs) {
                const double r = std::hypot(x - d.x, y - d.y);
                if (r <= d.radius) level = d.level + double(h % 3);
                else if (r <= d.radius + 3) level = 60;  // a bright rim
            }
            if (onArrow(x, y)) level = 4 + double(h % 3);
            levels_[std::size_t(y) * size + std::size_t(x)] =
                static_cast<std::uint8_t>(std::clamp(std::lround(level), 0L, 63L));
        }
    }
}

}  // namespace korvix::sim
