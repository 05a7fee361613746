// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/port_io.h"
#include "probe/frame_formats.h"
#include "probe/probe_options.h"
#include "replay/replayed_sensor.h"
#include "sensor/bridge_link.h"

#include <cstdint>
#include <cstdio>

namespace korvix::probe {

// The 50 ms beat frames are read to, as the window's timer gives it.
class Ticker {
public:
    virtual ~Ticker() = default;
    // Returns at the next tick; a frame that ran late delays it, and ticks
    // never pile up.
    virtual void waitForTick() = 0;
    [[nodiscard]] virtual std::int64_t nowMs() const = 0;
};

// Ticks on the machine's monotonic clock.
class SteadyTicker : public Ticker {
public:
    static constexpr std::int64_t intervalMs = 50;
    SteadyTicker();
    void waitForTick() override;
    [[nodiscard]] std::int64_t nowMs() const override;

private:
    std::int64_t next_;
};

// Where the probe writes, and what its streams are.
struct Console {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    Colours colours = Colours::Plain;  // for --format=text
    bool outIsTerminal = false;
    bool errIsTerminal = false;        // a status line each second of a run
    int outRows = 0;                   // the lines the terminal on `out` shows; 0 unknown
};

// Does what the options say on `port` and returns the exit status: 0 done,
// 1 the port failed, the wiring check found a fault or an output could not
// be written (the reason on the console's err; each of --record and
// --output is tried on its own), 2 an --output that cannot be written
// (found before the scan starts), and 0 also when the reader of `out` has
// gone away. A scan asked to stop (stopRequested()) ends early and writes
// what it scanned; a stop asked while the files are written lets them finish.
// With `replay`, the port is that recording's: a run ends where it ends.
// With `board`, frames are read through that sensor board instead.
int runProbe(const ProbeOptions& options, PortIo& port, Ticker& ticker, const Console& console,
             const replay::ReplayedSensor* replay = nullptr, BridgeLink* board = nullptr);

}  // namespace korvix::probe
