// SPDX-License-Identifier: GPL-3.0-or-later
#include "portio/port_fault.h"

#include "portio/port_names.h"

namespace korvix {

namespace {

// The system's need first, then the front end's remedy after `joiner`;
// either may be missing. Hints are written as sentences already; a remedy
// that opens the advice is made to open a sentence.
std::string advise(const std::string& hint, const char* joiner, const std::string& remedy)
{
    // With no remedy the hint stands alone, and with neither the result is empty, which leaves
    // explain without advice.
    if (remedy.empty()) return hint;
    // Hint "Plug it in", joiner ", then " and remedy "try again" give "Plug it in, then try
    // again"; without the hint the result is "Try again".
    if (!hint.empty()) return hint + joiner + remedy;
    std::string text = remedy;
    // The remedy isn't empty here, so text[0] exists; only a to z are raised, and other first
    // characters stay as they are.
    if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string portsList(const std::vector<ParportEntry>& ports)
{
    std::string text;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // The last of several ports is joined by "and", the others by commas; a single port gets
        // no joiner.
        if (i > 0) text += i + 1 == ports.size() ? " and " : ", ";
        text += hexPortName(ports[i].base) + " (" + ports[i].device + ")";
    }
    return text;
}

}  // namespace

std::string explain(const PortFault& fault, const Remedies& remedies, bool fullStop)
{
    using Kind = PortFault::Kind;
    // What failed and what to do about it are built apart, because the advice may turn out empty
    // and the full stop between the two belongs there only when it doesn't.
    std::string text;
    std::string advice;
    // There is no default: a new Kind needs its own case, or its message is empty but for the full
    // stop.
    switch (fault.kind) {
    case Kind::NoPort:
        text = "No parallel port at " + hexPortName(fault.base);
        // With ports to offer, choosing among them replaces the hint and the simulated port as
        // advice; with neither ports nor noneListed, the text ends after the address.
        if (!fault.machinePorts.empty()) {
            text += "; this machine has " + portsList(fault.machinePorts);
            // The front end may leave choosePort unset, so it is tested before the call.
            if (remedies.choosePort) text += ": " + remedies.choosePort(fault.machinePorts);
        } else if (!fault.noneListed.empty()) {
            text += ": " + fault.noneListed;
            advice = advise(fault.hint, ", or ", remedies.useSimulated);
        }
        break;
    case Kind::OffLimits:
        text = std::string("Korvix never ") + (fault.write ? "writes " : "reads ") + hexPortName(fault.port) +
               " on the parallel port at " + hexPortName(fault.base);
        break;
    case Kind::Denied:
        text = "Permission denied opening " + fault.device;
        advice = fault.hint;
        break;
    case Kind::NoDriver:
        text = "Cannot open " + fault.device + ": " + fault.reason;
        advice = fault.hint;
        break;
    case Kind::OpenFailed:
        text = "Cannot open " + fault.device + ": " + fault.reason;
        break;
    case Kind::Busy:
        text = "The parallel port " + fault.device + " is held by another program";
        advice = advise(fault.hint, ", then ", remedies.retry);
        break;
    case Kind::ClaimFailed:
        text = "Cannot claim the parallel port " + fault.device + ": " + fault.reason;
        break;
    case Kind::Vanished:
        text = "The parallel port " + fault.device + " stopped answering: " + fault.reason;
        advice = advise(fault.hint, ", then ", remedies.retry);
        break;
    case Kind::LibraryMissing:
        text = "Cannot load the port-access library " + fault.device;
        // The joiner closes the hint's sentence, so the remedy becomes a second one.
        advice = advise(fault.hint, ". Or ", remedies.useSimulated);
        break;
    case Kind::LibraryWrong:
        text = fault.device + " has no " + fault.missingCall + ": it is not the port-access library Korvix needs";
        advice = fault.hint;
        break;
    case Kind::NoSerialDevice:
        text = "No serial device " + fault.device;
        advice = fault.hint;
        break;
    case Kind::SerialBusy:
        text = "The serial device " + fault.device + " is held by another program";
        advice = advise(fault.hint, ", then ", remedies.retry);
        break;
    case Kind::SerialGone:
        text = "The sensor board on " + fault.device + " is gone, unplugged or reset (" + fault.reason + ")";
        advice = advise(fault.hint, ", then ", remedies.retry);
        break;
    case Kind::BoardSilent:
        text = "The sensor board on " + fault.device + " stopped answering";
        advice = advise(fault.hint, ", then ", remedies.retry);
        break;
    case Kind::NotABoard:
        text = fault.device + " is not a Korvix sensor board: it does not greet as its firmware does";
        if (!fault.reason.empty()) text += " (it sent " + fault.reason + ")";
        advice = fault.hint;
        break;
    case Kind::BoardVersion:
        text = "The board on " + fault.device + " runs another version of the Korvix firmware: " + fault.reason;
        advice = fault.hint;
        break;
    case Kind::BoardGarbled:
        text = "The sensor board on " + fault.device + " answered wrongly: " + fault.reason;
        advice = advise(fault.hint, ", then ", remedies.retry);
        break;
    case Kind::DriverStopped:
        text = "The port-access library's driver is not running";
        advice = fault.hint;
        if (!remedies.runAsAdministrator.empty()) {
            // The administrator remedy takes the hint's place in this call, so it keeps its first
            // letter as written after the colon, and the retry follows it if there is one.
            advice += ": " + advise(remedies.runAsAdministrator, ", then ", remedies.retry);
        }
        break;
    }
    if (!advice.empty()) text += ". " + advice;
    // A caller such as InpoutPorts::describe passes false to get the text without its closing
    // stop; the stop between text and advice remains.
    if (fullStop) text += ".";
    return text;
}

}  // namespace korvix
