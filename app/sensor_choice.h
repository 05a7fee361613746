// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/port_io.h"
#include "portio/machine_ports.h"
#include "simsensor/simulated_sensor.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvix {

// Which sensor the program talks to, as `--sensor` chooses it:
//   auto  the machine's parallel ports when they can be had (Linux: the
//         kernel lists one; Windows: the port-access library loads with its
//         driver running), else the simulated sensor;
//   port  the machine's parallel ports, even when there are none (every
//         access then says how to get one);
//   sim   the simulated sensor;
//   board a sensor board on a USB serial port: the first that greets as
//         its firmware does (see app/sensor_board.h). Auto never opens
//         a serial device.
class SensorChoice {
public:
    enum class Mode { Auto, Port, Sim, Board };

    static std::optional<Mode> parse(std::string_view text);
    // What a front end says of a --sensor value that parse() refuses.
    static std::string refusal(std::string_view text);
    // The mode to use once --port has chosen `portText`: auto takes the
    // machine's ports when it names GPIO lines, since nothing but the lines
    // was asked for; they are requested at Go all the same, never here.
    static Mode forPort(Mode mode, std::string_view portText);

    // `portSource` is where the machine's ports are looked for (see
    // openMachinePorts); `page`, if given, is what the simulated sensor looks
    // at instead of the generated page, and `flaws` what it shares with a
    // real sensor.
    explicit SensorChoice(Mode mode, const std::string& portSource = defaultPortSource,
                          std::optional<sim::Surface> page = std::nullopt, sim::SensorFlaws flaws = {});

    [[nodiscard]] PortIo& port();
    [[nodiscard]] bool simulated() const { return simulated_ != nullptr; }
    // The simulated sensor, for steering it; null when a real port is in use.
    [[nodiscard]] sim::SimulatedSensor* simulatedSensor() { return simulated_.get(); }

private:
    sim::SteadyClock clock_;
    std::unique_ptr<sim::SimulatedSensor> simulated_;
    std::unique_ptr<PortIo> real_;
};

}  // namespace korvix
