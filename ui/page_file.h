// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "simsensor/surface.h"

#include <QString>

#include <filesystem>
#include <optional>

namespace korvix::ui {

// A page for the simulated sensor from a PNG, JPEG, BMP or PGM, read as
// korvix-probe reads it (readPageFile), so that both show the same levels:
// turned to grey, one image pixel per sensor pixel, each grey g (0-255)
// becoming level g / 4, which the sensor's frames show as grey 4 x level.
// A folder, a FIFO or a device is refused before it is opened. On failure,
// says why in `why`.
std::optional<sim::Surface> loadPage(const std::filesystem::path& path, QString& why);

}  // namespace korvix::ui
