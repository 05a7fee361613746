// SPDX-License-Identifier: GPL-3.0-or-later
// korvix-probe: the sensor from a terminal. Frames as text, CSV or PGM, a
// scan-mode mosaic to a file, and a check of the wiring.
#include "files/safe_writer.h"
#include "portio/port_error.h"
#include "probe/probe_options.h"
#include "probe/probe_remedies.h"
#include "probe/probe_run.h"
#include "probe/terminal.h"
#include "simsensor/steady_clock.h"
#include "app/replay_file.h"
#include "app/sensor_board.h"
#include "app/sensor_choice.h"
#include "app/sim_page.h"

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

    korvix::SensorChoice::Mode mode = options.sensor;
    // A flawed simulated sensor is asked for by name: auto takes it.
    if (options.simulatedFlaws) mode = korvix::SensorChoice::Mode::Sim;
    std::optional<korvix::sim::Surface> page;
    if (!options.simPage.empty()) {
        std::string why;
        const auto forPage = korvix::sensorForPage(mode, why);
        if (!forPage) {
            std::fprintf(stderr, "korvix-probe: %s\nTry 'korvix-probe --help'.\n", why.c_str());
            return 2;
        }
        mode = *forPage;
        page = korvix::loadPage(options.simPage, why);
        if (!page) {
            std::fprintf(stderr, "korvix-probe: --sim-page: cannot read %s: %s\n",
                         korvix::files::shown(options.simPage).c_str(), why.c_str());
            return 2;
        }
    }

    mode = korvix::SensorChoice::forPort(mode, options.port);

    Console console;
    console.outIsTerminal = isTerminal(stdout);
    console.errIsTerminal = isTerminal(stderr);
    console.colours = terminalColours(stdout);
    console.outRows = console.outIsTerminal ? terminalRows(stdout) : 0;
    korvix::sim::SteadyClock clock;
    std::unique_ptr<korvix::replay::ReplayedSensor> replayed;
    if (!options.replay.empty()) {
        std::string why;
        replayed = korvix::openReplay(options.replay, clock, why);
        if (!replayed) {
            std::fprintf(stderr, "korvix-probe: --replay: %s\n", why.c_str());
            return 2;
        }
    }
    if (options.scan) watchForStop();
    try {
        SteadyTicker ticker;
        if (replayed) return runProbe(options, replayed->port(), ticker, console, replayed.get());
        korvix::SensorChoice sensor{mode, korvix::defaultPortSource, std::move(page), options.flaws};
        if (mode == korvix::SensorChoice::Mode::Board) {
            const auto board = options.serialDevice.empty() ? korvix::findSensorBoard()
                                                            : korvix::openSensorBoard(options.serialDevice);
            return runProbe(options, sensor.port(), ticker, console, nullptr, &board->link());
        }
        return runProbe(options, sensor.port(), ticker, console);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvix-probe: %s\n", explain(e, probeRemedies()).c_str());
        return 1;
    }
}
