// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstdint>

namespace korvix {

// Every real that becomes an integer rounds to the nearest one, ties to the
// even one (2.5 -> 2, 3.5 -> 4). The caller keeps the value within range.
inline std::int16_t roundHalfEven16(double value)
{
    // nearbyint honours the default rounding mode, which is ties-to-even.
    return static_cast<std::int16_t>(std::nearbyint(value));
}

}  // namespace korvix
