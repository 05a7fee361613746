// korvix-probe: the sensor from a terminal. Frames as text, CSV or PGM, a
// scan-mode mosaic to a file, and a check of the wiring.
#include "portio/port_error.h"
#include "probe/probe_options.h"
#include "probe/probe_remedies.h"
#include "probe/probe_run.h"
#include "probe/terminal.h"
#include "startup/sensor_choice.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    using namespace korvix::probe;
    prepareConsole();
    const ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "korvix-probe: %s\nTry 'korvix-probe --help'.\n", parsed.error.c_str());
        return 2;
    }
    const ProbeOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("korvix-probe %s\n", KORVIX_VERSION);
        return 0;
    }

    Console console;
    console.outIsTerminal = isTerminal(stdout);
    console.errIsTerminal = isTerminal(stderr);
    console.colours = terminalColours(stdout);
    try {
        korvix::SensorChoice sensor{options.sensor};
        SteadyTicker ticker;
        return runProbe(options, sensor.port(), ticker, console);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvix-probe: %s\n", explain(e, probeRemedies()).c_str());
        return 1;
    }
}
