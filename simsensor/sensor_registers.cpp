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
constexpr double pi = 3.14159265358979323846;
constexpr double nsPerMinute = 60e9;
// The view's centre, in its own pixels: it turns about it.
constexpr double centre = SensorRegisters::side / 2.0;

}  // namespace

SensorRegisters::SensorRegisters(const Surface& surface, const SensorPath& path, const Clock& clock,
                                 PixelReadiness readiness, SensorFlaws flaws)
    : surface_(surface),
      path_(path),
      clock_(clock),
      readiness_(readiness),
      flaws_(flaws),
      start_(clock.nanoseconds()),
      random_(flaws.seed)
{
    lastPlace_ = path_.at(pathTime());
    movedX_ = lastPlace_.x;
    movedY_ = lastPlace_.y;
    reported_ = countsNow();
    takePicture();
}

double SensorRegisters::turnAt(std::int64_t ns) const
{
    return flaws_.turnDegreesPerMinute * pi / 180.0 * double(ns) / nsPerMinute;
}

SensorRegisters::Counts SensorRegisters::countsNow()
{
    const ViewPosition p = path_.at(pathTime());
    if (!flaws_.any()) {
        // Up the surface is a positive vertical count.
        return {std::llround(p.x / pixelsPerCount), std::llround(-p.y / pixelsPerCount)};
    }
    // The motion in the sensor's own frame: the place itself while it does
    // not turn (so the counts are the ideal ones), else the motion since
    // the last look turned into that frame and summed.
    if (flaws_.turnDegreesPerMinute == 0) {
        movedX_ = p.x;
        movedY_ = p.y;
    } else {
        const double turn = turnAt(pathTime());
        const double dx = p.x - lastPlace_.x, dy = p.y - lastPlace_.y;
        movedX_ += std::cos(turn) * dx + std::sin(turn) * dy;
        movedY_ += -std::sin(turn) * dx + std::cos(turn) * dy;
    }
    lastPlace_ = p;
    const double perCount = pixelsPerCount / (1 + flaws_.countScaleError);
    return {std::llround(movedX_ / perCount), std::llround(-movedY_ / perCount)};
}

// What a count register reports: the counts since it was last read, clamped
// to a byte. Reading clears the register, so counts beyond its range are lost.
std::uint8_t SensorRegisters::report(std::int64_t target, std::int64_t& reported)
{
    std::int64_t moved = target - reported;
    // A jittering count is off now and set right by the next read.
    if (flaws_.countJitter != 0) {
        moved += std::uniform_int_distribution<int>(-flaws_.countJitter, flaws_.countJitter)(random_);
    }
    const std::int64_t shown = std::clamp<std::int64_t>(moved, -128, 127);
    reported = shown == moved ? reported + shown : target;
    return static_cast<std::uint8_t>(shown & 0xFF);
}

void SensorRegisters::takePicture()
{
    const ViewPosition p = path_.at(pathTime());
    viewX_ = static_cast<int>(std::lround(p.x));
    viewY_ = static_cast<int>(std::lround(p.y));
    picture_ = flaws_.subpixel ? p : ViewPosition{double(viewX_), double(viewY_)};
    pictureTurn_ = turnAt(pathTime());
    nextPixel_ = 0;
}

ViewPosition SensorRegisters::truePixel(int column, int row) const
{
    const double u = column + 0.5 - centre, v = row + 0.5 - centre;
    const double c = std::cos(pictureTurn_), s = std::sin(pictureTurn_);
    return {picture_.x + centre + c * u - s * v, picture_.y + centre + s * u + c * v};
}

// The page under the view's pixel, as the sensor sees it.
std::uint8_t SensorRegisters::sampled(int column, int row)
{
    int level = 0;
    if (!flaws_.subpixel && pictureTurn_ == 0) {
        level = surface_.level(viewX_ + column, viewY_ + row);
    } else if (!flaws_.subpixel) {
        const ViewPosition at = truePixel(column, row);
        level = surface_.level(int(std::floor(at.x)), int(std::floor(at.y)));
    } else {
        // Page pixel centres sit at whole numbers and a half.
        const ViewPosition at = truePixel(column, row);
        const double x = at.x - 0.5, y = at.y - 0.5;
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        const double top = (1 - fx) * surface_.level(x0, y0) + fx * surface_.level(x0 + 1, y0);
        const double bottom = (1 - fx) * surface_.level(x0, y0 + 1) + fx * surface_.level(x0 + 1, y0 + 1);
        level = int(std::lround((1 - fy) * top + fy * bottom));
    }
    if (flaws_.noiseLevels != 0) {
        level += std::uniform_int_distribution<int>(-flaws_.noiseLevels, flaws_.noiseLevels)(random_);
    }
    return static_cast<std::uint8_t>(std::clamp(level, 0, 63));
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
    return static_cast<std::uint8_t>((k == 0 ? 0x80 : 0x00) | 0x40 | sampled(column, row));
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
