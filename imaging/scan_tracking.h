// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/drawing_area.h"
#include "sensor/register_link.h"

#include <cstdint>

namespace korvix {

// Scan mode and the offset at which frames are painted. In scan mode the
// offset follows the sensor's motion counts, so frames pile up into a mosaic
// of the surface the sensor slides over.
class ScanTracking {
public:
    static constexpr double countScale = 1.1;  // drawing-area units per count
    static constexpr double limit = 1000;      // offsets stay within 0 … limit

    ScanTracking(RegisterLink& link, DrawingArea& area) : link_(link), area_(area) {}

    // Enters (on) or leaves scan mode: pixel units with the offset at the
    // area's centre, or the 18 x 18 grid with the offset at 0; then clears.
    void setscanmode(bool on);

    // Reads the motion counts (register 0x02 then 0x03) and moves the offset.
    void updatepos();

    [[nodiscard]] bool scanning() const { return scanning_; }
    // The counts the last updatepos() read, as signed numbers.
    [[nodiscard]] std::int16_t lastDy() const { return lastDy_; }
    [[nodiscard]] std::int16_t lastDx() const { return lastDx_; }
    [[nodiscard]] double posx() const { return posx_; }
    [[nodiscard]] std::int16_t posy() const { return posy_; }

    // For tests and tools that need to start from a given offset.
    void placeAt(double x, std::int16_t y)
    {
        posx_ = x;
        posy_ = y;
    }

private:
    RegisterLink& link_;
    DrawingArea& area_;
    bool scanning_ = false;
    double posx_ = 0;          // fractions carry over between updates
    std::int16_t posy_ = 0;    // rounded after every update
    std::int16_t lastDy_ = 0;
    std::int16_t lastDx_ = 0;
};

}  // namespace korvix
