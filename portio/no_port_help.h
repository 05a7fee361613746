#pragma once

#include "portio/parport_list.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvix {

// Says that `base` has no parallel port, and which ports the machine has
// instead: "No parallel port at &h378; this machine has &hD010
// (/dev/parport0): choose it in the port list". Where it has none, says
// `whenNone` after the first part. No full stop: the caller ends it.
std::string noPortAt(std::int32_t base, const std::vector<ParportEntry>& machinePorts, const std::string& whenNone);

}  // namespace korvix
