#include "simsensor/simulated_bus.h"

#include "portio/port_error.h"
#include "portio/port_names.h"

namespace korvix::sim {

namespace {

[[noreturn]] void refuse(std::int16_t port, const char* what)
{
    const std::int32_t number = portNumber(port);
    for (std::int32_t base : {SimulatedBus::sensorBase, SimulatedBus::emptyBase}) {
        if (number >= base && number <= base + 2) {
            throw PortError("Korvix never " + std::string(what) + " port " + hexPortName(number) +
                            " of the port at " + hexPortName(base) + ".");
        }
    }
    throw PortError("No parallel port at " + hexPortName(number) + ".");
}

}  // namespace

void SimulatedBus::Out32(std::int16_t port, std::int16_t value)
{
    if (port == sensorBase) {
        sensor_.hostWrites(static_cast<std::uint8_t>(value & 0xFF));
    } else if (port != emptyBase) {
        refuse(port, "writes");
    }
}

std::int16_t SimulatedBus::Inp32(std::int16_t port)
{
    // Only bit 5 is wired; the other status inputs float high.
    if (port == sensorBase + 1) return sensor_.line() ? 0xFF : 0xDF;
    if (port == emptyBase + 1) return 0xFF;
    refuse(port, "reads");
}

std::string SimulatedBus::describe(std::int16_t base) const
{
    if (base == sensorBase) return "Simulated sensor";
    if (base == emptyBase) return "Simulated empty port";
    return "No parallel port at " + hexPortName(base);
}

}  // namespace korvix::sim
