// SPDX-License-Identifier: GPL-3.0-or-later
// The GPIO backend's own cost. A faked GPIO chip answers its ioctls
// in-process (the same fake the tests use), so what is measured is the
// backend and the frame around it, to set beside ppdev_bench; and the bare
// cost of one GPIO values ioctl on this machine, which a real chip adds to
// every access, with its own driver's time on top.
// Run by hand: ./build/bench/gpio_bench
#include "frame_runner.h"
#include "portio/gpio_ports.h"
#include "portio/memory_port.h"
#include "support/fake_gpio.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace korvix::bench {
namespace {

void gpioFrame(benchmark::State& state, bool scan)
{
    MemoryPort wire;  // data in floats high: every pixel valid at once
    testing::FakeGpio kernel{wire};
    GpioPorts ports{{{"gpiochip0", "/dev/gpiochip0", "pinctrl-bcm2711", 58, true}}, std::make_unique<MemoryPort>()};
    FrameRig rig{ports, scan, "GPIO gpiochip0 lines 17, 27, 22"};
    const long before = kernel.valueIoctls;
    kernel.logTraffic = false;
    state.counters["allocations"] = rig.runFrames(state);
    const auto requests = double(kernel.valueIoctls - before);
    state.counters["requests"] = requests / static_cast<double>(state.iterations());
    state.counters["per_access"] =
        benchmark::Counter(requests, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["line_requests"] = double(kernel.lineRequests);
}

// One real GPIO "set values" system call, on a descriptor that is no line
// request: the kernel's round trip alone.
void bareValuesIoctl(benchmark::State& state)
{
    const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY));
    gpio_v2_line_values values{};
    values.mask = 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(::syscall(SYS_ioctl, fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values));
    }
    ::syscall(SYS_close, fd);
}

BENCHMARK_CAPTURE(gpioFrame, normal, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gpioFrame, scan, true)->Unit(benchmark::kMicrosecond);
BENCHMARK(bareValuesIoctl);

}  // namespace
}  // namespace korvix::bench

BENCHMARK_MAIN();
