// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

#include <cstdint>
#include <span>

namespace korvix::ui {

// What a picture shows where nothing is painted (files::LevelImage::unpainted).
enum class Unpainted {
    White,        // an 8-bit grey picture: JPEG and BMP, which cannot mark it, and pages
    Transparent,  // ARGB: the Whole Mosaic window's re-stitched mosaic
};

// The one way levels (0-63, row by row from the top left) become a picture
// in the window: each as the grey greyOfLevel() gives. Null when there is
// no memory for it.
QImage pictureOfLevels(int width, int height, std::span<const std::uint8_t> levels, Unpainted unpainted);

}  // namespace korvix::ui
