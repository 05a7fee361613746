// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "probe/frame_formats.h"

#include <cstdio>

namespace korvix::probe {

// What the console the probe writes to can do; one file a platform.
bool isTerminal(std::FILE* stream);
// The greys a terminal on `stream` shows, from its own word for itself
// (NO_COLOR, COLORTERM, TERM); plain when it is no terminal.
Colours terminalColours(std::FILE* stream);
// How many lines the terminal on `stream` shows; 0 when unknown.
int terminalRows(std::FILE* stream);
// Makes writes to a closed pipe fail with an error instead of ending the
// program, and lets the console take UTF-8 and colour where it must be told.
void prepareConsole();

// From now on, the first SIGINT (Ctrl+C) or SIGTERM asks a scan to stop
// early (during the final writes, it lets them finish), and a second ends
// the program at once, the file being written left as it was. A signal ignored when the
// program started (a background job's SIGINT) stays ignored.
void watchForStop();
// Whether a stop was asked for; requestStop() asks for one, as the first
// signal does, and forgetStop() takes it back.
bool stopRequested();
void requestStop();
void forgetStop();

}  // namespace korvix::probe
