// SPDX-License-Identifier: GPL-3.0-or-later
#include "portio/port_names.h"

#include <cstdio>

namespace korvix {

// Keeps the low 16 bits, so -1 reads &hFFFF and 888 reads &h378.
std::string hexPortName(std::int32_t port)
{
    char text[16];
    std::snprintf(text, sizeof text, "&h%X", static_cast<unsigned>(port) & 0xFFFFu);
    return text;
}

}  // namespace korvix
