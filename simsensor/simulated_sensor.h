// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "simsensor/glide_path.h"
#include "simsensor/sensor_registers.h"
#include "simsensor/serial_interface.h"
#include "simsensor/simulated_bus.h"
#include "simsensor/steady_clock.h"
#include "simsensor/steered_path.h"
#include "simsensor/surface.h"

namespace korvix::sim {

// The whole stand-in for a wired sensor, ready to plug in where a real port
// would go: a chip over a page, gliding until someone steers it, on the
// simulated bus.
class SimulatedSensor {
public:
    explicit SimulatedSensor(const Clock& clock, Surface page = Surface(), double glideSpeed = 1,
                             SensorFlaws flaws = {})
        : surface_(std::move(page)),
          path_(GlidePath(surface_.width(), surface_.height(), glideSpeed)),
          registers_(surface_, path_, clock, PixelReadiness{}, flaws),
          serial_(registers_, clock),
          bus_(serial_)
    {
    }

    [[nodiscard]] PortIo& port() { return bus_; }
    [[nodiscard]] const Surface& surface() const { return surface_; }
    [[nodiscard]] const SensorRegisters& registers() const { return registers_; }

    // Where the view's top-left corner is on the page now, in sensor pixels.
    [[nodiscard]] ViewPosition position() const { return path_.at(registers_.pathTime()); }
    [[nodiscard]] bool gliding() const { return path_.gliding(); }
    // Steering by hand: the first move stops the glide. The motion counts
    // follow every move, as they follow the glide.
    void moveBy(double dx, double dy) { path_.moveBy(dx, dy, registers_.pathTime()); }
    void moveTo(ViewPosition place) { path_.moveTo(place, registers_.pathTime()); }
    void glide() { path_.glide(registers_.pathTime()); }

private:
    Surface surface_;
    SteeredPath path_;
    SensorRegisters registers_;
    SerialInterface serial_;
    SimulatedBus bus_;
};

}  // namespace korvix::sim
