// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/port_io.h"

#include <memory>
#include <string>

namespace korvix {

// The machine's real parallel ports, the way this platform reaches them:
// ppdev on Linux, the port-access library on Windows. One file a platform.
// On Linux, a GPIO chip's lines too.
struct MachinePorts {
    std::unique_ptr<PortIo> port;
    // Whether --sensor=auto takes them: on Linux the kernel lists a port; on
    // Windows the port-access library loads with its driver running.
    bool ready = false;
};

// `source` is where the platform looks: on Linux the kernel's port list (a
// folder), on Windows the port-access library to load (a file name).
MachinePorts openMachinePorts(const std::string& source);

// The source a program uses unless told otherwise.
extern const char* const defaultPortSource;

}  // namespace korvix
