// SPDX-License-Identifier: GPL-3.0-or-later
#include "simsensor/simulated_bus.h"

#include "portio/port_names.h"

namespace korvix::sim {

void SimulatedBus::Out32(std::int16_t port, std::int16_t value)
{
    if (port == sensorBase) {
        sensor_.hostWrites(static_cast<std::uint8_t>(value & 0xFF));
    } else if (port != emptyBase) {
        reach_.reach(port, true);  // throws: no other register is wired
    }
}

std::int16_t SimulatedBus::Inp32(std::int16_t port)
{
    // Only bit 5 is wired; the other status inputs float high.
    if (port == sensorBase + 1) return sensor_.line() ? 0xFF : 0xDF;
    if (port == emptyBase + 1) return 0xFF;
    reach_.reach(port, false);  // throws: no other register is wired
    return 0xFF;
}

std::string SimulatedBus::describe(std::int16_t base) const
{
    if (base == sensorBase) return name_;
    if (base == emptyBase) return "Simulated empty port";
    return explain(*reach_.missing(base), {}, false);
}

}  // namespace korvix::sim
