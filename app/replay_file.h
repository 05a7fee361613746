// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "replay/replayed_sensor.h"
#include "simsensor/clock.h"

#include <filesystem>
#include <memory>
#include <string>

namespace korvix {

// --replay and File > Open Recording: the recording in `file` put behind the
// port, named in the status bar as "Recording NAME". Null when it cannot be
// had, with `why` saying so in full ("cannot read scan.csv: No such file or
// directory", "scan.csv is not a recording Korvix reads: line 7: …"); a file
// with any fault is refused whole.
std::unique_ptr<replay::ReplayedSensor> openReplay(const std::filesystem::path& file, const sim::Clock& clock,
                                                   std::string& why);

}  // namespace korvix
