// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/port_fault.h"

namespace korvix::ui {

// How the window tells a user to mend a port's fault: with its own controls.
const Remedies& windowRemedies();

}  // namespace korvix::ui
