// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sensor_board.h"

#include "portio/port_error.h"

#include <filesystem>

namespace korvix {

namespace {

// Opens a sensor board on a named serial device or on the first USB one that greets, and converts
// between devices and the port list's text. openSensorBoard() hands a board out only once greet()
// has returned; if that throws, the board and its line are released on the way. findSensorBoard()
// repeats this for one device after another. Both text functions use this prefix, so that one can
// undo the other.
constexpr const char* serialPrefix = "Serial ";

}  // namespace

// link_ is built from *line_, so line_ must stay declared before it: members are initialised in
// order of declaration and destroyed in reverse.
SensorBoard::SensorBoard(std::unique_ptr<SerialLine> line, const BridgeLink::Timing& timing)
    : line_(std::move(line)), link_(*line_, firmwareFlashHint(), timing)
{
}

std::string firmwareFlashHint()
{
    std::string hex = "firmware/korvix-bridge.hex";
    std::error_code error;
    // The error_code overload does not throw for a path that cannot be examined; it returns false
    // and the build's path stays in the hint.
    if (std::filesystem::exists("/usr/share/korvix/firmware/korvix-bridge.hex", error)) {
        hex = "/usr/share/korvix/firmware/korvix-bridge.hex";
    }
    return "Flash " + hex + " onto the board (the README says how)";
}

std::unique_ptr<SensorBoard> openSensorBoard(const std::string& device, const BridgeLink::Timing& timing)
{
    auto board = std::make_unique<SensorBoard>(openSerialLine(device), timing);
    board->link().greet();
    return board;
}

std::unique_ptr<SensorBoard> findSensorBoard(const BridgeLink::Timing& timing)
{
    std::optional<PortError> first;
    for (const SerialDevice& device : listSerialDevices()) {
        if (!device.usb) continue;
        try {
            return openSensorBoard(device.device, timing);
        } catch (const PortError& e) {
            // Only a PortError moves the search on to the next device. The first is kept, to be
            // thrown if no later device greets.
            if (!first) first = e;
        }
    }
    if (first) throw *first;
    PortFault none;
    none.kind = PortFault::Kind::NoSerialDevice;
    none.device = "on USB";
    none.hint = "Plug the sensor board in";
    throw PortError(std::move(none));
}

std::string serialChoiceText(const SerialDevice& device)
{
    return serialPrefix + device.device + " (" + device.description + ")";
}

std::string serialDeviceOfChoice(const std::string& choice)
{
    if (choice.rfind(serialPrefix, 0) != 0) return {};
    std::string rest = choice.substr(std::string(serialPrefix).size());
    // "Serial /dev/ttyACM0 (USB serial)" gives "/dev/ttyACM0". The cut is at the first " (", so
    // brackets within the description do no harm.
    const std::size_t space = rest.find(" (");
    return space == std::string::npos ? rest : rest.substr(0, space);
}

}  // namespace korvix
