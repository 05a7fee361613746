// SPDX-License-Identifier: GPL-3.0-or-later
#include "portio/machine_ports.h"

#include "portio/gpio_ports.h"
#include "portio/parport_list.h"
#include "portio/ppdev_ports.h"

namespace korvix {

const char* const defaultPortSource = kernelParportList;

MachinePorts openMachinePorts(const std::string& source)
{
    std::vector<ParportEntry> listed = readParportList(source);
    // Only a parallel port makes --sensor=auto take the machine's ports: a
    // GPIO chip is on many a PC with no sensor on it, and its lines are
    // requested only when chosen.
    const bool any = !listed.empty();
    return {std::make_unique<GpioPorts>(listGpioChips(), std::make_unique<PpdevPorts>(std::move(listed))), any};
}

}  // namespace korvix
