// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/port_io.h"
#include "sensor/port_selection.h"
#include "sensor/register_link.h"

#include <cstdint>

namespace korvix {

// The sensor's two-wire register port, driven one bit at a time through the
// parallel port's data and status registers. Each call is one whole
// transaction and leaves the clock high; nothing is kept between calls.
class SensorLink final : public RegisterLink {
public:
    SensorLink(PortIo& port, const PortSelection& selection) : port_(port), selection_(selection) {}

    // Writes bits 7-0 of `value` to register bits 6-0 of `address`:
    // 16 clock pulses, 32 data-register writes, no reads.
    void writereg(std::int16_t address, std::int16_t value) override;

    // Reads register bits 6-0 of `address`: 34 data-register writes and
    // 8 status reads. Returns 0-255. Nothing checks that a sensor answered.
    std::int16_t readreg(std::int16_t address) override;

private:
    void sendbyte(std::int16_t base, std::int32_t byte);

    PortIo& port_;
    const PortSelection& selection_;
};

}  // namespace korvix
