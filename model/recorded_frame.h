// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/frame_geometry.h"

#include <array>
#include <cstdint>
#include <optional>

namespace korvix {

// One frame as the sensor gave it: enough to paint it again exactly, or to
// place it better afterwards.
struct RecordedFrame {
    std::int64_t msSinceGo = 0;
    bool scanning = false;  // read in scan mode: the counts below were read
    bool silent = false;    // every byte 0x00 or 0xFF: no sensor answered
    std::array<std::int8_t, frameSide> dy{};  // before each column, scan mode only
    std::array<std::int8_t, frameSide> dx{};
    // The byte each pixel's last read returned, row by row from the
    // top-left cell: the level in the low six bits, the valid bit 0x40.
    std::array<std::uint8_t, frameCells> bytes{};
};

// A sensor that answers from a recording knows the scan mode its next frame
// was read in: a session that follows it enters and leaves scan mode as the
// recording did.
class RecordedScanMode {
public:
    // The scan flag of the frame the sensor gives next; none after its last.
    [[nodiscard]] virtual std::optional<bool> nextFrameScanning() const = 0;

protected:
    ~RecordedScanMode() = default;
};

}  // namespace korvix
