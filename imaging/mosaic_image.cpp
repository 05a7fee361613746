// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/mosaic_image.h"

#include "model/frame_geometry.h"

namespace korvix::files {

// Walks the painted rectangle in canvas coordinates, so the image's first level is the rectangle's
// top-left pixel, wherever that lies on the canvas. Pixels inside it that no frame touched get the
// unpainted marker, which keeps them apart from black, level 0.
LevelImage mosaicOf(const WholeCanvas& canvas)
{
    const PixelRect painted = canvas.painted();
    LevelImage image;
    if (painted.empty()) return image;
    image.width = painted.width;
    image.height = painted.height;
    image.levels.reserve(std::size_t(painted.width) * std::size_t(painted.height));
    for (int y = painted.y; y < painted.y + painted.height; ++y) {
        for (int x = painted.x; x < painted.x + painted.width; ++x) {
            // Frames paint greys, red = green = blue = level x 4.
            image.levels.push_back(canvas.isPainted(x, y) ? static_cast<std::uint8_t>(levelOfGrey(int(canvas.at(x, y) & 0xFF)))
                                                          : LevelImage::unpainted);
        }
    }
    return image;
}

}  // namespace korvix::files
