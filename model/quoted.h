// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvix {

// A value from a file, a device or the command line as a message may show
// it: in double quotes, at most `limit` characters of it (then "…" and how
// long it was), and every control character, NUL, quote, backslash and byte
// that is not UTF-8 written as an escape. So a crafted field can neither
// flood a terminal or a dialog nor steer the terminal it is printed on.
std::string quoted(std::string_view value, std::size_t limit = 40);

// A file's name as the user gave it, quoted the same way but kept whole up to
// the longest path Windows takes (260), and with its backslashes as they
// are: on Windows they part the folders.
std::string quotedName(std::string_view name);

}  // namespace korvix
