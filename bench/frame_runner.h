#pragma once

#include "allocation_counter.h"
#include "imaging/frame_capture.h"
#include "imaging/discarding_area.h"
#include "portio/port_io.h"

#include <benchmark/benchmark.h>

namespace korvix::bench {

// One frame's worth of the program on a given port: the link, a drawing area
// that keeps nothing, scan tracking and capture, with the sensor woken as
// "Go" does.
struct FrameRig {
    FrameRig(PortIo& port, bool scan) : link(port, selection)
    {
        link.writereg(0x00, 0x01);
        if (scan) tracking.setscanmode(true);
    }

    // Runs one frame a benchmark iteration and returns the heap allocations
    // made per frame, counted around the frame alone (the benchmark's own
    // loop may allocate).
    double runFrames(benchmark::State& state)
    {
        std::size_t frameAllocations = 0;
        for (auto _ : state) {
            const std::size_t before = allocations();
            benchmark::DoNotOptimize(capture.drawframe());
            frameAllocations += allocations() - before;
        }
        benchmark::DoNotOptimize(area.sink());
        return double(frameAllocations) / static_cast<double>(state.iterations());
    }

    PortSelection selection;
    SensorLink link;
    DiscardingArea area;
    ScanTracking tracking{link, area};
    FrameCapture capture{link, tracking, area};
};

}  // namespace korvix::bench
