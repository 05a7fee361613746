// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/port_io.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvix {

// The port the user chose in the port list, as its text: "&h378", "&h278" or
// one of the machine's own ports, such as "&hD010" or a GPIO chip's lines,
// "GPIO gpiochip0 lines 17, 27, 22".
// The sensor link reads it afresh at every register transaction, so a new
// choice takes effect at the very next one.
class PortSelection {
public:
    explicit PortSelection(std::string_view text = "&h378") : text_(text) {}

    void choose(std::string_view text) { text_.assign(text); }
    [[nodiscard]] std::string_view text() const { return text_; }

private:
    std::string text_;
};

// Text that does not name a usable port base.
class PortSelectionError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The base address that a selection text denotes: "&h" (either case) and one
// to four hexadecimal digits. The base and its status register (base + 1)
// must both lie in the 16-bit I/O space, and port 0 is never a parallel port,
// so only 0x1 … 0xFFFE are accepted; the result is those 16 bits as the port
// calls take them (see portNumber). Anything else throws PortSelectionError
// naming the text (quoted) and what is wrong: the range where that is it.
std::int16_t portbase(std::string_view selectionText);

// The base that a selection text denotes on `port`: a base address as above,
// or the base `port` gives to a text that names no address, such as GPIO
// lines (PortIo::baseFor). Throws PortSelectionError naming the text
// otherwise.
std::int16_t portbase(std::string_view selectionText, const PortIo& port);

// The port list's own text for the base that `selectionText` names, as the
// port list shows it: "&hd010" and "&HD010" are "&hD010". Throws as portbase.
std::string portText(std::string_view selectionText);

// The port list's text for a base given on a command line (--port): as
// "&hD010" or C-style "0xD010", a refusal worded in the form it was given
// in. An empty value is most often a shell's doing (an unquoted & ends the
// command there), so its refusal says how to quote. Throws as portbase.
std::string portTextFromArgument(std::string_view argument);

// The port list: "&h378" and "&h278" first, then each of the machine's own
// ports that is not already there, in the machine's order, then the ports
// with no address (`named`, GPIO lines). Lines are never the start's choice
// unless named at start: a PC's own GPIO chip may have anything on them.
std::vector<std::string> portChoices(const std::vector<std::int32_t>& machineBases,
                                     const std::vector<std::string>& named = {});

}  // namespace korvix
