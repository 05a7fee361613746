// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/frame_capture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvix {

// One frame as the sensor gave it: enough to paint it again exactly, or to
// place it better afterwards.
struct RecordedFrame {
    std::int64_t msSinceGo = 0;
    bool scanning = false;  // read in scan mode: the counts below were read
    bool silent = false;    // every byte 0x00 or 0xFF: no sensor answered
    std::array<std::int8_t, 18> dy{};  // before each column, scan mode only
    std::array<std::int8_t, 18> dx{};
    // The byte each pixel's last read returned, row by row from the
    // top-left cell: the level in the low six bits, the valid bit 0x40.
    std::array<std::uint8_t, 18 * 18> bytes{};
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

// The frames the mosaic was painted from, kept in memory as they are read. A minute is about
// 1,200 frames and 450 kB. Room for ten minutes is set aside at the start,
// untouched until used, so a frame allocates nothing for that long; a
// longer run grows it by doubling.
class Recording {
public:
    static constexpr std::size_t framesSetAside = 10 * 60 * 20;

    // Starts a new recording, dropping the last one.
    void start();
    void add(const FrameReport& report, std::int64_t msSinceGo, bool scanning);

    [[nodiscard]] const std::vector<RecordedFrame>& frames() const { return frames_; }
    [[nodiscard]] bool empty() const { return frames_.empty(); }

private:
    std::vector<RecordedFrame> frames_;
};

}  // namespace korvix
