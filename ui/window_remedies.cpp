// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_remedies.h"


namespace korvix::ui {

// Supplies the wording that tells a window user how to mend a port fault: fixed phrases plus two
// lambdas that word theirs by how many ports or chips were found.
const Remedies& windowRemedies()
{
    // Built on the first call and then shared, so the returned reference stays valid between
    // calls.
    static const Remedies remedies{
        "press Go again",
        "start Korvix with --sensor=sim",
        "start Korvix once with \"Run as administrator\"",
        [](const std::vector<ParportEntry>& ports) {
            // Only a count of exactly one gives "it"; an empty list gets the same text as several.
            return ports.size() == 1 ? std::string("choose it in the port list") : std::string("choose one in the port list");
        },
        [](const std::vector<std::string>& chips) {
            return chips.size() == 1 ? std::string("choose its lines in the port list")
                                     : std::string("choose the lines of one in the port list");
        },
    };
    return remedies;
}

}  // namespace korvix::ui
