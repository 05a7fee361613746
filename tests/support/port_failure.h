// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/port_error.h"

#include <gtest/gtest.h>

#include <string>

namespace korvix::testing {

// Runs `action`, which must throw a PortError, and returns its message.
template <typename F>
std::string portFailure(F action)
{
    try {
        action();
    } catch (const PortError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no PortError";
    return {};
}

}  // namespace korvix::testing
