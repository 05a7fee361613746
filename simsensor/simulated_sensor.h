#pragma once

#include "simsensor/glide_path.h"
#include "simsensor/sensor_registers.h"
#include "simsensor/serial_interface.h"
#include "simsensor/simulated_bus.h"
#include "simsensor/steady_clock.h"
#include "simsensor/surface.h"

namespace korvix::sim {

// The whole stand-in for a wired sensor, ready to plug in where a real port
// would go: a chip gliding over the generated page, on the simulated bus.
class SimulatedSensor {
public:
    explicit SimulatedSensor(const Clock& clock, PixelReadiness readiness = {})
        : registers_(surface_, path_, clock, readiness), serial_(registers_, clock), bus_(serial_)
    {
    }

    [[nodiscard]] PortIo& port() { return bus_; }
    [[nodiscard]] const Surface& surface() const { return surface_; }
    [[nodiscard]] const SensorRegisters& registers() const { return registers_; }

private:
    Surface surface_;
    GlidePath path_;
    SensorRegisters registers_;
    SerialInterface serial_;
    SimulatedBus bus_;
};

}  // namespace korvix::sim
