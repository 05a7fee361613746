// SPDX-License-Identifier: GPL-3.0-or-later
//
// korvix-probe on the chip the board harness wires up (PacedSensor), read
// straight through its parallel port on a beat that waits for nothing: what
// korvix-probe through the board must write, byte for byte.
//
//   paced_probe [--never-ready] [korvix-probe's options]
#include "paced_sensor.h"

#include "probe/probe_options.h"
#include "probe/probe_run.h"
#include "simsensor/clock.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

class BeatTicker : public korvix::probe::Ticker {
public:
    void waitForTick() override { now_ += 50; }
    [[nodiscard]] std::int64_t nowMs() const override { return now_; }

private:
    std::int64_t now_ = 0;
};

}  // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool neverReady = !arguments.empty() && arguments.front() == "--never-ready";
    if (neverReady) arguments.erase(arguments.begin());
    const auto parsed = korvix::probe::parseOptions(arguments);
    if (!parsed.options) {
        std::fprintf(stderr, "paced_probe: %s\n", parsed.error.c_str());
        return 2;
    }
    korvix::sim::ManualClock lineClock;
    korvix::bridge::PacedSensor chip(lineClock, neverReady);
    BeatTicker ticker;
    return korvix::probe::runProbe(*parsed.options, chip.port(), ticker, korvix::probe::Console{});
}
