// SPDX-License-Identifier: GPL-3.0-or-later
// korvix-probe: the sensor from a terminal. Frames as text, CSV or PGM, a
// scan-mode mosaic to a file, and a check of the wiring.
#include "portio/port_error.h"
#include "probe/probe_options.h"
#include "probe/probe_remedies.h"
#include "probe/probe_run.h"
#include "probe/terminal.h"
#include "app/sensor_source.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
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

    // The sensor, with its page read and its recording opened; no port or board is touched yet.
    std::string why;
    const std::unique_ptr<korvix::SensorSource> source = korvix::openSensorSource(options.source, why);
    if (!source) {
        std::fprintf(stderr, "korvix-probe: %s\n", why.c_str());
        return 2;
    }

    Console console;
    console.outIsTerminal = isTerminal(stdout);
    console.errIsTerminal = isTerminal(stderr);
    console.colours = terminalColours(stdout);
    console.outRows = console.outIsTerminal ? terminalRows(stdout) : 0;
    if (options.scan) watchForStop();
    try {
        SteadyTicker ticker;
        korvix::PortIo& port = source->port();
        korvix::BridgeLink* board = source->openBoard();
        return runProbe(options, port, ticker, console, source->recording().get(), board);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvix-probe: %s\n", explain(e, probeRemedies()).c_str());
        return 1;
    }
}
