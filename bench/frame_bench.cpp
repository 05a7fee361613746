// SPDX-License-Identifier: GPL-3.0-or-later
// One whole frame, against the in-memory port and through the simulated
// sensor: its port accesses, its heap allocations and its time.
// Run by hand: ./build/bench/frame_bench
#include "frame_runner.h"
#include "portio/memory_port.h"
#include "simsensor/simulated_sensor.h"

#include <benchmark/benchmark.h>

#include <array>

namespace korvix::bench {
namespace {

struct CountingPort : PortIo {
    explicit CountingPort(PortIo& wrapped) : inner(wrapped) {}
    void Out32(std::int16_t port, std::int16_t value) override { ++count, inner.Out32(port, value); }
    std::int16_t Inp32(std::int16_t port) override { return ++count, inner.Inp32(port); }
    [[nodiscard]] std::string describe(std::int16_t base) const override { return inner.describe(base); }
    PortIo& inner;
    std::size_t count = 0;
};

// A sink as a live re-stitcher would be one: it copies each scan-mode frame
// into room it set aside.
struct CopyingSink : FrameSink {
    void frameDone(const SessionFrame& frame) override
    {
        if (frame.recorded.scanning) last = frame.recorded;
        ++frames;
    }
    RecordedFrame last;
    std::size_t frames = 0;
};

void frame(benchmark::State& state, PortIo& sensorPort, bool scan, std::size_t sinkCount = 0)
{
    CountingPort port{sensorPort};
    FrameRig rig{port, scan};
    std::array<CopyingSink, AcquisitionSession::mostSinks> sinks;
    for (std::size_t i = 0; i < sinkCount; ++i) rig.session.addSink(sinks[i]);
    const std::size_t accessesBefore = port.count;
    state.counters["allocations"] = rig.runFrames(state);
    state.counters["port_accesses"] = double(port.count - accessesBefore) / static_cast<double>(state.iterations());
}

// The idle status reads 0xFF: every pixel byte is valid at its first read,
// and in scan mode every motion count is -1.
void memoryPort(benchmark::State& state, bool scan)
{
    MemoryPort port;
    frame(state, port, scan);
}

// The same with the session feeding as many sinks as it takes.
void memoryPortWithSinks(benchmark::State& state)
{
    MemoryPort port;
    frame(state, port, true, AcquisitionSession::mostSinks);
}

// The simulated sensor on the machine's clock, with its usual share of
// not-ready pixels (one read in seven).
void simulatedSensor(benchmark::State& state, bool scan)
{
    sim::SteadyClock clock;
    sim::SimulatedSensor sensor{clock};
    frame(state, sensor.port(), scan);
}

BENCHMARK_CAPTURE(memoryPort, normal, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(memoryPort, scan, true)->Unit(benchmark::kMicrosecond);
BENCHMARK(memoryPortWithSinks)->Name("memoryPort/scan, 8 sinks")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(simulatedSensor, normal, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(simulatedSensor, scan, true)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvix::bench

BENCHMARK_MAIN();
