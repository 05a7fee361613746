// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/probe_options.h"

#include "files/image_codecs.h"
#include "sensor/port_selection.h"
#include "startup/sim_flaws.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace korvix::probe {

const char* const usageText =
    "Usage: korvix-probe [OPTION]...\n"
    "Reads frames from an optical mouse sensor wired to a parallel port, from a terminal.\n"
    "\n"
    "  --sensor=auto|port|sim  the sensor: auto (the parallel ports if the machine lists any,\n"
    "                          else the simulated sensor), port or sim; default auto\n"
    "  --port='&hXXXX'         the port's base address, quoted for the shell (or 0xXXXX);\n"
    "                          default &h378\n"
    "  --port=CHIP:C,O,I       a GPIO chip's lines instead: clock, data out, data in, such as\n"
    "                          gpiochip0:17,27,22; CHIP is its name or label\n"
    "  --frames=N              read N frames, one every 50 ms; default 1\n"
    "  --format=text|csv|pgm   text: each frame drawn in the terminal; csv: a header line,\n"
    "                          then one line a frame, its 324 levels 0-63 row by row from\n"
    "                          the top left; pgm: each frame a binary PGM image (maxval 63)\n"
    "  --scan                  scan mode for --seconds, the mosaic written to --output\n"
    "                          and the frames to --record (one of them at least);\n"
    "                          Ctrl+C ends it early and writes what was scanned\n"
    "  --seconds=S             how long --scan runs; default 10\n"
    "  --output=FILE           where --scan writes its mosaic, by the name's suffix:\n"
    "                          .png (grey, unpainted transparent) or .pgm (maxval 64,\n"
    "                          levels 0-63, 64 unpainted)\n"
    "  --record=FILE           with --scan, also write every frame read, as the sensor gave\n"
    "                          it, to FILE: CSV, one line a frame (see the README)\n"
    "  --restitch              --output is the mosaic re-stitched by what the frames show,\n"
    "                          after --scan, or straight from the recording of --replay\n"
    "  --replay=FILE           the recording in FILE as the sensor, a frame every 50 ms;\n"
    "                          --scan then runs to its end unless --seconds ends it sooner\n"
    "  --sim-page=FILE         the page the simulated sensor looks at: a PNG or PGM,\n"
    "                          one pixel a sensor pixel; implies the simulated sensor\n"
    "  --sim-imperfect[=LIST]  the simulated sensor with a real one's flaws: all of them, or\n"
    "                          those listed of subpixel, noise, scale, jitter, turn\n"
    "  --sim-seed=N            where the flaws' randomness starts; default 1\n"
    "  --check-wiring          check the data line and whether a sensor answers\n"
    "  -h, --help              show this help and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when the port fails or the wiring check finds a fault,\n"
    "2 for a mistake on the command line.\n";

namespace {

bool positiveWhole(const std::string& text, long& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    value = std::strtol(text.c_str(), nullptr, 10);
    return errno == 0 && value > 0;
}

bool positiveSeconds(const std::string& text, double& value)
{
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(value) && value > 0 && value <= 24 * 3600;
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& arguments)
{
    ProbeOptions options;
    bool framesGiven = false;
    bool formatGiven = false;
    bool secondsGiven = false;
    bool imperfect = false;
    bool seedGiven = false;
    auto refuse = [](std::string why) { return ParsedOptions{std::nullopt, std::move(why)}; };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i] == "-h" ? std::string("--help") : arguments[i];
        if (argument.rfind("--", 0) != 0 || argument == "--") {
            return refuse("unknown option or stray argument '" + argument + "'");
        }
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const bool takesValue = name == "sensor" || name == "port" || name == "frames" || name == "format" ||
                                name == "seconds" || name == "output" || name == "record" || name == "replay" || name == "sim-page" || name == "sim-seed";
        const bool flag = name == "scan" || name == "restitch" || name == "check-wiring" || name == "help" ||
                          name == "version";
        // A list, or alone for every flaw: its value comes only after "=".
        if (name == "sim-imperfect") {
            std::string why;
            const auto flaws = flawsFromList(equals == std::string::npos ? "" : argument.substr(equals + 1), why);
            if (!flaws || (equals != std::string::npos && equals + 1 == argument.size())) {
                return refuse(flaws ? "--sim-imperfect= needs a list, or no '=' for every flaw" : why);
            }
            const std::uint64_t seed = options.flaws.seed;
            options.flaws = *flaws;
            options.flaws.seed = seed;
            imperfect = true;
            continue;
        }
        if (!takesValue && !flag) return refuse("unknown option '" + argument + "'");
        std::string value;
        if (takesValue) {
            if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                return refuse("--" + name + " needs a value");
            }
        } else if (equals != std::string::npos) {
            return refuse("--" + name + " takes no value");
        }

        if (name == "sensor") {
            const auto mode = SensorChoice::parse(value);
            if (!mode) return refuse(SensorChoice::refusal(value));
            options.sensor = *mode;
        } else if (name == "port") {
            try {
                options.port = portTextFromArgument(value);
            } catch (const PortSelectionError& e) {
                return refuse(std::string("--port: ") + e.what());
            }
        } else if (name == "frames") {
            if (!positiveWhole(value, options.frames)) {
                return refuse("--frames takes a whole number of frames from 1 up, not '" + value + "'");
            }
            framesGiven = true;
        } else if (name == "format") {
            if (value == "text") options.format = Format::Text;
            else if (value == "csv") options.format = Format::Csv;
            else if (value == "pgm") options.format = Format::Pgm;
            else return refuse("--format takes text, csv or pgm, not '" + value + "'");
            formatGiven = true;
        } else if (name == "seconds") {
            if (!positiveSeconds(value, options.seconds)) {
                return refuse("--seconds takes a number of seconds above 0 and up to 86400, not '" + value + "'");
            }
            secondsGiven = true;
            options.secondsGiven = true;
        } else if (name == "output") {
            if (value.empty()) return refuse("--output needs a file name");
            if (!files::formatFor(value)) {
                return refuse("--output: '" + value + "' names no format korvix-probe writes: end it in .png or .pgm");
            }
            options.output = value;
        } else if (name == "record") {
            if (value.empty()) return refuse("--record needs a file name");
            options.record = value;
        } else if (name == "sim-seed") {
            std::string why;
            const auto seed = seedFromText(value, why);
            if (!seed) return refuse(why);
            options.flaws.seed = *seed;
            seedGiven = true;
        } else if (name == "replay") {
            if (value.empty()) return refuse("--replay needs a file name");
            options.replay = value;
        } else if (name == "sim-page") {
            if (value.empty()) return refuse("--sim-page needs a file name");
            options.simPage = value;
        } else if (name == "scan") {
            options.scan = true;
        } else if (name == "restitch") {
            options.restitch = true;
        } else if (name == "check-wiring") {
            options.checkWiring = true;
        } else if (name == "help") {
            options.help = true;
        } else if (name == "version") {
            options.version = true;
        }
    }

    if (options.help || options.version) return {options, {}};
    if (options.checkWiring && (options.scan || framesGiven || formatGiven)) {
        return refuse("--check-wiring goes with --sensor and --port alone");
    }
    if (options.scan && (framesGiven || formatGiven)) {
        return refuse("--scan runs for --seconds and writes its mosaic to --output: it takes no --frames or --format");
    }
    if (options.scan && options.output.empty() && options.record.empty()) {
        return refuse("--scan needs --output=FILE.png or --output=FILE.pgm, or --record=FILE");
    }
    if (!options.simPage.empty() && options.sensor == SensorChoice::Mode::Port) {
        return refuse("--sim-page goes with the simulated sensor, not --sensor=port");
    }
    if (!options.replay.empty() && options.sensor == SensorChoice::Mode::Port) {
        return refuse("--replay is the sensor: it goes without --sensor=port");
    }
    if (!options.replay.empty() && !options.simPage.empty()) {
        return refuse("--replay is the sensor: it goes without --sim-page");
    }
    if ((imperfect || seedGiven) && (options.sensor == SensorChoice::Mode::Port || !options.replay.empty())) {
        return refuse(std::string(imperfect ? "--sim-imperfect" : "--sim-seed") +
                      " goes with the simulated sensor, not " +
                      (options.replay.empty() ? "--sensor=port" : "--replay"));
    }
    if (seedGiven && !imperfect) return refuse("--sim-seed goes with --sim-imperfect");
    options.simulatedFlaws = imperfect;
    if (options.restitch) {
        if (options.output.empty()) return refuse("--restitch writes its mosaic to --output=FILE.png or FILE.pgm");
        if (!options.scan && options.replay.empty()) return refuse("--restitch goes with --scan or --replay");
        if (framesGiven || formatGiven || options.checkWiring) {
            return refuse("--restitch writes a mosaic: it takes no --frames, --format or --check-wiring");
        }
        if (!options.scan) return {options, {}};  // the recording, re-stitched at once
    }
    if (!options.scan && !options.output.empty()) return refuse("--output goes with --scan");
    if (!options.scan && !options.record.empty()) return refuse("--record goes with --scan");
    if (!options.scan && secondsGiven) return refuse("--seconds goes with --scan");
    return {options, {}};
}

}  // namespace korvix::probe
