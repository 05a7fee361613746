// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>

namespace korvix::probe {

namespace {

std::atomic<bool> stopAsked{false};

BOOL WINAPI askToStop(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    // The second one ends the program, as it would have without us.
    return stopAsked.exchange(true) ? FALSE : TRUE;
}

}  // namespace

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

int terminalRows(std::FILE* stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    HANDLE console = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (!GetConsoleScreenBufferInfo(console, &info)) return 0;
    return info.srWindow.Bottom - info.srWindow.Top + 1;
}

void watchForStop()
{
    SetConsoleCtrlHandler(askToStop, TRUE);
}

bool stopRequested()
{
    return stopAsked;
}

void requestStop()
{
    stopAsked = true;
}

void forgetStop()
{
    stopAsked = false;
}

void prepareConsole()
{
    // The wiring sentences say "1 kΩ".
    SetConsoleOutputCP(CP_UTF8);
    // Frames in PGM are bytes, not text.
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace korvix::probe
