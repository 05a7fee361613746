// SPDX-License-Identifier: GPL-3.0-or-later
#include "portio/machine_ports.h"

#include "portio/inpout_ports.h"
#include "portio/lpt_list.h"

namespace korvix {

const char* const defaultPortSource = InpoutPorts::defaultLibrary;

MachinePorts openMachinePorts(const std::string& source)
{
    auto ports = std::make_unique<InpoutPorts>(readLptList(), source);
    // Asked before `ports` is moved away below. Success leaves the library loaded for the first
    // access; a PortError comes back as false.
    const bool ready = ports->ready();
    return {std::move(ports), ready};
}

}  // namespace korvix
