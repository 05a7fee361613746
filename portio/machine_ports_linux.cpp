// SPDX-License-Identifier: GPL-3.0-or-later
#include "portio/machine_ports.h"

#include "portio/parport_list.h"
#include "portio/ppdev_ports.h"

namespace korvix {

const char* const defaultPortSource = kernelParportList;

MachinePorts openMachinePorts(const std::string& source)
{
    std::vector<ParportEntry> listed = readParportList(source);
    const bool any = !listed.empty();
    return {std::make_unique<PpdevPorts>(std::move(listed)), any};
}

}  // namespace korvix
