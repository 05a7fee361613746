#include "simsensor/glide_path.h"

#include "simsensor/surface.h"

#include <cmath>
#include <numbers>

namespace korvix::sim {

ViewPosition GlidePath::at(std::int64_t nanoseconds) const
{
    constexpr double centre = (Surface::size - 18) / 2.0;
    constexpr double reachX = 110, periodX = 4;   // seconds for one sweep there and back
    constexpr double reachY = 90, periodY = 60;   // sweeps 19 pixels apart, just touching
    const double t = double(nanoseconds) * 1e-9;
    const double turn = 2 * std::numbers::pi;
    return {centre + reachX * std::sin(turn * t / periodX), centre + reachY * std::sin(turn * t / periodY)};
}

}  // namespace korvix::sim
