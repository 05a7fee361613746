// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace korvix {

// A port address the way the user sees it: "&h378", "&hD010" (upper-case
// hexadecimal digits).
std::string hexPortName(std::int32_t port);

}  // namespace korvix
