// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvix {

// The three lines of a GPIO chip that stand for the parallel port's: the
// clock (data register bit 7), the PC's data out (bit 3) and the data the
// sensor drives (status bit 5). The defaults are a Raspberry Pi's GPIO17,
// GPIO27 and GPIO22, header pins 11, 13 and 15.
struct GpioLines {
    std::string chip;  // "gpiochip0", or a chip's label
    std::uint32_t clock = 17;
    std::uint32_t dataOut = 27;
    std::uint32_t dataIn = 22;

    friend bool operator==(const GpioLines&, const GpioLines&) = default;
};

// The port list's text for the lines: "GPIO gpiochip0 lines 17, 27, 22".
std::string gpioChoiceText(const GpioLines& lines);

// The lines a port list text names, if it names GPIO lines at all.
std::optional<GpioLines> gpioLinesOfChoice(std::string_view text);

// Whether a --port value names GPIO lines rather than an I/O address: it
// starts with "gpiochip" or has a colon ("LABEL:17,27,22").
bool namesGpioLines(std::string_view argument);

// The lines a --port value names: "gpiochip0:17,27,22" (clock, data out,
// data in), "gpiochip0" or "LABEL:" for the default lines. Empty, with
// `why` said, when it names none.
std::optional<GpioLines> gpioLinesFromArgument(std::string_view argument, std::string& why);

}  // namespace korvix
