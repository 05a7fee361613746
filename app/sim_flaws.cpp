// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sim_flaws.h"

#include "model/quoted.h"
#include "app/command_line.h"

#include <limits>

namespace korvix {

// Walks the comma-separated names and sets the matching field for each, starting from default
// flaws; an empty list sets them all in a single pass. Naming a flaw twice just stores the same
// value again.
std::optional<sim::SensorFlaws> flawsFromList(std::string_view list, std::string& why)
{
    using Flaws = sim::SensorFlaws;
    Flaws flaws;
    const bool all = list.empty();
    std::size_t at = 0;
    // The test is <= so that a trailing comma is noticed: for "noise," the first pass leaves at =
    // 6, equal to the size, and a second pass reads an empty name and refuses it. For "noise" at
    // is 6 against a size of 5, and the loop ends.
    while (all ? at == 0 : at <= list.size()) {
        // With no further comma find() gives npos, which min() brings down to the end of the list.
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string_view name = list.substr(at, comma - at);
        at = comma + 1;
        if (all || name == "subpixel") flaws.subpixel = Flaws::realSubpixel;
        if (all || name == "noise") flaws.noiseLevels = Flaws::realNoiseLevels;
        if (all || name == "scale") flaws.countScaleError = Flaws::realCountScaleError;
        if (all || name == "jitter") flaws.countJitter = Flaws::realCountJitter;
        if (all || name == "turn") flaws.turnDegreesPerMinute = Flaws::realTurnDegreesPerMinute;
        if (!all && name != "subpixel" && name != "noise" && name != "scale" && name != "jitter" && name != "turn") {
            why = "--sim-imperfect takes subpixel, noise, scale, jitter or turn, comma-separated, not " +
                  korvix::quoted(name);
            return std::nullopt;
        }
        if (all) break;
    }
    return flaws;
}

std::optional<std::uint64_t> seedFromText(std::string_view text, std::string& why)
{
    return cli::wholeNumber("--sim-seed", "a whole number", text, 0, std::numeric_limits<std::uint64_t>::max(), why);
}

}  // namespace korvix
