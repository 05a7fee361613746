// SPDX-License-Identifier: GPL-3.0-or-later
// How faithful a scan-mode mosaic is: the simulated sensor glides over the
// generated page on its own path, at its top speed and at twice it, while
// frames are read every 50 ms (on a clock moved by hand, so the run is
// exact and quick); then the mosaic is compared with the page.
//
//   placed:  the share of painted cells that landed within one pixel of
//            where their page pixel belongs, taking the first frame's place
//            as the truth;
//   error:   the mean level difference between the mosaic and the page,
//            pixel by pixel where both exist;
//   drift:   the largest placement error of any cell, in pixels, each way.
//
// Run by hand: ./build/bench/fidelity_bench
#include "acquisition/acquisition_session.h"
#include "imaging/whole_canvas.h"
#include "imaging/window_area.h"
#include "simsensor/simulated_sensor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace korvix::bench {
namespace {

// Paints on the canvas and checks each cell's place against the chip's view.
class PlacementArea : public DrawingArea {
public:
    PlacementArea(WholeCanvas& canvas, const sim::SimulatedSensor& sensor) : canvas_(canvas), sensor_(sensor) {}

    void useDevicePixels() override { canvas_.useDevicePixels(); }
    void setUserHeight(float units) override { canvas_.setUserHeight(units); }
    void setUserWidth(float units) override { canvas_.setUserWidth(units); }
    [[nodiscard]] float width() const override { return canvas_.width(); }
    [[nodiscard]] float height() const override { return canvas_.height(); }
    void clear() override { canvas_.clear(); }
    void fillBox(float x1, float y1, float x2, float y2, Rgb24 colour) override
    {
        canvas_.fillBox(x1, y1, x2, y2, colour);
        const auto k = static_cast<int>(cell_++ % 324);
        const int column = k / 18, row = 17 - k % 18;
        // The pixel the box's centre falls in, and the page pixel it shows.
        const int x = int(std::floor(0.5f * (x1 + x2))), y = int(std::floor(0.5f * (y1 + y2)));
        const int pageX = sensor_.registers().viewX() + column, pageY = sensor_.registers().viewY() + row;
        if (!anchored_) {
            offsetX_ = pageX - x, offsetY_ = pageY - y;
            anchored_ = true;
        }
        const int errorX = x + offsetX_ - pageX, errorY = y + offsetY_ - pageY;
        worstX_ = std::max(worstX_, std::abs(errorX));
        worstY_ = std::max(worstY_, std::abs(errorY));
        ++cells_;
        if (std::abs(errorX) <= 1 && std::abs(errorY) <= 1) ++placed_;
    }

    int offsetX_ = 0, offsetY_ = 0;
    long cells_ = 0, placed_ = 0;
    int worstX_ = 0, worstY_ = 0;

private:
    WholeCanvas& canvas_;
    const sim::SimulatedSensor& sensor_;
    long cell_ = 0;
    bool anchored_ = false;
};

void scan(double speed, double seconds)
{
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock, sim::Surface(), speed};
    WholeCanvas canvas{window_area::pixelWidth, window_area::pixelHeight, window_area::startWidth,
                       window_area::startHeight, 0x000000};
    PlacementArea area{canvas, sensor};
    AcquisitionSession session{sensor.port(), area};

    session.wake(0);
    session.setscanmode(true);
    const long frames = std::lround(seconds * 20);
    for (long f = 0; f < frames; ++f) {
        clock.advance(50'000'000);
        session.frame((f + 1) * 50);
    }

    // The finished mosaic against the page, where both exist.
    const PixelRect painted = canvas.painted();
    double errorSum = 0;
    long compared = 0;
    for (int y = painted.y; y < painted.y + painted.height; ++y) {
        for (int x = painted.x; x < painted.x + painted.width; ++x) {
            const Rgb24 colour = canvas.at(x, y);
            if (colour == 0) continue;  // not painted (no frame paints level 0 on this page)
            const int level = int(colour & 0xFF) / 4;
            errorSum += std::abs(level - sensor.surface().level(x + area.offsetX_, y + area.offsetY_));
            ++compared;
        }
    }
    std::printf("speed x%.0f, %4.0f s: %5ld frames, placed within 1 px %5.1f %%, worst %d px across / %d px down, "
                "mean level error %.2f over %ld pixels\n",
                speed, seconds, frames, 100.0 * double(area.placed_) / double(area.cells_), area.worstX_,
                area.worstY_, errorSum / double(compared), compared);
}

}  // namespace
}  // namespace korvix::bench

int main()
{
    // One sweep across and back takes 4 s at top speed; the drift down the
    // page and back, 60 s.
    for (const double speed : {1.0, 2.0}) {
        korvix::bench::scan(speed, 4 / speed);
        korvix::bench::scan(speed, 60 / speed);
    }
    return 0;
}
