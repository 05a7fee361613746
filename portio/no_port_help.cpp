/*
 * Builds the message for a base with no parallel port, listing the machine's ports with their
 * devices, or giving the caller's reason where there are none.
 */
#include "portio/no_port_help.h"

#include "portio/port_names.h"

namespace korvix {

std::string noPortAt(std::int32_t base, const std::vector<ParportEntry>& machinePorts, const std::string& whenNone)
{
    std::string text = "No parallel port at " + hexPortName(base);
    if (machinePorts.empty()) return text + ": " + whenNone;
    text += "; this machine has ";
    for (std::size_t i = 0; i < machinePorts.size(); ++i) {
        // Three ports read "A, B and C", two read "A and B".
        if (i > 0) text += i + 1 == machinePorts.size() ? " and " : ", ";
        text += hexPortName(machinePorts[i].base) + " (" + machinePorts[i].device + ")";
    }
    return text + (machinePorts.size() == 1 ? ": choose it in the port list" : ": choose one in the port list");
}

}  // namespace korvix
