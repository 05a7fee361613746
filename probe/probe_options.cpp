// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/probe_options.h"

#include "model/quoted.h"
#include "app/command_line.h"
#include "app/files_apart.h"
#include "app/output_formats.h"
#include "app/sensor_options.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace korvix::probe {

// main prints this for --help. Nothing ties it to the code: a change to the option rules, to the
// defaults in ProbeOptions (1 frame, 10 seconds, &h378) or to the limits checked below has to be
// repeated here by hand.
const char* const usageText =
    "Usage: korvix-probe [OPTION]...\n"
    "Reads frames from an optical mouse sensor wired to a parallel port, from a terminal.\n"
    "\n"
    "  --sensor=auto|port|board|sim  the sensor: auto (the parallel ports if the machine\n"
    "                          lists any, else the simulated sensor), port, board (the\n"
    "                          first USB serial device that greets as a Korvix sensor\n"
    "                          board) or sim; default auto, which opens no serial device\n"
    "  --port='&hXXXX'         the port's base address, quoted for the shell (or 0xXXXX);\n"
    "                          default &h378\n"
    "  --port=CHIP:C,O,I       a GPIO chip's lines instead: clock, data out, data in, such as\n"
    "                          gpiochip0:17,27,22; CHIP is its name or label\n"
    "  --port=DEVICE           a sensor board on the serial device DEVICE (/dev/ttyACM0, COM3)\n"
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
    "  --sim-page=FILE         the page the simulated sensor looks at: a PNG,\n"
    "                          JPEG, BMP or PGM, one pixel a sensor pixel; implies\n"
    "                          the simulated sensor\n"
    "  --sim-imperfect[=LIST]  the simulated sensor with a real one's flaws: all of them, or\n"
    "                          those listed of subpixel, noise, scale, jitter, turn\n"
    "  --sim-seed=N            where the flaws' randomness starts; default 1\n"
    "  --check-wiring          check the data line and whether a sensor answers\n"
    "  -h, --help              show this help and exit\n"
    "  -v, --version           show the version and exit\n"
    "\n"
    "An option given more than once counts as its last value.\n"
    "Exit status: 0 on success, 1 when the port fails or the wiring check finds a fault,\n"
    "2 for a mistake on the command line.\n";

namespace {

// Reads a plain decimal number into `value` and returns whether it is above 0 and at most 86400, a
// day in seconds. `value` may have been overwritten even when the answer is false, so a caller
// must drop it then.
bool positiveSeconds(const std::string& text, double& value)
{
    // strtod alone would also take signs, leading blanks, exponents, hexadecimal, "inf" and "nan";
    // letting through only digits and points shuts these out.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The end test catches text that passes the character filter but is no number: "1.2.3" stops
    // at its second point, and "." converts nothing. A string of digits too long for a double
    // becomes infinite and is refused as well.
    return *end == '\0' && std::isfinite(value) && value > 0 && value <= 24 * 3600;
}

// The options the probe takes beside those that choose the sensor.
constexpr cli::OptionRule probeOptionRules[] = {
    {"frames", cli::Takes::Value},
    {"format", cli::Takes::Value},
    {"scan", cli::Takes::Nothing},
    {"seconds", cli::Takes::Value},
    {"output", cli::Takes::Value},
    {"record", cli::Takes::Value},
    {"restitch", cli::Takes::Nothing},
    {"check-wiring", cli::Takes::Nothing},
};

// The most frames one run reads: over three years of them, the same on
// every system whatever its long.
constexpr std::uint64_t mostFrames = 2147483647;

}  // namespace

// Works in stages and stops at the first fault, so the user gets one message at a time: split the
// arguments by the rules, settle the sensor, read each value, then check which options go together
// and that the files differ. Faults in a single value are therefore told before faults in a
// combination.
ParsedOptions parseOptions(const std::vector<std::string>& arguments)
{
    // An empty `options` is what marks a refusal: main then prints the reason and exits with
    // status 2.
    auto refuse = [](std::string why) { return ParsedOptions{std::nullopt, std::move(why)}; };
    // The sensor's, the probe's and the help rules are joined into one table, so that a single
    // split covers the whole command line.
    std::vector<cli::OptionRule> rules(std::begin(sensorOptionRules), std::end(sensorOptionRules));
    rules.insert(rules.end(), std::begin(probeOptionRules), std::end(probeOptionRules));
    rules.insert(rules.end(), std::begin(cli::helpAndVersionRules), std::end(cli::helpAndVersionRules));
    std::string why;
    const std::optional<cli::GivenOptions> split = cli::splitArguments(arguments, rules, why);
    if (!split) return refuse(why);
    const cli::GivenOptions& given = *split;

    ProbeOptions options;
    options.help = given.has("help");
    options.version = given.has("version");
    // Returned before the other values are looked at, so --help works beside a bad --frames value.
    // A fault found by splitArguments is still refused, as that ran first.
    if (options.help || options.version) return {options, {}};

    const auto sensor = sensorOptions(given, why);
    if (!sensor) return refuse(why);
    options.sensor = sensor->mode;
    // Without a port from the command line, the default from ProbeOptions stays.
    options.port = sensor->port.value_or(options.port);
    options.serialDevice = sensor->serialDevice;
    options.simPage = sensor->simPage;
    options.replay = sensor->replay;
    options.simulatedFlaws = sensor->flaws.has_value();
    options.flaws = sensor->flaws.value_or(sim::SensorFlaws{});
    // main opens the sensor from this copy, not from the separate fields filled above; those serve
    // the checks below and the run, so both must come from the same `sensor`.
    options.source = *sensor;

    // Whether an option was given is kept apart from its value, since a value may equal the
    // default: --scan --frames=1 is refused although 1 is what `frames` holds anyway.
    const bool framesGiven = given.has("frames");
    const bool formatGiven = given.has("format");
    const bool secondsGiven = given.has("seconds");
    if (framesGiven) {
        const auto frames = cli::wholeNumber("--frames", "a whole number of frames", given.value("frames"), 1,
                                             mostFrames, why);
        if (!frames) return refuse(why);
        // The cast loses nothing: mostFrames is the largest value of a 32-bit long.
        options.frames = static_cast<long>(*frames);
    }
    if (formatGiven) {
        const std::string& value = given.value("format");
        if (value == "text") options.format = Format::Text;
        else if (value == "csv") options.format = Format::Csv;
        else if (value == "pgm") options.format = Format::Pgm;
        else return refuse("--format takes text, csv or pgm, not " + korvix::quoted(value));
    }
    if (secondsGiven) {
        if (!positiveSeconds(given.value("seconds"), options.seconds)) {
            return refuse("--seconds takes a number of seconds above 0 and up to 86400, not " +
                          korvix::quoted(given.value("seconds")));
        }
        // A scan of a replay needs this flag: it runs to the recording's end by default, but stops
        // after 10 seconds when --seconds=10 is spelled out.
        options.secondsGiven = true;
    }
    if (given.has("output")) {
        options.output = given.value("output");
        if (!cli::fileNameGiven("--output", options.output, why)) return refuse(why);
        // The run looks this format up again and dereferences it without a test, so a name without
        // a known suffix has to be stopped here.
        if (outputFormatFor(options.output, Saved::MarkedMosaic) == nullptr) {
            return refuse("--output: " + korvix::quotedName(options.output) +
                          " names no format korvix-probe writes: end it in " + suffixNames(Saved::MarkedMosaic));
        }
    }
    if (given.has("record")) {
        options.record = given.value("record");
        if (!cli::fileNameGiven("--record", options.record, why)) return refuse(why);
    }
    options.scan = given.has("scan");
    options.restitch = given.has("restitch");
    options.checkWiring = given.has("check-wiring");

    // --seconds, --output, --record and --restitch are not named here because the rules further
    // down refuse each of them beside --check-wiring.
    if (options.checkWiring && (options.scan || framesGiven || formatGiven)) {
        return refuse("--check-wiring goes with --sensor and --port alone");
    }
    if (options.checkWiring && options.sensor == SensorChoice::Mode::Board) {
        return refuse("--check-wiring checks a parallel port's wiring: a sensor board's sensor is checked by "
                      "reading frames");
    }
    if (options.scan && (framesGiven || formatGiven)) {
        return refuse("--scan runs for --seconds and writes its mosaic to --output: it takes no --frames or --format");
    }
    // Either file is enough: a scan with --record alone keeps its frames and writes no mosaic.
    if (options.scan && options.output.empty() && options.record.empty()) {
        return refuse("--scan needs --output=FILE.png or --output=FILE.pgm, or --record=FILE");
    }
    if (options.restitch) {
        // Needed even after the check on --scan above: --scan --record=FILE --restitch passes that
        // one, yet has nowhere to put the mosaic.
        if (options.output.empty()) return refuse("--restitch writes its mosaic to --output=FILE.png or FILE.pgm");
        if (!options.scan && options.replay.empty()) return refuse("--restitch goes with --scan or --replay");
        if (framesGiven || formatGiven || options.checkWiring) {
            return refuse("--restitch writes a mosaic: it takes no --frames, --format or --check-wiring");
        }
    }
    // What is left reads frames or checks the wiring, and both write to the console's output, so a
    // file name would go unused.
    if (!options.scan && !options.restitch) {
        if (!options.output.empty()) return refuse("--output goes with --scan");
        if (!options.record.empty()) return refuse("--record goes with --scan");
    }
    if (!options.scan && secondsGiven && !options.restitch) return refuse("--seconds goes with --scan");

    // Checked before the scan, so no scan is lost to a file written twice.
    const NamedFile files[] = {
        {"--output", options.output, true},
        {"--record", options.record, true},
        {"--replay", options.replay, false},
        {"--sim-page", options.simPage, false},
    };
    // The flag in each entry is true for a file the run writes and false for one it reads.
    // Recording onto the file being replayed, for instance, would destroy the source.
    if (const auto clash = whyNotApart(files)) return refuse(*clash);
    // An empty error goes with filled options.
    return {options, {}};
}

}  // namespace korvix::probe
