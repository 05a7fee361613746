#pragma once

#include <cstdint>
#include <string>

namespace korvix {

// A port address the way the user sees it: "&h378".
std::string hexPortName(std::int32_t port);

}  // namespace korvix
