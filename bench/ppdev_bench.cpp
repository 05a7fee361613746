// SPDX-License-Identifier: GPL-3.0-or-later
// The real parallel-port backend's own cost. A faked kernel answers its
// ioctls in-process (the same fake the tests use), so what is measured is
// the backend and the frame around it; beside it, the bare cost of one
// ioctl system call on this machine, which a real port adds to every access.
// Run by hand: ./build/bench/ppdev_bench
#include "frame_runner.h"
#include "portio/memory_port.h"
#include "portio/ppdev_ports.h"
#include "support/fake_ppdev.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/ioctl.h>
#include <linux/ppdev.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace korvix::bench {
namespace {

void ppdevFrame(benchmark::State& state, bool scan)
{
    MemoryPort wire;  // status floats high: every pixel valid at once
    testing::FakePpdev kernel{wire};
    PpdevPorts ports{{{0x378, "/dev/parport0"}}};
    FrameRig rig{ports, scan};
    const long ioctlsBefore = kernel.portIoctls;
    state.counters["allocations"] = rig.runFrames(state);
    const auto ioctls = double(kernel.portIoctls - ioctlsBefore);
    state.counters["ioctls"] = ioctls / static_cast<double>(state.iterations());
    // The backend's own time per access, beside the GPIO backend's.
    state.counters["per_access"] = benchmark::Counter(ioctls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One real PPRSTATUS system call, on a descriptor that is no parallel port:
// the kernel's round trip alone.
void bareIoctl(benchmark::State& state)
{
    const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY));
    unsigned char status = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(::syscall(SYS_ioctl, fd, PPRSTATUS, &status));
    }
    ::syscall(SYS_close, fd);
}

BENCHMARK_CAPTURE(ppdevFrame, normal, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ppdevFrame, scan, true)->Unit(benchmark::kMicrosecond);
BENCHMARK(bareIoctl);

}  // namespace
}  // namespace korvix::bench

BENCHMARK_MAIN();
