// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/port_fault.h"

namespace korvix::probe {

// How korvix-probe tells a user to mend a port's fault: with its own
// command line, since a terminal has no buttons and no port list.
const Remedies& probeRemedies();

}  // namespace korvix::probe
