// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sensor_choice.h"

#include "model/quoted.h"
#include "portio/gpio_lines.h"

namespace korvix {

// Turns the --sensor word into a mode, and the mode into the one PortIo that is read. The
// constructor decides once between the machine's port and the simulated sensor, leaving exactly
// one of real_ and simulated_ set; port() and simulated() rely on that.
std::optional<SensorChoice::Mode> SensorChoice::parse(std::string_view text)
{
    if (text == "auto") return Mode::Auto;
    if (text == "port") return Mode::Port;
    if (text == "sim") return Mode::Sim;
    if (text == "board") return Mode::Board;
    return std::nullopt;
}

std::string SensorChoice::refusal(std::string_view text)
{
    return "--sensor takes auto, port, board or sim, not " + korvix::quoted(text);
}

SensorChoice::Mode SensorChoice::forPort(Mode mode, std::string_view portText)
{
    // Only Auto is changed: an explicit Sim stays simulated even when the port text names GPIO
    // lines.
    if (mode == Mode::Auto && gpioLinesOfChoice(portText)) return Mode::Port;
    return mode;
}

SensorChoice::SensorChoice(Mode mode, const std::string& portSource, std::optional<sim::Surface> page,
                           sim::SensorFlaws flaws)
{
    if (mode == Mode::Board) mode = Mode::Auto;  // the port behind a board's session, as auto finds it
    if (mode != Mode::Sim) {
        MachinePorts machine = openMachinePorts(portSource);
        // Port keeps the machine's port even when it is not ready, while Auto drops it and falls
        // through to the simulated sensor.
        if (mode == Mode::Port || machine.ready) real_ = std::move(machine.port);
    }
    if (!real_) {
        // The sensor is given clock_, which is declared before simulated_ and so is destroyed
        // after it.
        simulated_ =
            std::make_unique<sim::SimulatedSensor>(clock_, page ? std::move(*page) : sim::Surface(), 1.0, flaws);
    }
}

PortIo& SensorChoice::port()
{
    if (simulated_) return simulated_->port();
    return *real_;
}

}  // namespace korvix
