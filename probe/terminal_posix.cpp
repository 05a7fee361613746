#include "probe/terminal.h"

#include <csignal>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace korvix::probe {

bool isTerminal(std::FILE* stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

Colours terminalColours(std::FILE* stream)
{
    if (!isTerminal(stream) || std::getenv("NO_COLOR") != nullptr) return Colours::Plain;
    const char* colourTerm = std::getenv("COLORTERM");
    if (colourTerm && (std::string_view(colourTerm) == "truecolor" || std::string_view(colourTerm) == "24bit")) {
        return Colours::TrueColour;
    }
    const char* term = std::getenv("TERM");
    if (term && std::string_view(term).find("256color") != std::string_view::npos) return Colours::Palette256;
    return Colours::Plain;
}

void prepareConsole()
{
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace korvix::probe
