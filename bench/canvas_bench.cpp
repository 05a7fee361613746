// SPDX-License-Identifier: GPL-3.0-or-later
// Painting one frame's 324 cells on the whole-range canvas, in each of the
// window's views, with no port in the way: what the drawing side of a tick
// costs. Run by hand: ./build/bench/canvas_bench
#include "imaging/whole_canvas.h"
#include "imaging/window_area.h"

#include <benchmark/benchmark.h>

namespace korvix::bench {
namespace {

enum class View { Start, Grid, Scan };

void paintFrame(benchmark::State& state, View view)
{
    WholeCanvas canvas{window_area::pixelWidth, window_area::pixelHeight, window_area::startWidth,
                       window_area::startHeight, 0xF0F0F0};
    float x0 = 0, y0 = 0;
    if (view == View::Grid) {
        canvas.setUserHeight(18);
        canvas.setUserWidth(18);
    } else if (view == View::Scan) {
        canvas.useDevicePixels();
        x0 = 246.5f, y0 = 202;
    }
    std::uint32_t g = 0;
    for (auto _ : state) {
        g = (g + 4) % 256;
        for (int c = 0; c < 18; ++c)
            for (int r = 17; r >= 0; --r)
                canvas.fillBox(x0 + float(c), y0 + float(r), x0 + float(c + 1), y0 + float(r + 1), grey(g));
        benchmark::DoNotOptimize(canvas.takeChanged());
    }
    benchmark::DoNotOptimize(canvas.at(10, 10));
}

BENCHMARK_CAPTURE(paintFrame, start, View::Start)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(paintFrame, grid, View::Grid)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(paintFrame, scan, View::Scan)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvix::bench

BENCHMARK_MAIN();
