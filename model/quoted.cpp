// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/quoted.h"

#include <cstdint>

namespace korvix {

namespace {

// Turns arbitrary bytes into a double-quoted form fit for a message. quotedAs walks the value:
// ASCII is copied or escaped, and higher bytes go through utf8Length, which decides whether a
// whole sequence is kept or escaped, or its first byte alone is. quoted and quotedName differ only
// in the limit and in whether backslashes are doubled.
constexpr char hex[] = "0123456789abcdef";

void appendByteEscape(std::string& out, unsigned char byte)
{
    out += "\\x";
    out += hex[byte >> 4];
    out += hex[byte & 0xF];
}

// The length of the well-formed UTF-8 sequence at `at` (shortest form, no
// surrogates, at most U+10FFFF), and its code point; 0 where there is none.
std::size_t utf8Length(std::string_view text, std::size_t at, std::uint32_t& point)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    // C0 and C1 could only begin overlong forms of ASCII, and F5 upwards would pass U+10FFFF, so
    // none of them is a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, point = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, point = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, point = lead & 0x07u, minimum = 0x10000;
    } else {
        return 0;
    }
    // This must come before the loop, which reads the continuation bytes without a check of its
    // own.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        point = (point << 6) | (byte(i) & 0x3Fu);
    }
    // The minimum catches overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

std::string quotedAs(std::string_view value, std::size_t limit, bool backslashEscaped)
{
    std::string out = "\"";
    std::size_t shown = 0;
    std::size_t at = 0;
    // The limit counts characters, or escapes standing for one, not bytes of input or output.
    while (at < value.size() && shown < limit) {
        const auto ch = static_cast<unsigned char>(value[at]);
        if (ch < 0x80) {
            switch (ch) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '"': out += "\\\""; break;
            case '\\': out += backslashEscaped ? "\\\\" : "\\"; break;
            default:
                if (ch < 0x20 || ch == 0x7F) {
                    appendByteEscape(out, ch);
                } else {
                    out += static_cast<char>(ch);
                }
            }
            ++at;
        } else {
            std::uint32_t point = 0;
            const std::size_t length = utf8Length(value, at, point);
            if (length == 0) {
                appendByteEscape(out, ch);
                // Only one byte is skipped, so the next is tried as a lead again and a good
                // character after a broken one survives.
                ++at;
            } else if (point <= 0x9F || point == 0x2028 || point == 0x2029 || point == 0xFEFF) {
                // C1 controls steer some terminals; line separators and a
                // byte-order mark are invisible or break a line in a dialog.
                out += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4) out += hex[(point >> shift) & 0xF];
                at += length;
            } else {
                out.append(value.substr(at, length));
                at += length;
            }
        }
        ++shown;
    }
    out += '"';
    if (at < value.size()) {
        // The mark goes in before the closing quote. The size given is that of the whole value in
        // bytes, though the limit counts characters.
        out.insert(out.size() - 1, "…");
        out += " (" + std::to_string(value.size()) + " bytes)";
    }
    return out;
}

}  // namespace

std::string quoted(std::string_view value, std::size_t limit)
{
    return quotedAs(value, limit, true);
}

std::string quotedName(std::string_view name)
{
    return quotedAs(name, 260, false);
}

}  // namespace korvix
