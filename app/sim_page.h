// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "simsensor/surface.h"
#include "app/sensor_choice.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvix {

// What --sensor becomes beside --sim-page: a page is for the simulated
// sensor, so auto takes it whatever ports the machine has; --sensor=port
// with a page is a mistake, said in `why`.
std::optional<SensorChoice::Mode> sensorForPage(SensorChoice::Mode mode, std::string& why);

// A page from a grey picture, 0-255 a pixel: grey g becomes level g / 4,
// which the sensor's frames show as grey 4 x level.
sim::Surface pageFromGrey(int width, int height, const std::vector<std::uint8_t>& grey);

// --sim-page: a page from a PNG, JPEG, BMP or PGM file (files::decodeImage),
// read alike by both front ends: turned to grey, one image pixel per sensor
// pixel. A folder, a FIFO or a device is refused before it is opened. Null
// when it cannot be had, with `why` the reason alone ("No such file or
// directory", "the PNG is cut short"), for "cannot read NAME: WHY".
std::optional<sim::Surface> loadPage(const std::filesystem::path& file, std::string& why);

}  // namespace korvix
