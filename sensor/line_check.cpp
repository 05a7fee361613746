// SPDX-License-Identifier: GPL-3.0-or-later
#include "sensor/line_check.h"

#include "sensor/port_lines.h"

namespace korvix {

using namespace port_lines;

// Sets the PC's data output high and low in turn, reads the line back after each write, and sorts
// the tally into one finding. The port's base is looked up once, before the first write, so a
// selection that is refused throws with the port untouched.
LineCheck checkDataLine(PortIo& port, const PortSelection& selection)
{
    const std::int16_t base = portbase(selection.text(), port);
    const auto status = static_cast<std::int16_t>(base + statusRegister);
    LineCheck check;
    int high = 0;
    for (int round = 0; round < LineCheck::rounds; ++round) {
        for (const bool set : {true, false}) {
            port.Out32(base, static_cast<std::int16_t>(clockHigh + (set ? dataOut : 0)));
            const bool seen = (port.Inp32(status) & dataIn) != 0;
            ++check.reads;
            if (seen) ++high;
            if (seen != set) ++check.wrong;
        }
    }
    // Idle: clock high, the PC's side of the data line released high.
    port.Out32(base, static_cast<std::int16_t>(clockHigh + dataOut));

    // Half the 16 reads expect low, so a line stuck high shows as high == 16 with wrong == 8,
    // while a line that follows has high == 8.
    if (check.wrong == 0) {
        check.finding = LineCheck::Finding::Follows;
    } else if (high == check.reads) {
        check.finding = LineCheck::Finding::StuckHigh;
    } else if (high == 0) {
        check.finding = LineCheck::Finding::StuckLow;
    } else {
        check.finding = LineCheck::Finding::Flickers;
    }
    return check;
}

}  // namespace korvix
