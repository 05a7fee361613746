// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the Windows port-access library, for the tests: it exports
// the library's calls, with its documented signatures, and answers from the
// simulated sensor. Every base reaches the one sensor: even ports are its
// data register, odd ones its status register. Built in variants that lack
// Inp32 or report their driver closed.
#include "simsensor/simulated_sensor.h"

#include <windows.h>

namespace {

korvix::sim::SteadyClock clock;

korvix::sim::SimulatedSensor& sensor()
{
    static korvix::sim::SimulatedSensor simulated{clock};
    return simulated;
}

long accesses = 0;

std::int16_t onSensor(short port)
{
    return static_cast<std::int16_t>(korvix::sim::SimulatedBus::sensorBase + (port & 1));
}

}  // namespace

extern "C" {

__declspec(dllexport) void __stdcall Out32(short port, short data)
{
    ++accesses;
    if ((port & 1) == 0) sensor().port().Out32(onSensor(port), data);
}

#ifndef FAKE_INPOUT_WITHOUT_INP32
__declspec(dllexport) short __stdcall Inp32(short port)
{
    ++accesses;
    return (port & 1) != 0 ? sensor().port().Inp32(onSensor(port)) : short(0xFF);
}
#endif

__declspec(dllexport) BOOL __stdcall IsInpOutDriverOpen()
{
    return FAKE_INPOUT_DRIVER_OPEN;
}

// For the tests alone: how many port accesses reached the library.
__declspec(dllexport) long __stdcall FakeInpoutAccesses()
{
    return accesses;
}

}  // extern "C"
