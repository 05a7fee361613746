// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/probe_remedies.h"

#include "portio/port_names.h"

namespace korvix::probe {

// The entries are matched to the members of Remedies by position, so their order matters. The
// object is built on the first call and the reference stays valid afterwards.
const Remedies& probeRemedies()
{
    static const Remedies remedies{
        "run it again",
        "run it with --sensor=sim",
        "run korvix-probe once from a command prompt started with \"Run as administrator\"",
        [](const std::vector<ParportEntry>& ports) {
            // Quoted: a shell takes a bare & as the end of a command.
            const std::string first = "--port='" + hexPortName(ports.front().base) + "'";
            return ports.size() == 1 ? "run it with " + first : "run it with one of them, such as " + first;
        },
        [](const std::vector<std::string>& chips) {
            // Both list functions take the first entry, so the list must not be empty. For
            // gpiochip0 this gives --port=gpiochip0:17,27,22, the line numbers being the usage
            // text's example.
            const std::string first = "--port=" + chips.front() + ":17,27,22";
            return chips.size() == 1 ? "run it with " + first : "run it with one of them, such as " + first;
        },
    };
    return remedies;
}

}  // namespace korvix::probe
