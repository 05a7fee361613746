// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/frame_geometry.h"
#include "simsensor/clock.h"
#include "simsensor/register_file.h"
#include "simsensor/sensor_flaws.h"
#include "simsensor/sensor_path.h"
#include "simsensor/surface.h"

#include <cstdint>
#include <random>

namespace korvix::sim {

// How often the simulated sensor is not ready with a pixel.
struct PixelReadiness {
    // Every this-many-th read of the pixel register comes back with its valid
    // bit clear, and the dump does not move on. 0: always ready.
    int notReadyEvery = 7;
    // No read is ever valid: every pixel costs the host its whole retry budget.
    bool neverReady = false;
};

// The registers of the simulated sensor chip.
//
// 0x00 configuration: reads back what was written. Bit 0 keeps the chip
//      awake; until it is set the chip dozes and has no pixels to give (every
//      pixel read comes back not valid).
// 0x02 vertical, 0x03 horizontal motion: what the chip has moved since that
//      register was last read, in counts, 8-bit two's complement, saturating
//      at -128 and 127; reading clears it. One count is 1.1 sensor pixels; a
//      positive horizontal count is a move to the right over the surface, a
//      positive vertical count a move up. Counts follow the exact position,
//      so the fraction of a count carries over to the next read.
// 0x08 pixel dump: a write restarts the dump from the first pixel of a
//      picture taken there and then. Each read gives one pixel byte: bit 6
//      valid, bits 5-0 the level, bit 7 set on the dump's first pixel. Pixel
//      k is column k / 18, row 17 - k % 18 of the view; column 0 is at the
//      left, row 0 at the top. After the last pixel a new picture begins.
// Every other register reads as 0 and ignores writes.
class SensorRegisters : public RegisterFile {
public:
    static constexpr int side = frameSide;
    static constexpr double pixelsPerCount = 1.1;

    SensorRegisters(const Surface& surface, const SensorPath& path, const Clock& clock,
                    PixelReadiness readiness = {}, SensorFlaws flaws = {});

    std::uint8_t readRegister(std::uint8_t address) override;
    void writeRegister(std::uint8_t address, std::uint8_t value) override;

    // The time on the path now: how long the chip has been running.
    [[nodiscard]] std::int64_t pathTime() const { return clock_.nanoseconds() - start_; }

    // The view's top-left corner on the surface in the picture being dumped.
    [[nodiscard]] int viewX() const { return viewX_; }
    [[nodiscard]] int viewY() const { return viewY_; }
    // Where on the page the centre of the view's pixel (column, row) truly
    // is in the picture being dumped, in page pixels: what a faithful
    // mosaic would put there.
    [[nodiscard]] ViewPosition truePixel(int column, int row) const;
    [[nodiscard]] const SensorFlaws& flaws() const { return flaws_; }

private:
    struct Counts {
        std::int64_t horizontal;
        std::int64_t vertical;
    };
    Counts countsNow();
    void takePicture();
    std::uint8_t nextPixel();
    [[nodiscard]] std::uint8_t sampled(int column, int row);
    std::uint8_t report(std::int64_t target, std::int64_t& reported);
    [[nodiscard]] double turnAt(std::int64_t ns) const;

    const Surface& surface_;
    const SensorPath& path_;
    const Clock& clock_;
    PixelReadiness readiness_;
    SensorFlaws flaws_;
    std::int64_t start_;
    std::mt19937_64 random_;

    std::uint8_t configuration_ = 0x00;
    Counts reported_{};
    int viewX_ = 0;
    int viewY_ = 0;
    // With flaws: the picture's exact place and turn, and the motion in the
    // sensor's own turned frame, summed as the counts are read.
    ViewPosition picture_{};
    double pictureTurn_ = 0;
    ViewPosition lastPlace_{};
    double movedX_ = 0;
    double movedY_ = 0;
    int nextPixel_ = 0;
    std::uint64_t pixelReads_ = 0;
};

}  // namespace korvix::sim
