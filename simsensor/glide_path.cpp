#include "simsensor/glide_path.h"

#include "simsensor/surface.h"

#include <cmath>
#include <numbers>

namespace korvix::sim {

ViewPosition GlidePath::at(std::int64_t nanoseconds) const
{
    constexpr double centre = (Surface::size - 18) / 2.0;
    constexpr double reachX = 170, periodX = 11;  // seconds
    constexpr double reachY = 130, periodY = 7;
    const double t = double(nanoseconds) * 1e-9;
    const double turn = 2 * std::numbers::pi;
    return {centre + reachX * std::sin(turn * t / periodX), centre + reachY * std::sin(turn * t / periodY + 0.6)};
}

}  // namespace korvix::sim
