// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/port_fault.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvix {

// Single-byte access to I/O ports, the way the sensor link drives the
// parallel port. Every write must reach the port at once and in call order,
// with no buffering; every read must show the current state of the lines.
//
// A port number travels as the same 16 bits a 16-bit port call takes, so a
// port above &h7FFF arrives as a negative number; every backend reads it back
// with portNumber().
class PortIo {
public:
    virtual ~PortIo() = default;

    // Writes the low byte of `value` to I/O port `port`.
    virtual void Out32(std::int16_t port, std::int16_t value) = 0;

    // Reads I/O port `port`; the low byte of the result is the byte read.
    virtual std::int16_t Inp32(std::int16_t port) = 0;

    // Plain words for what stands behind the port at `base`, for the status
    // bar: "Simulated sensor", "Parallel port &h378 (/dev/parport0)", ...
    // For a base with no port, what missing() says, without remedies.
    [[nodiscard]] virtual std::string describe(std::int16_t base) const = 0;

    // The base addresses of the ports the machine lists, in its own order;
    // none where the backend stands in for no machine.
    [[nodiscard]] virtual std::vector<std::int32_t> listedBases() const { return {}; }

    // Why `base` has no port behind it, if it has none: the status bar and
    // "Go" word it with the front end's remedies.
    [[nodiscard]] virtual std::optional<PortFault> missing(std::int16_t) const { return std::nullopt; }

    // Ports that have no I/O address, such as a GPIO chip's lines, are named
    // by a port list text ("GPIO gpiochip0 lines 17, 27, 22"): the backend
    // gives each such text a base of its own, and the register link then
    // drives it like any port. None where the backend has no such ports.
    [[nodiscard]] virtual std::optional<std::int16_t> baseFor(std::string_view) const { return std::nullopt; }
    // The port list texts of those ports, found without touching them.
    [[nodiscard]] virtual std::vector<std::string> listedChoices() const { return {}; }

    // The end of a run (Stop): lets go of whatever the backend took for it
    // (GPIO lines), so that other programs may have it; the next access
    // takes it again.
    virtual void release() {}
};

// The I/O port that a 16-bit port argument names: 0 … 0xFFFF.
constexpr std::int32_t portNumber(std::int16_t port)
{
    return static_cast<std::uint16_t>(port);
}

}  // namespace korvix
