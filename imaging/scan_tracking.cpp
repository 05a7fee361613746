// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/scan_tracking.h"

#include "imaging/round_half_even.h"
#include "model/frame_geometry.h"
#include "sensor/register_map.h"

namespace korvix {

namespace {

// A count register holds an 8-bit two's-complement number.
std::int16_t signedCount(std::int16_t raw)
{
    // 0x7F stays 127, 0x80 becomes -128 and 0xFF becomes -1.
    return raw > 127 ? static_cast<std::int16_t>(raw - 256) : raw;
}

}  // namespace

void ScanTracking::setscanmode(bool on)
{
    scanning_ = on;
    if (on) {
        // Units come first: width() and height() answer in the current units, so the centre would
        // otherwise be wrong.
        area_.useDevicePixels();
        posx_ = static_cast<float>(area_.width() / 2);
        posy_ = roundHalfEven16(static_cast<double>(area_.height()) / 2);
    } else {
        area_.setUserHeight(frameSide);
        area_.setUserWidth(frameSide);
        posx_ = 0;
        posy_ = 0;
    }
    area_.clear();
}

void ScanTracking::updatepos()
{
    const std::int16_t dy = signedCount(link_.readreg(registers::verticalCount));
    const std::int16_t dx = signedCount(link_.readreg(registers::horizontalCount));
    lastDy_ = dy;
    lastDx_ = dx;

    posx_ = posx_ + dx * countScale;
    // A positive vertical count moves the image up: area y grows downward.
    const double product = dy * countScale;
    // Rounding drops the fraction each time: from 100, a count of 1 gives 98.9, stored as 99.
    posy_ = roundHalfEven16(posy_ - product);

    // Clamped only after the move: from an offset within the limits, one count shifts it by at
    // most 140.8, which fits 16 bits. Motion beyond an edge is forgotten, so turning back moves
    // the offset at once.
    if (posy_ < 0) posy_ = 0;
    if (posx_ < 0) posx_ = 0;
    if (posy_ > limit) posy_ = static_cast<std::int16_t>(limit);
    if (posx_ > limit) posx_ = limit;
}

}  // namespace korvix
