// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/frame_formats.h"

#include "model/frame_geometry.h"

#include <charconv>

namespace korvix::probe {

namespace {

constexpr int side = FrameCapture::side;

// Only the characters up to to_chars's end pointer are appended, as it writes no terminating zero.
// The buffer must hold the whole number, sign included; the indexes, levels and greys passed here
// are far shorter than eight characters.
void appendNumber(std::string& out, int value)
{
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// The xterm palette's grey closest to grey g (0-252): the grey ramp 232-255
// runs 8, 18, ..., 238; 16 is black and 231 white.
int paletteGrey(int g)
{
    if (g < 4) return 16;
    if (g > 243) return 231;
    // Adding 5 before dividing rounds to the nearer ramp entry: g = 100 gives 97 / 10 = 9, so 241,
    // whose grey is 98. g = 243 gives 24, one past the ramp, and is held at 23.
    const int step = (g - 8 + 5) / 10;
    return 232 + (step < 0 ? 0 : step > 23 ? 23 : step);
}

}  // namespace

void appendCsvHeader(std::string& out)
{
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            if (r + c > 0) out += ',';
            out += 'r';
            appendNumber(out, r);
            out += 'c';
            appendNumber(out, c);
        }
    }
    out += '\n';
}

void appendCsvFrame(std::string& out, const FrameLevels& levels)
{
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i > 0) out += ',';
        appendNumber(out, levels[i]);
    }
    out += '\n';
}

void appendPgmFrame(std::string& out, const FrameLevels& levels)
{
    // The size and maxval are literals, so they must agree with side and the level range. A maxval
    // below 256 means one byte a pixel, which lets the levels go out as they lie in memory.
    out += "P5\n18 18\n63\n";
    out.append(reinterpret_cast<const char*>(levels.data()), levels.size());
}

int textFrameLines(Colours colours)
{
    return colours == Colours::Plain ? side : side / 2;
}

int appendTextFrame(std::string& out, const FrameLevels& levels, Colours colours, int maxLines)
{
    // Dark to light, for output that is not a colour terminal.
    static constexpr char ramp[] = " .:-=+*#%@";
    const int whole = textFrameLines(colours);
    const int lines = maxLines > 0 && maxLines < whole ? maxLines : whole;
    const auto level = [&](int r, int c) { return int(levels[std::size_t(r * side + c)]); };
    const auto colour = [&](const char* select, int g) {
        out += select;
        if (colours == Colours::Palette256) {
            out += "5;";
            appendNumber(out, paletteGrey(g));
        } else {
            out += "2;";
            for (int channel = 0; channel < 3; ++channel) {
                appendNumber(out, g);
                if (channel < 2) out += ';';
            }
        }
        out += 'm';
    };
    for (int line = 0; line < lines; ++line) {
        for (int c = 0; c < side; ++c) {
            if (colours == Colours::Plain) {
                // Scales the level to the ramp's ten characters: of 64 levels, 32 gives 320 / 64 =
                // 5, a '+', and 63 gives 9, the '@'.
                const char shade = ramp[level(line, c) * 10 / frameLevels];
                out += shade;
                out += shade;
                continue;
            }
            // The upper pixel in the foreground of an upper half block, the
            // lower in its background.
            colour("\x1b[38;", greyOfLevel(level(2 * line, c)));
            colour("\x1b[48;", greyOfLevel(level(2 * line + 1, c)));
            out += "\u2580";
        }
        // Without this reset the last cell's colours would carry over into whatever is printed
        // next.
        if (colours != Colours::Plain) out += "\x1b[0m";
        out += '\n';
    }
    // FrameWriter moves the cursor up by this count to redraw in place, so it must equal the
    // newlines appended.
    return lines;
}

}  // namespace korvix::probe
