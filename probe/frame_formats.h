// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/frame_capture.h"

#include <string>

namespace korvix::probe {

// How a terminal shows grey: not at all, from the 256-colour palette, or as
// 24-bit colour.
enum class Colours { Plain, Palette256, TrueColour };

// Each appends to `out`; with `out` reserved beforehand, nothing allocates.
void appendCsvHeader(std::string& out);
// The 324 levels, 0-63, row by row from the top-left cell.
void appendCsvFrame(std::string& out, const FrameLevels& levels);
// A binary PGM image, 18 x 18, maxval 63.
void appendPgmFrame(std::string& out, const FrameLevels& levels);
// The frame drawn with square pixels: in colour, a half block a pixel (a
// cell is twice as tall as wide), so 9 lines of 18 cells; plain, two
// characters a pixel, 18 lines of 36. At most `maxLines` lines, from the
// top (0: all). Returns the lines drawn.
int appendTextFrame(std::string& out, const FrameLevels& levels, Colours colours, int maxLines = 0);
// The lines appendTextFrame draws of a whole frame.
int textFrameLines(Colours colours);

}  // namespace korvix::probe
