#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvix {

// The port the user chose in the port list, as its text: "&h378" or "&h278".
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
// must both be ports a signed 16-bit argument can name, and port 0 is never
// a parallel port, so only 0x1 … 0x7FFE are accepted. Anything else throws
// PortSelectionError naming the text.
std::int16_t portbase(std::string_view selectionText);

}  // namespace korvix
