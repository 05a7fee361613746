// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/port_io.h"
#include "sensor/port_selection.h"

namespace korvix {

// Whether the sensor's data line loops back from the PC's output (pin 5) to
// its input (pin 12). The clock stays high all along, so the sensor takes no
// bit: the PC sets its data output to 1 and to 0 in turn and reads status
// bit 5 after each.
struct LineCheck {
    enum class Finding {
        Follows,     // every read showed what was set
        StuckHigh,   // every read high: pin 12 not on the line, or nothing pulls it low
        StuckLow,    // every read low: a short to ground, or the sensor holds the line
        Flickers,    // some reads right, some wrong: a bad contact
    };
    static constexpr int rounds = 8;  // of 1 then 0: 32 port accesses, and one last write

    Finding finding = Finding::Follows;
    int reads = 0;
    int wrong = 0;  // reads that did not show what was set
};

// Runs the check on the port the selection names. Leaves the data register at
// clock high, data high; touches only the data and status registers.
LineCheck checkDataLine(PortIo& port, const PortSelection& selection);

}  // namespace korvix
