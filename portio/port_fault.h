// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/parport_list.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvix {

// What went wrong with a port, as data: the port layer says what failed and
// what the system said; how to mend it in a front end's own terms (a button,
// an option) is the front end's to word, through Remedies.
struct PortFault {
    enum class Kind : std::uint8_t {
        NoPort,          // nothing at `base`; `machinePorts` are there instead
        OffLimits,       // `port` is a register of `base` that Korvix never `write`s (reads)
        Denied,          // the system refused to open `device`
        NoDriver,        // `device` or its driver is missing
        OpenFailed,      // `device` could not be opened otherwise
        Busy,            // `device` is held by another program
        ClaimFailed,     // `device` could not be claimed otherwise
        Vanished,        // `device` stopped answering during a run
        LibraryMissing,  // the port-access library `device` does not load
        LibraryWrong,    // `device` lacks the call `missingCall`
        DriverStopped,   // the library `device` loads, but its driver is not running
        // A sensor board on the serial device `device`:
        NoSerialDevice,  // there is no such device
        SerialBusy,      // another program holds it
        SerialGone,      // it went away during a run (unplugged): `reason`
        BoardSilent,     // it stopped answering
        NotABoard,       // it does not greet as the firmware does; `reason` is what it sent, quoted
        BoardVersion,    // it greets as another version of the firmware: `reason` says which
        BoardGarbled,    // its answers are damaged: `reason`
    };

    Kind kind = Kind::NoPort;
    std::int32_t base = 0;
    std::int32_t port = 0;
    bool write = false;
    std::string device;       // "/dev/parport0 (&h378)", "inpoutx64.dll"
    std::string reason;       // the system's own words: "No such device"
    std::string missingCall;
    std::vector<ParportEntry> machinePorts;
    std::string noneListed;   // where the machine lists none: "the kernel lists no parallel ports"
    std::string hint;         // what the system needs, in no front end's terms: "sudo modprobe ppdev"
};

// A front end's own ways of mending a fault. Each is a phrase that fits
// after "then" or "or"; an empty one is left out of the advice.
struct Remedies {
    std::string retry;               // "press Go again", "run it again"
    std::string useSimulated;        // "start Korvix with --sensor=sim"
    std::string runAsAdministrator;  // "start Korvix once with \"Run as administrator\""
    // "choose it in the port list", for the machine's ports instead.
    std::function<std::string(const std::vector<ParportEntry>&)> choosePort;
};

// The fault in sentences, with the front end's remedies where they fit; with
// none, what failed and what the system needs alone. `fullStop` false leaves
// the last full stop off, as a status bar shows it.
std::string explain(const PortFault& fault, const Remedies& remedies = {}, bool fullStop = true);

}  // namespace korvix
