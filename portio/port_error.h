// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/port_fault.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace korvix {

// A port access that could not be made. It carries what failed as data;
// its message says so with no front end's advice in it.
class PortError : public std::runtime_error {
public:
    explicit PortError(PortFault fault);

    [[nodiscard]] const PortFault& fault() const { return fault_; }

private:
    PortFault fault_;
};

// Any failure in a front end's words: a port's fault with its remedies,
// anything else as it says itself.
std::string explain(const std::exception& failure, const Remedies& remedies);

}  // namespace korvix
