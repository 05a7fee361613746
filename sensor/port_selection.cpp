// SPDX-License-Identifier: GPL-3.0-or-later
#include "sensor/port_selection.h"

#include "model/quoted.h"
#include "portio/gpio_lines.h"
#include "portio/port_io.h"
#include "portio/port_names.h"

#include <algorithm>
#include <string>

namespace korvix {

namespace {

// Turns the text of a port choice into the 16-bit base address the port calls take, and
// command-line forms into the port list's own text. Both address spellings, "&h" and "0x", end in
// baseAfter(), which checks the digits and the range, and refusals leave as PortSelectionError
// with the offending text quoted. GPIO lines take a separate way, since they have no address to
// parse.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[noreturn]] void refuse(std::string_view text, const std::string& why)
{
    throw PortSelectionError(korvix::quoted(text) + " is not a parallel port address: " + why);
}

// The base that the digits after the two letters of `prefix` ("&h" or "0x",
// either case) name; a refusal is worded in that prefix's terms.
std::int16_t baseAfter(std::string_view text, const std::string& written)
{
    const std::string_view digits = text.substr(2);
    const std::string range = written + "1 to " + written + "FFFE";
    // Checked before the digits are read, so `value` stays within 0xFFFF. Leading zeros count too:
    // "&h00378" is refused.
    if (digits.size() > 4) refuse(text, "too many digits: at most four, " + range);
    int value = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        if (d < 0) {
            refuse(text, "expected \"" + written + "\" and one to four hexadecimal digits, such as \"" + written +
                             "378\"");
        }
        // "378" grows as 3, 55, 888, which is 0x378. For "D010" the sum is 53264, returned as
        // -12272 in the signed 16-bit result.
        value = value * 16 + d;
    }
    if (digits.empty()) refuse(text, "expected hexadecimal digits after \"" + written + "\"");
    if (value < 0x1 || value > 0xFFFE) refuse(text, "outside the range " + range);
    // Above &h7FFF the same 16 bits travel as a negative number.
    return static_cast<std::int16_t>(value);
}

// The port list's text for GPIO lines given on a command line.
std::string gpioTextFromArgument(std::string_view argument)
{
    std::string why;
    const auto lines = gpioLinesFromArgument(argument, why);
    if (!lines) throw PortSelectionError(why);
    return gpioChoiceText(*lines);
}

}  // namespace

std::int16_t portbase(std::string_view text, const PortIo& port)
{
    if (const auto base = port.baseFor(text)) return *base;
    // Only the wording depends on this test: without it the text would reach the address parser
    // and be refused for lacking "&h".
    if (gpioLinesOfChoice(text)) {
        throw PortSelectionError(korvix::quoted(text) + " names GPIO lines, and the sensor in use is on no GPIO chip");
    }
    return portbase(text);
}

std::int16_t portbase(std::string_view text)
{
    if (text.size() < 2 || text[0] != '&' || (text[1] != 'h' && text[1] != 'H')) {
        refuse(text, "expected \"&h\" and hexadecimal digits, such as \"&h378\"");
    }
    return baseAfter(text, "&h");
}

std::string portText(std::string_view selectionText)
{
    return hexPortName(portNumber(portbase(selectionText)));
}

std::string portTextFromArgument(std::string_view argument)
{
    if (argument.empty()) {
        throw PortSelectionError("no address given: quote it, as in --port='&hD010' (unquoted, a shell takes the & "
                                 "as the end of the command), or write it as --port=0xD010");
    }
    if (namesGpioLines(argument)) return gpioTextFromArgument(argument);
    if (argument.size() >= 2 && argument[0] == '0' && (argument[1] == 'x' || argument[1] == 'X')) {
        // Goes to baseAfter() directly, as portbase() accepts only "&h"; a refusal then speaks of
        // "0x", as the user typed it.
        return hexPortName(portNumber(baseAfter(argument, "0x")));
    }
    return portText(argument);
}

std::vector<std::string> portChoices(const std::vector<std::int32_t>& machineBases,
                                     const std::vector<std::string>& named)
{
    std::vector<std::string> choices{"&h378", "&h278"};
    for (const std::int32_t base : machineBases) {
        std::string text = hexPortName(base);
        // Looks through all the choices so far, so a base the machine reports twice is listed
        // once, as is a reported 0x378.
        if (std::find(choices.begin(), choices.end(), text) == choices.end()) choices.push_back(std::move(text));
    }
    choices.insert(choices.end(), named.begin(), named.end());
    return choices;
}

}  // namespace korvix
