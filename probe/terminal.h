#pragma once

#include "probe/frame_formats.h"

#include <cstdio>

namespace korvix::probe {

// What the console the probe writes to can do; one file a platform.
bool isTerminal(std::FILE* stream);
// The greys a terminal on `stream` shows, from its own word for itself
// (NO_COLOR, COLORTERM, TERM); plain when it is no terminal.
Colours terminalColours(std::FILE* stream);
// Makes writes to a closed pipe fail with an error instead of ending the
// program, and lets the console take UTF-8 and colour where it must be told.
void prepareConsole();

}  // namespace korvix::probe
