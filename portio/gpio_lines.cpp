// SPDX-License-Identifier: GPL-3.0-or-later
#include "portio/gpio_lines.h"

#include "model/quoted.h"

#include <vector>

namespace korvix {

namespace {

// The kernel's names and labels are at most 31 bytes; one that is longer, or
// holds what no chip's name holds, is refused before any device is opened.
constexpr std::size_t longestChip = 31;

bool fitsChip(std::string_view chip)
{
    if (chip.empty() || chip.size() > longestChip) return false;
    for (const char c : chip) {
        // Bytes from 0x80 up fail whether char is signed, when they are negative, or unsigned,
        // when they exceed '~'. A colon passes, because labels may hold one.
        if (c <= ' ' || c > '~' || c == ',') return false;
    }
    return true;
}

// "17, 27, 22" or "17,27,22": three offsets, each of at most four digits.
std::optional<std::vector<std::uint32_t>> offsets(std::string_view text, std::string_view separator)
{
    std::vector<std::uint32_t> found;
    while (true) {
        std::size_t digits = 0;
        std::uint32_t value = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            value = value * 10 + static_cast<std::uint32_t>(text[digits] - '0');
            // The cap keeps the value far below what 32 bits hold, so the multiplication cannot
            // overflow however long the text is.
            if (++digits > 4) return std::nullopt;
        }
        // This catches an empty field and a trailing separator alike: after "17,27," the text is
        // empty, and the next pass finds no digit.
        if (digits == 0) return std::nullopt;
        found.push_back(value);
        text.remove_prefix(digits);
        if (text.empty()) break;
        // The separator must match exactly, so with ", " the text "17,27,22" is refused at its
        // first comma.
        if (text.substr(0, separator.size()) != separator) return std::nullopt;
        text.remove_prefix(separator.size());
    }
    if (found.size() != 3) return std::nullopt;
    return found;
}

}  // namespace

// gpioLinesOfChoice parses this text back, so its words, spaces and order must change in both
// places together.
std::string gpioChoiceText(const GpioLines& lines)
{
    return "GPIO " + lines.chip + " lines " + std::to_string(lines.clock) + ", " + std::to_string(lines.dataOut) +
           ", " + std::to_string(lines.dataIn);
}

std::optional<GpioLines> gpioLinesOfChoice(std::string_view text)
{
    constexpr std::string_view head = "GPIO ";
    constexpr std::string_view middle = " lines ";
    if (text.substr(0, head.size()) != head) return std::nullopt;
    const std::size_t at = text.rfind(middle);
    if (at == std::string_view::npos || at < head.size()) return std::nullopt;
    const std::string_view chip = text.substr(head.size(), at - head.size());
    const auto found = offsets(text.substr(at + middle.size()), ", ");
    if (!fitsChip(chip) || !found) return std::nullopt;
    return GpioLines{std::string(chip), (*found)[0], (*found)[1], (*found)[2]};
}

// This only picks which kind of value it is; one that passes may still be refused by
// gpioLinesFromArgument.
bool namesGpioLines(std::string_view argument)
{
    return argument.substr(0, 8) == "gpiochip" || argument.find(':') != std::string_view::npos;
}

std::optional<GpioLines> gpioLinesFromArgument(std::string_view argument, std::string& why)
{
    GpioLines lines;
    std::string_view chip = argument;
    if (const std::size_t colon = argument.rfind(':'); colon != std::string_view::npos) {
        const std::string_view list = argument.substr(colon + 1);
        // A label may hold a colon itself ("INT34C6:00"): only a list with a
        // comma, or nothing, after the last colon is taken for the lines.
        if (list.empty() || list.find(',') != std::string_view::npos) {
            chip = argument.substr(0, colon);
            if (!list.empty()) {
                const auto found = offsets(list, ",");
                if (!found) {
                    why = korvix::quoted(argument) + " does not name GPIO lines: expected three line offsets after the "
                          "chip, clock, data out and data in, such as \"gpiochip0:17,27,22\"";
                    return std::nullopt;
                }
                lines.clock = (*found)[0];
                lines.dataOut = (*found)[1];
                lines.dataIn = (*found)[2];
            }
        }
    }
    // The chip is checked only once the list is cut off, since the commas in the list would fail
    // it.
    if (!fitsChip(chip)) {
        why = korvix::quoted(argument) +
              " does not name GPIO lines: expected a chip's name or label (at most 31 characters, no spaces or "
              "commas), such as \"gpiochip0:17,27,22\"";
        return std::nullopt;
    }
    // The default offsets differ from each other, so only a given list, such as 17,17,22, can fail
    // here.
    if (lines.clock == lines.dataOut || lines.clock == lines.dataIn || lines.dataOut == lines.dataIn) {
        why = korvix::quoted(argument) +
              " does not name GPIO lines: the clock, data out and data in need three different lines";
        return std::nullopt;
    }
    lines.chip = chip;
    return lines;
}

}  // namespace korvix
