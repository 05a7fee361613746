// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/parport_list.h"

#include <vector>

namespace korvix {

// The parallel ports Windows lists: each device of the Ports class whose port
// name is LPTn, with the start of its I/O range, in LPT order. `device` is
// the port name, "LPT1". None where the system lists none.
std::vector<ParportEntry> readLptList();

}  // namespace korvix
