// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/level_picture.h"

#include "model/frame_geometry.h"
#include "model/level_image.h"

namespace korvix::ui {

// Turns a buffer of levels into a grey or an ARGB image, one pixel per level, with unpainted cells
// white or fully transparent. The buffer is read without a size check, so it must hold at least
// width * height entries.
QImage pictureOfLevels(int width, int height, std::span<const std::uint8_t> levels, Unpainted unpainted)
{
    const bool grey = unpainted == Unpainted::White;
    QImage image(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_ARGB32);
    if (image.isNull()) return image;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = levels.data() + std::size_t(y) * std::size_t(width);
        if (grey) {
            uchar* line = image.scanLine(y);
            for (int x = 0; x < width; ++x) {
                line[x] = row[x] == files::LevelImage::unpainted ? 255 : static_cast<uchar>(greyOfLevel(row[x]));
            }
        } else {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const int level = greyOfLevel(row[x]);
                line[x] = row[x] == files::LevelImage::unpainted ? qRgba(0, 0, 0, 0) : qRgb(level, level, level);
            }
        }
    }
    return image;
}

}  // namespace korvix::ui
