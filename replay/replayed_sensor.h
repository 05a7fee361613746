// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/recorded_frame.h"
#include "portio/port_names.h"
#include "replay/recorded_registers.h"
#include "simsensor/clock.h"
#include "simsensor/serial_interface.h"
#include "simsensor/simulated_bus.h"

#include <string>
#include <utility>
#include <vector>

namespace korvix::replay {

// A recording put behind the port where a sensor would be: the recorded
// chip on the simulated bus's &h378, answering the same two-wire protocol,
// so the whole chain runs unchanged and paints what the recording's scan
// painted. `name` is what the status bar calls it: "Recording scan.csv".
class ReplayedSensor {
public:
    ReplayedSensor(std::vector<RecordedFrame> frames, const sim::Clock& clock, std::string name)
        : frames_(std::move(frames)), registers_(frames_), serial_(registers_, clock), bus_(serial_, std::move(name))
    {
    }
    ReplayedSensor(const ReplayedSensor&) = delete;
    ReplayedSensor& operator=(const ReplayedSensor&) = delete;

    [[nodiscard]] PortIo& port() { return bus_; }
    // The port list's text of where it sits, and what the status bar calls it.
    [[nodiscard]] static std::string portText() { return hexPortName(sim::SimulatedBus::sensorBase); }
    [[nodiscard]] std::string name() const { return bus_.describe(sim::SimulatedBus::sensorBase); }
    [[nodiscard]] const RecordedRegisters& chip() const { return registers_; }
    [[nodiscard]] RecordedRegisters& chip() { return registers_; }
    [[nodiscard]] const std::vector<RecordedFrame>& frames() const { return frames_; }

private:
    std::vector<RecordedFrame> frames_;
    RecordedRegisters registers_;
    sim::SerialInterface serial_;
    sim::SimulatedBus bus_;
};

}  // namespace korvix::replay
