// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "simsensor/sensor_flaws.h"
#include "app/sensor_choice.h"
#include "app/sensor_options.h"

#include <optional>
#include <string>
#include <vector>

namespace korvix::probe {

enum class Format { Text, Csv, Pgm };

// What korvix-probe was asked to do.
struct ProbeOptions {
    SensorChoice::Mode sensor = SensorChoice::Mode::Auto;
    std::string port = "&h378";  // the port list's text for the base
    std::string serialDevice;    // a sensor board's device, from --port ("/dev/ttyACM0", "COM3")
    long frames = 1;
    Format format = Format::Text;
    bool scan = false;
    double seconds = 10;
    bool secondsGiven = false;
    std::string output;  // the mosaic's file, with --scan: .png or .pgm
    std::string record;  // the recording's file, with --scan
    bool restitch = false;  // --output is the re-stitched mosaic, not the live placement
    std::string simPage;  // the simulated sensor's page, a PNG or PGM file
    std::string replay;   // a recording, replayed as the sensor
    sim::SensorFlaws flaws;  // the simulated sensor's, --sim-imperfect and --sim-seed
    bool simulatedFlaws = false;  // --sim-imperfect was given: the simulated sensor, whatever auto finds
    SensorOptions source;  // all of the above as chosen, for openSensorSource
    bool checkWiring = false;
    bool help = false;
    bool version = false;
};

// The options, or what is wrong with them (a usage error).
struct ParsedOptions {
    std::optional<ProbeOptions> options;
    std::string error;
};

// Takes "--name=value" and "--name value" alike; -h is --help; an option
// given twice counts as its last value. Refuses two of its files that are
// one (--output, --record, and the --replay or --sim-page they would write
// over), but reads none: whether --output can be written is for the run.
ParsedOptions parseOptions(const std::vector<std::string>& arguments);

extern const char* const usageText;

}  // namespace korvix::probe
