#include "imaging/frame_capture.h"

#include "sensor/register_map.h"

namespace korvix {

namespace {

constexpr std::int16_t validBit = 0x40;
constexpr std::int16_t levelBits = 0x3F;

}  // namespace

FrameReport FrameCapture::drawframe()
{
    FrameReport report;
    // Restarts the sensor's pixel dump; cell positions count from here.
    link_.writereg(registers::pixels, 0x00);

    // The dump runs column by column from the left, each column from the
    // bottom row up.
    for (std::int16_t c = 0; c < side; ++c) {
        if (tracking_.scanning()) tracking_.updatepos();
        for (std::int16_t r = side - 1; r >= 0; --r) {
            std::int16_t p = 0;
            int tries = triesPerPixel;
            do {
                p = link_.readreg(registers::pixels);
                --tries;
                ++report.pixelReads;
                if ((p & validBit) == 0) ++report.invalidReads;
                report.allZero = report.allZero && p == 0x00;
                report.allOnes = report.allOnes && p == 0xFF;
            } while ((p & validBit) == 0 && tries != 0);

            const auto level = static_cast<std::uint8_t>(p & levelBits);
            report.levels[std::size_t(r * side + c)] = level;
            const auto g = static_cast<std::uint32_t>(level * 4);
            const double x = c + tracking_.posx();
            const auto y = static_cast<std::int16_t>(r + tracking_.posy());
            area_.fillBox(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 1),
                          static_cast<float>(y + 1), grey(g));
        }
    }
    return report;
}

}  // namespace korvix
