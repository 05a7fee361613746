// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/serial_line.h"
#include "sensor/bridge_link.h"

#include <memory>
#include <string>

namespace korvix {

// A sensor board opened on its serial device and greeted: what a session
// reads frames through in place of the port.
class SensorBoard {
public:
    SensorBoard(std::unique_ptr<SerialLine> line, const BridgeLink::Timing& timing);

    [[nodiscard]] BridgeLink& link() { return link_; }
    [[nodiscard]] const std::string& device() const { return line_->device(); }

private:
    std::unique_ptr<SerialLine> line_;
    BridgeLink link_;
};

// Opens `device` (--port=/dev/ttyACM0, the port list's choice) and checks
// its greeting. Throws PortError: no such device, no permission, held by
// another program, not the firmware or another version of it.
std::unique_ptr<SensorBoard> openSensorBoard(const std::string& device, const BridgeLink::Timing& timing = {});

// --sensor=board: the first USB serial device, in the port list's order,
// that greets as the firmware does. Throws PortError: none is plugged in
// (NoSerialDevice), or the first one's failure when none greets.
std::unique_ptr<SensorBoard> findSensorBoard(const BridgeLink::Timing& timing = {});

// How to put the right firmware on a board, as a sentence: the installed
// .hex where there is one, else the one the build makes.
std::string firmwareFlashHint();

// The port list's entry for a serial device, and the device an entry names:
// "Serial /dev/ttyACM0 (USB serial)".
std::string serialChoiceText(const SerialDevice& device);
std::string serialDeviceOfChoice(const std::string& choice);

}  // namespace korvix
