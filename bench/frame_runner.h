// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/acquisition_session.h"
#include "allocation_counter.h"
#include "imaging/discarding_area.h"
#include "portio/port_io.h"

#include <benchmark/benchmark.h>

namespace korvix::bench {

// One frame's worth of the program on a given port: a session on a drawing
// area that keeps nothing, with the sensor woken as "Go" does.
struct FrameRig {
    FrameRig(PortIo& port, bool scan, std::string_view portText = "&h378") : session(port, area, portText)
    {
        session.wake(0);
        if (scan) session.setscanmode(true);
    }

    // Runs one frame a benchmark iteration and returns the heap allocations
    // made per frame, counted around the frame alone (the benchmark's own
    // loop may allocate).
    double runFrames(benchmark::State& state)
    {
        std::size_t frameAllocations = 0;
        for (auto _ : state) {
            const std::size_t before = allocations();
            benchmark::DoNotOptimize(session.frame(0));
            frameAllocations += allocations() - before;
        }
        benchmark::DoNotOptimize(area.sink());
        return double(frameAllocations) / static_cast<double>(state.iterations());
    }

    DiscardingArea area;
    AcquisitionSession session;
};

}  // namespace korvix::bench
