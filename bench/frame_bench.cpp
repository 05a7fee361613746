// One whole frame against the in-memory port: its port accesses, its heap
// allocations and its time. Run by hand: ./build/bench/frame_bench
#include "allocation_counter.h"
#include "imaging/frame_capture.h"
#include "null_area.h"
#include "portio/memory_port.h"

#include <benchmark/benchmark.h>

namespace korvix::bench {
namespace {

void frame(benchmark::State& state, bool scan)
{
    // The idle status reads 0xFF: every pixel byte is valid at its first read,
    // and in scan mode every motion count is -1.
    MemoryPort port;
    PortSelection selection;
    SensorLink link{port, selection};
    NullArea area;
    ScanTracking tracking{link, area};
    FrameCapture capture{link, tracking, area};
    if (scan) tracking.setscanmode(true);

    const std::size_t accessesBefore = port.accesses();
    std::size_t frameAllocations = 0;
    for (auto _ : state) {
        // Counted around the frame alone: the benchmark's own loop may allocate.
        const std::size_t before = allocations();
        benchmark::DoNotOptimize(capture.drawframe());
        frameAllocations += allocations() - before;
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["port_accesses"] = double(port.accesses() - accessesBefore) / frames;
    state.counters["allocations"] = double(frameAllocations) / frames;
    benchmark::DoNotOptimize(area.sink());
}

BENCHMARK_CAPTURE(frame, normal_memory_port, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame, scan_memory_port, true)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvix::bench

BENCHMARK_MAIN();
