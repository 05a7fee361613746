#include "probe/terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>

namespace korvix::probe {

bool isTerminal(std::FILE* stream)
{
    return ::_isatty(::_fileno(stream)) != 0;
}

Colours terminalColours(std::FILE* stream)
{
    if (!isTerminal(stream) || std::getenv("NO_COLOR") != nullptr) return Colours::Plain;
    // A console that takes escape sequences takes 24-bit colour.
    HANDLE console = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode)) return Colours::Plain;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
        !SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        return Colours::Plain;
    }
    return Colours::TrueColour;
}

void prepareConsole()
{
    // The wiring sentences say "1 kΩ".
    SetConsoleOutputCP(CP_UTF8);
    // Frames in PGM are bytes, not text.
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace korvix::probe
