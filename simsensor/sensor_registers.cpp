// SPDX-License-Identifier: GPL-3.0-or-later
#include "simsensor/sensor_registers.h"

#include <algorithm>
#include <cmath>

namespace korvix::sim {

namespace {

constexpr std::uint8_t configurationRegister = 0x00;
constexpr std::uint8_t verticalRegister = 0x02;
constexpr std::uint8_t horizontalRegister = 0x03;
constexpr std::uint8_t pixelRegister = 0x08;
constexpr std::uint8_t awakeBit = 0x01;

}  // namespace

SensorRegisters::SensorRegisters(const Surface& surface, const SensorPath& path, const Clock& clock,
                                 PixelReadiness readiness)
    : surface_(surface), path_(path), clock_(clock), readiness_(readiness), start_(clock.nanoseconds())
{
    reported_ = countsNow();
    takePicture();
}

SensorRegisters::Counts SensorRegisters::countsNow() const
{
    const ViewPosition p = path_.at(pathTime());
    // Up the surface is a positive vertical count.
    return {std::llround(p.x / pixelsPerCount), std::llround(-p.y / pixelsPerCount)};
}

// What a count register reports: the counts since it was last read, clamped
// to a byte. Reading clears the register, so counts beyond its range are lost.
std::uint8_t SensorRegisters::report(std::int64_t target, std::int64_t& reported)
{
    const std::int64_t moved = std::clamp<std::int64_t>(target - reported, -128, 127);
    reported = target;
    return static_cast<std::uint8_t>(moved & 0xFF);
}

void SensorRegisters::takePicture()
{
    const ViewPosition p = path_.at(pathTime());
    viewX_ = static_cast<int>(std::lround(p.x));
    viewY_ = static_cast<int>(std::lround(p.y));
    nextPixel_ = 0;
}

std::uint8_t SensorRegisters::nextPixel()
{
    ++pixelReads_;
    const bool ready = (configuration_ & awakeBit) != 0 && !readiness_.neverReady &&
                       (readiness_.notReadyEvery <= 0 || pixelReads_ % std::uint64_t(readiness_.notReadyEvery) != 0);
    if (!ready) return 0x00;

    if (nextPixel_ == side * side) takePicture();
    const int k = nextPixel_++;
    const int column = k / side;
    const int row = side - 1 - k % side;
    const std::uint8_t level = surface_.level(viewX_ + column, viewY_ + row);
    return static_cast<std::uint8_t>((k == 0 ? 0x80 : 0x00) | 0x40 | level);
}

std::uint8_t SensorRegisters::readRegister(std::uint8_t address)
{
    switch (address) {
    case configurationRegister:
        return configuration_;
    case verticalRegister:
        return report(countsNow().vertical, reported_.vertical);
    case horizontalRegister:
        return report(countsNow().horizontal, reported_.horizontal);
    case pixelRegister:
        return nextPixel();
    default:
        return 0;
    }
}

void SensorRegisters::writeRegister(std::uint8_t address, std::uint8_t value)
{
    if (address == configurationRegister) {
        configuration_ = value;
    } else if (address == pixelRegister) {
        takePicture();
    }
}

}  // namespace korvix::sim
