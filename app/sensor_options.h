// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "simsensor/sensor_flaws.h"
#include "app/command_line.h"
#include "app/sensor_choice.h"

#include <optional>
#include <string>

namespace korvix {

// The options that choose the sensor, which both programs take alike:
// --sensor, --port, --sim-page, --replay, --sim-imperfect[=LIST], --sim-seed.
inline constexpr cli::OptionRule sensorOptionRules[] = {
    {"sensor", cli::Takes::Value},
    {"port", cli::Takes::Value},
    {"sim-page", cli::Takes::Value},
    {"replay", cli::Takes::Value},
    {"sim-imperfect", cli::Takes::ListAfterEquals},
    {"sim-seed", cli::Takes::Value},
};

// What they chose, each value checked and the options checked against each
// other: a page, a recording and flaws are each for the simulated sensor,
// not --sensor=port, and a recording is the sensor on its own.
struct SensorOptions {
    SensorChoice::Mode mode = SensorChoice::Mode::Auto;  // as --sensor gave it
    std::optional<std::string> port;  // the port list's text for --port's base
    std::string serialDevice;  // --port's serial device ("/dev/ttyACM0", "COM3"): a sensor board there
    std::string simPage;  // the names as given, byte for byte; empty when not given
    std::string replay;
    std::optional<sim::SensorFlaws> flaws;  // --sim-imperfect, with --sim-seed's seed

    // The live sensor: a page or flaws take the simulated bus whatever
    // --sensor=auto would have found. A recording stands in front of the
    // live sensor, which is the one the window goes back to after it.
    [[nodiscard]] SensorChoice::Mode chosenMode() const;
};

// Null for a mistake, said in `why` in the words both programs print.
std::optional<SensorOptions> sensorOptions(const cli::GivenOptions& given, std::string& why);

}  // namespace korvix
