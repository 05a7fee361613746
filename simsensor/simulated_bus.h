// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/port_io.h"
#include "portio/port_reach.h"
#include "simsensor/serial_interface.h"

#include <cstdint>
#include <string>
#include <utility>

namespace korvix::sim {

// Two parallel ports as the simulation wires them: the simulated sensor on
// &h378, and nothing at all on &h278, whose status inputs float high — so
// every register read there gives 255, as on a real port with no sensor.
class SimulatedBus : public PortIo {
public:
    static constexpr std::int16_t sensorBase = 0x378;
    static constexpr std::int16_t emptyBase = 0x278;

    // `name` is what the status bar calls the sensor on &h378.
    explicit SimulatedBus(SerialInterface& sensor, std::string name = "Simulated sensor")
        : sensor_(sensor), name_(std::move(name)), reach_({}, {sensorBase, emptyBase})
    {
    }

    void Out32(std::int16_t port, std::int16_t value) override;
    std::int16_t Inp32(std::int16_t port) override;
    [[nodiscard]] std::string describe(std::int16_t base) const override;
    [[nodiscard]] std::optional<PortFault> missing(std::int16_t base) const override { return reach_.missing(base); }

private:
    SerialInterface& sensor_;
    std::string name_;
    PortReach reach_;
};

}  // namespace korvix::sim
