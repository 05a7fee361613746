// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace korvix {

// The sensor's image: a square of frameSide x frameSide cells, each a level
// from 0 to frameLevels - 1. Every layer that counts cells or levels counts
// them from here.
inline constexpr int frameSide = 18;
inline constexpr int frameCells = frameSide * frameSide;  // 324
inline constexpr int frameLevels = 64;

// The grey a level is shown in, 0-252: the window, the terminal and a
// mosaic's PNG all paint a level this way.
constexpr int greyOfLevel(int level) { return level * 4; }
// And back: the level a grey (0-255) stands for, as a page's pixel or a
// painted cell is read.
constexpr int levelOfGrey(int grey) { return grey / 4; }

}  // namespace korvix
