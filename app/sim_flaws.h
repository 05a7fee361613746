// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "simsensor/sensor_flaws.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvix {

// --sim-imperfect: with no list, every flaw of a real sensor at its real
// value; else those named, comma-separated, of subpixel, noise, scale,
// jitter and turn. Null for a name it does not know, said in `why`.
std::optional<sim::SensorFlaws> flawsFromList(std::string_view list, std::string& why);

// --sim-seed: a whole number from 0 up, at most 2^64 - 1.
std::optional<std::uint64_t> seedFromText(std::string_view text, std::string& why);

}  // namespace korvix
