// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace korvix::sim {

// What sits behind the sensor's serial port: its registers.
class RegisterFile {
public:
    virtual ~RegisterFile() = default;
    // Called once the address byte of a read has arrived; reading may have
    // side effects (a motion count clears, the pixel dump moves on).
    virtual std::uint8_t readRegister(std::uint8_t address) = 0;
    virtual void writeRegister(std::uint8_t address, std::uint8_t value) = 0;
};

}  // namespace korvix::sim
