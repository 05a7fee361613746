// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/wiring_check.h"

#include <string>
#include <vector>

namespace korvix {

// What a wiring check found, in the README's wiring words, a sentence each,
// as both front ends show it.
std::vector<std::string> wiringSentences(const WiringReport& report);

}  // namespace korvix
