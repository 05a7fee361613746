#include "probe/probe_options.h"

#include "sensor/port_selection.h"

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
    "  --port=&hXXXX           the port's base address; default &h378\n"
    "  --frames=N              read N frames, one every 50 ms; default 1\n"
    "  --format=text|csv|pgm   text: each frame drawn in the terminal; csv: a header line,\n"
    "                          then one line a frame, its 324 levels 0-63 row by row from\n"
    "                          the top left; pgm: each frame a binary PGM image (maxval 63)\n"
    "  --scan                  scan mode for --seconds, the mosaic written to --output\n"
    "  --seconds=S             how long --scan runs; default 10\n"
    "  --output=FILE.pgm       where --scan writes its mosaic (a binary PGM, maxval 63)\n"
    "  --check-wiring          check the data line and whether a sensor answers\n"
    "  --help                  show this help and exit\n"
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
    auto refuse = [](std::string why) { return ParsedOptions{std::nullopt, std::move(why)}; };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.rfind("--", 0) != 0) return refuse("unexpected argument '" + argument + "'");
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const bool takesValue = name == "sensor" || name == "port" || name == "frames" || name == "format" ||
                                name == "seconds" || name == "output";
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
                options.port = portText(value);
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
        } else if (name == "output") {
            if (value.empty()) return refuse("--output needs a file name");
            options.output = value;
        } else if (name == "scan") {
            options.scan = true;
        } else if (name == "check-wiring") {
            options.checkWiring = true;
        } else if (name == "help") {
            options.help = true;
        } else if (name == "version") {
            options.version = true;
        } else {
            return refuse("unknown option '" + argument + "'");
        }
    }

    if (options.help || options.version) return {options, {}};
    if (options.checkWiring && (options.scan || framesGiven || formatGiven)) {
        return refuse("--check-wiring goes with --sensor and --port alone");
    }
    if (options.scan && (framesGiven || formatGiven)) {
        return refuse("--scan runs for --seconds and writes its mosaic as PGM: it takes no --frames or --format");
    }
    if (options.scan && options.output.empty()) return refuse("--scan needs --output=FILE.pgm");
    if (!options.scan && !options.output.empty()) return refuse("--output goes with --scan");
    if (!options.scan && secondsGiven) return refuse("--seconds goes with --scan");
    return {options, {}};
}

}  // namespace korvix::probe
