#pragma once

#include "allocation_counter.h"
#include "imaging/frame_capture.h"

#include <benchmark/benchmark.h>

namespace korvix::bench {

// Runs one frame a benchmark iteration and returns the heap allocations
// made per frame, counted around the frame alone (the benchmark's own loop
// may allocate).
inline double runFrames(benchmark::State& state, FrameCapture& capture)
{
    std::size_t frameAllocations = 0;
    for (auto _ : state) {
        const std::size_t before = allocations();
        benchmark::DoNotOptimize(capture.drawframe());
        frameAllocations += allocations() - before;
    }
    return double(frameAllocations) / static_cast<double>(state.iterations());
}

}  // namespace korvix::bench
