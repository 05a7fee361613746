// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/recorded_frame.h"
#include "simsensor/register_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvix::replay {

// A sensor chip that answers from a recording: each restart of the pixel
// dump (a write to 0x08) begins the next recorded frame; the motion
// registers give the counts recorded before each column, in turn; the pixel
// register gives each pixel's recorded byte: once if it was valid, else as
// many times as a frame reads a pixel that never becomes valid. So a frame
// read from it ends with exactly the bytes, counts and silent verdict that
// the recorded frame ended with, and paints the same.
class RecordedRegisters : public sim::RegisterFile, public RecordedScanMode {
public:
    static constexpr int triesPerPixel = 10;

    explicit RecordedRegisters(const std::vector<RecordedFrame>& frames) : frames_(frames) {}

    std::uint8_t readRegister(std::uint8_t address) override;
    void writeRegister(std::uint8_t address, std::uint8_t value) override;

    // Frames begun so far, of frameCount(): when they are equal, every
    // recorded frame has been given and the recording has ended.
    [[nodiscard]] std::size_t framesBegun() const { return begun_; }
    [[nodiscard]] std::size_t frameCount() const { return frames_.size(); }
    [[nodiscard]] bool ended() const { return begun_ >= frames_.size(); }
    [[nodiscard]] std::optional<bool> nextFrameScanning() const override
    {
        if (ended()) return std::nullopt;
        return frames_[begun_].scanning;
    }
    // From the first frame again.
    void rewind()
    {
        begun_ = 0;
        current_ = nullptr;
    }

private:
    std::uint8_t nextPixel();

    const std::vector<RecordedFrame>& frames_;
    const RecordedFrame* current_ = nullptr;
    std::size_t begun_ = 0;
    std::uint8_t configuration_ = 0x00;
    int dyReads_ = 0;
    int dxReads_ = 0;
    int pixel_ = 0;       // in dump order
    int repeats_ = 0;     // reads of this pixel so far
    bool unsilence_ = false;  // one stray read first, so the frame is not taken for silent
};

}  // namespace korvix::replay
