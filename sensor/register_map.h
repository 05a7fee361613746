// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace korvix::registers {

// The sensor registers Korvix uses.
inline constexpr std::int16_t configuration = 0x00;  // written 0x01 at "Go": the sensor wakes
inline constexpr std::int16_t awake = 0x01;
inline constexpr std::int16_t verticalCount = 0x02;  // motion, 8-bit two's complement
inline constexpr std::int16_t horizontalCount = 0x03;
inline constexpr std::int16_t pixels = 0x08;         // written 0x00 to restart the dump, read a pixel at a time

}  // namespace korvix::registers
