// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvix {

// A serial port opened raw (8 data bits, no parity, one stop bit, no flow
// control) at a given rate. Every wait is bounded: nothing blocks for ever.
// Failures throw PortError: the device gone (SerialGone) or a write that
// cannot be made (SerialGone as well).
class SerialLine {
public:
    virtual ~SerialLine() = default;

    // Sends every byte, waiting at most a second for room.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;

    // Reads what has come, waiting at most `timeoutMs` for the first byte:
    // the number of bytes read, 0 when none came in time.
    virtual std::size_t read(std::span<std::uint8_t> into, int timeoutMs) = 0;

    // Throws away whatever has come and not been read.
    virtual void discardInput() = 0;

    // The device as the system names it: "/dev/ttyACM0", "COM3".
    [[nodiscard]] virtual const std::string& device() const = 0;
};

inline constexpr std::uint32_t bridgeBaud = 1'000'000;

// Opens `device` (this platform's name for it) raw at `baud`. Throws
// PortError: NoSerialDevice, Denied, Busy or OpenFailed, naming the device.
std::unique_ptr<SerialLine> openSerialLine(const std::string& device, std::uint32_t baud = bridgeBaud);

// A serial device that could be a sensor board, found without opening it.
struct SerialDevice {
    std::string device;       // "/dev/ttyACM0", "COM3"
    std::string description;  // "USB serial", the system's own name for it
    bool usb = false;         // only these are tried by --sensor=board
};

// The machine's serial devices that could be a sensor board, in a steady
// order (Linux: ttyACM*, ttyUSB* and /dev/serial/by-id; Windows: the COM
// ports the system lists). Opens none of them.
std::vector<SerialDevice> listSerialDevices();

// Whether `text` names a serial device rather than a parallel port base:
// a path under /dev/ or a COM port ("COM3", "\\.\COM12").
bool namesSerialDevice(std::string_view text);

}  // namespace korvix
