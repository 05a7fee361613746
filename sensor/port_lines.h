// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace korvix::port_lines {

// How the sensor's two wires sit on the parallel port.
inline constexpr std::int16_t clockHigh = 0x80;  // data register bit 7, pin 9
inline constexpr std::int16_t dataOut = 0x08;    // data register bit 3, pin 5
inline constexpr std::int16_t dataIn = 0x20;     // status register bit 5, pin 12

// Offsets of the registers from the port's base address.
inline constexpr std::int16_t dataRegister = 0;
inline constexpr std::int16_t statusRegister = 1;

}  // namespace korvix::port_lines
