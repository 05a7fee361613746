// SPDX-License-Identifier: GPL-3.0-or-later
#include "sensor/sensor_link.h"

#include "sensor/port_lines.h"

namespace korvix {

using namespace port_lines;

// Bits go most significant first. The PC sets the data line while the clock
// is low; the rising edge clocks the bit into the sensor.
void SensorLink::sendbyte(std::int16_t base, std::int32_t byte)
{
    for (int n = 7; n >= 0; --n) {
        const std::int32_t mask = std::int32_t{1} << n;
        const std::int16_t d = (mask & byte) != 0 ? dataOut : 0;
        port_.Out32(base, d);
        port_.Out32(base, static_cast<std::int16_t>(d + clockHigh));
    }
}

void SensorLink::writereg(std::int16_t address, std::int16_t value)
{
    const std::int16_t base = portbase(selection_.text(), port_);
    sendbyte(base, address | 0x80);
    sendbyte(base, value);
}

std::int16_t SensorLink::readreg(std::int16_t address)
{
    const std::int16_t base = portbase(selection_.text(), port_);
    const std::int32_t a = address & 0x7F;
    sendbyte(base, a);

    // The only wait between address and data: two more writes of the last
    // value, which make no clock edge.
    const std::int16_t held = static_cast<std::int16_t>(((a & 1) != 0 ? dataOut : 0) + clockHigh);
    port_.Out32(base, held);
    port_.Out32(base, held);

    // The sensor drives the line while the clock is low; the PC holds its own
    // data output high so the line shows the sensor's bit.
    const auto status = static_cast<std::int16_t>(base + statusRegister);
    std::int16_t v = 0;
    for (int i = 0; i < 8; ++i) {
        port_.Out32(base, dataOut);
        port_.Out32(base, static_cast<std::int16_t>(dataOut + clockHigh));
        v = static_cast<std::int16_t>(v * 2);
        if ((port_.Inp32(status) & dataIn) != 0) ++v;
    }
    return v;
}

}  // namespace korvix
