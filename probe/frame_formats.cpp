#include "probe/frame_formats.h"

#include <charconv>

namespace korvix::probe {

namespace {

constexpr int side = FrameCapture::side;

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
    out += "P5\n18 18\n63\n";
    out.append(reinterpret_cast<const char*>(levels.data()), levels.size());
}

void appendTextFrame(std::string& out, const FrameLevels& levels, Colours colours)
{
    // Dark to light, for output that is not a colour terminal.
    static constexpr char ramp[] = " .:-=+*#%@";
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            const int level = levels[std::size_t(r * side + c)];
            const int g = level * 4;
            switch (colours) {
            case Colours::Plain:
                out += ramp[level * 10 / 64];
                break;
            case Colours::Palette256:
                out += "\x1b[48;5;";
                appendNumber(out, paletteGrey(g));
                out += "m ";
                break;
            case Colours::TrueColour:
                out += "\x1b[48;2;";
                for (int channel = 0; channel < 3; ++channel) {
                    appendNumber(out, g);
                    out += channel < 2 ? ';' : 'm';
                }
                out += ' ';
                break;
            }
        }
        if (colours != Colours::Plain) out += "\x1b[0m";
        out += '\n';
    }
}

}  // namespace korvix::probe
