// SPDX-License-Identifier: GPL-3.0-or-later
#include "portio/port_error.h"

namespace korvix {

// The base class is built first, so explain reads `fault` before it is moved from.
PortError::PortError(PortFault fault) : std::runtime_error(explain(fault)), fault_(std::move(fault)) {}

std::string explain(const std::exception& failure, const Remedies& remedies)
{
    // The pointer cast gives null for other failures, not an exception.
    if (const auto* port = dynamic_cast<const PortError*>(&failure)) return explain(port->fault(), remedies);
    return failure.what();
}

}  // namespace korvix
