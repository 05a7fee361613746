// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/level_image.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvix::files {

// PNG, 8-bit grey and alpha: each level as the grey the window shows
// (4 x level), and what is unpainted fully transparent.
std::vector<std::uint8_t> encodePng(const LevelImage& image);

// Binary PGM with maxval 64: levels 0-63 as they are, and 64 where nothing
// is painted (a comment in the header says so).
std::vector<std::uint8_t> encodePgm(const LevelImage& image);

// A grey picture, 0-255 a pixel, row by row.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey;
};

// Reads a page: a PNG (any bit depth and colour type, interlaced or not), a
// JPEG, a BMP or a PGM (P2 or P5), turned to grey with the weights of Qt's
// qGray (11 red, 16 green, 5 blue, of 32), alpha left out, and 16 bits a
// sample taken by their high byte. Both front ends read pages through it, so
// a page is the same levels in each. The picture is bounded (64 million
// pixels) before anything is allocated for it. Throws std::runtime_error
// saying what is wrong with it.
GreyImage decodeImage(std::span<const std::uint8_t> bytes);

}  // namespace korvix::files
