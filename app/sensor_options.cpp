// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sensor_options.h"

#include "portio/serial_line.h"
#include "sensor/port_selection.h"
#include "app/sim_flaws.h"
#include "app/sim_page.h"

namespace korvix {

namespace {

// --port naming a serial device: a sensor board there, as --sensor=board
// would take one.
bool boardDeviceGiven(const std::string& device, SensorOptions& chosen, std::string& why)
{
    // Besides Auto and Board only Sim and Port are left, which is why the message needs to tell
    // just those two apart.
    if (chosen.mode != SensorChoice::Mode::Auto && chosen.mode != SensorChoice::Mode::Board) {
        why = "--port=" + device + " is a sensor board's serial device: it goes without --sensor=" +
              (chosen.mode == SensorChoice::Mode::Sim ? "sim" : "port");
        return false;
    }
    chosen.serialDevice = device;
    // Auto becomes Board here, so the later checks treat --port=/dev/ttyACM0 just as they treat
    // --sensor=board.
    chosen.mode = SensorChoice::Mode::Board;
    return true;
}

// A board is the sensor: the simulated sensor's page, flaws or a recording do not go with it.
bool boardFits(const SensorOptions& chosen, std::string& why)
{
    if (chosen.mode != SensorChoice::Mode::Board) return true;
    // Where several of these were given, the first in this order is the one named.
    const char* other = !chosen.replay.empty()  ? "--replay"
                        : !chosen.simPage.empty() ? "--sim-page"
                        : chosen.flaws            ? "--sim-imperfect"
                                                  : nullptr;
    if (other == nullptr) return true;
    why = std::string(other) + " is for the simulated sensor, not a sensor board";
    return false;
}

}  // namespace

SensorChoice::Mode SensorOptions::chosenMode() const
{
    // The override does not displace a board in options that came from sensorOptions(), since
    // boardFits() refuses a board together with a page or flaws.
    if (flaws || !simPage.empty()) return SensorChoice::Mode::Sim;
    return mode;
}

// Reads the options one by one, then checks them against each other, stopping at the first
// mistake. The order counts: the mode is set before --port, because boardDeviceGiven() tests it,
// and the flaws before --sim-seed, which writes into them. The cross-checks come last because they
// need the final mode.
std::optional<SensorOptions> sensorOptions(const cli::GivenOptions& given, std::string& why)
{
    SensorOptions chosen;
    if (given.has("sensor")) {
        const auto mode = SensorChoice::parse(given.value("sensor"));
        if (!mode) {
            why = SensorChoice::refusal(given.value("sensor"));
            return std::nullopt;
        }
        chosen.mode = *mode;
    }
    // Serial devices are sorted out first, so portTextFromArgument() sees only the other values
    // and chosen.port stays unset for a board.
    if (given.has("port") && namesSerialDevice(given.value("port"))) {
        if (!boardDeviceGiven(given.value("port"), chosen, why)) return std::nullopt;
    } else if (given.has("port")) {
        try {
            chosen.port = portTextFromArgument(given.value("port"));
        } catch (const PortSelectionError& e) {
            why = std::string("--port: ") + e.what();
            return std::nullopt;
        }
    }
    if (given.has("sim-page")) {
        if (!cli::fileNameGiven("--sim-page", given.value("sim-page"), why)) return std::nullopt;
        chosen.simPage = given.value("sim-page");
    }
    if (given.has("replay")) {
        if (!cli::fileNameGiven("--replay", given.value("replay"), why)) return std::nullopt;
        chosen.replay = given.value("replay");
    }
    if (given.has("sim-imperfect")) {
        const std::string& list = given.value("sim-imperfect");
        // The value is empty both for a bare "--sim-imperfect" and for "--sim-imperfect=".
        // flawsFromList() takes an empty list to mean every flaw, so the second form has to be
        // stopped here.
        if (list.empty() && given.afterEquals("sim-imperfect")) {
            why = "--sim-imperfect= needs a list, or no '=' for every flaw";
            return std::nullopt;
        }
        chosen.flaws = flawsFromList(list, why);
        if (!chosen.flaws) return std::nullopt;
    }
    if (given.has("sim-seed")) {
        const auto seed = seedFromText(given.value("sim-seed"), why);
        if (!seed) return std::nullopt;
        // The seed's text is checked before this, so a malformed seed is reported as such even
        // when --sim-imperfect is absent.
        if (!chosen.flaws) {
            why = "--sim-seed goes with --sim-imperfect";
            return std::nullopt;
        }
        chosen.flaws->seed = *seed;
    }

    // Past this point a Board mode comes without page, recording or flaws, so the checks below
    // need to consider only the other modes.
    if (!boardFits(chosen, why)) return std::nullopt;
    const bool port = chosen.mode == SensorChoice::Mode::Port;
    // --sensor=sim with --replay passes: the mode then says which live sensor stands behind the
    // recording. With both --sensor=port and --sim-page given, the message names --sensor=port.
    if (!chosen.replay.empty() && (port || !chosen.simPage.empty())) {
        why = std::string("--replay is the sensor: it goes without ") + (port ? "--sensor=port" : "--sim-page");
        return std::nullopt;
    }
    if (!chosen.simPage.empty() && !sensorForPage(chosen.mode, why)) return std::nullopt;
    if (chosen.flaws && (port || !chosen.replay.empty())) {
        why = std::string("--sim-imperfect goes with the simulated sensor, not ") +
              (port ? "--sensor=port" : "--replay");
        return std::nullopt;
    }
    return chosen;
}

}  // namespace korvix
