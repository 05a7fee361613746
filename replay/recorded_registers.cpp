// SPDX-License-Identifier: GPL-3.0-or-later
#include "replay/recorded_registers.h"

#include "model/frame_geometry.h"

#include "sensor/register_map.h"

#include <algorithm>

namespace korvix::replay {

namespace {

constexpr std::uint8_t validBit = 0x40;
// Neither 0x00 nor 0xFF, and not valid: a read that tells a sensor from a
// silent line and is read again.
constexpr std::uint8_t strayRead = 0x01;

}  // namespace

void RecordedRegisters::writeRegister(std::uint8_t address, std::uint8_t value)
{
    if (address == registers::configuration) {
        configuration_ = value;
        return;
    }
    if (address != registers::pixels) return;
    current_ = begun_ < frames_.size() ? &frames_[begun_] : nullptr;
    begun_ = std::min(begun_ + 1, frames_.size());
    dyReads_ = dxReads_ = 0;
    pixel_ = repeats_ = 0;
    if (current_ != nullptr && !current_->silent) {
        // A frame whose every last byte was 0x00 or 0xFF, yet was not silent,
        // had some other read among its retries.
        const auto& bytes = current_->bytes;
        const bool same = std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b == bytes[0]; });
        unsilence_ = same && (bytes[0] == 0x00 || bytes[0] == 0xFF);
    } else {
        unsilence_ = false;
    }
}

std::uint8_t RecordedRegisters::readRegister(std::uint8_t address)
{
    if (address == registers::configuration) return configuration_;
    if (current_ == nullptr) return 0x00;
    if (address == registers::verticalCount) {
        return dyReads_ < frameSide ? static_cast<std::uint8_t>(current_->dy[std::size_t(dyReads_++)]) : 0;
    }
    if (address == registers::horizontalCount) {
        return dxReads_ < frameSide ? static_cast<std::uint8_t>(current_->dx[std::size_t(dxReads_++)]) : 0;
    }
    if (address == registers::pixels) return nextPixel();
    return 0x00;
}

std::uint8_t RecordedRegisters::nextPixel()
{
    if (pixel_ >= frameCells) return 0x00;
    // The dump runs column by column from the left, each from the bottom row.
    const int column = pixel_ / frameSide;
    const int row = frameSide - 1 - pixel_ % frameSide;
    const std::uint8_t byte = current_->bytes[std::size_t(row * frameSide + column)];
    ++repeats_;
    if (unsilence_) {
        // One of the first pixel's tries; its own byte follows.
        unsilence_ = false;
        return strayRead;
    }
    if ((byte & validBit) != 0 || repeats_ >= triesPerPixel) {
        ++pixel_;
        repeats_ = 0;
    }
    return byte;
}

}  // namespace korvix::replay
