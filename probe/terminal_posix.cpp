// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string_view>

namespace korvix::probe {

namespace {

volatile std::sig_atomic_t stopAsked = 0;

extern "C" void askToStop(int signal)
{
    stopAsked = 1;
    // The next one ends the program, as it would have without us; a file
    // being written then is left as it was.
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    ::sigaction(SIGINT, &usual, nullptr);
    ::sigaction(SIGTERM, &usual, nullptr);
    (void)signal;
}

}  // namespace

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

int terminalRows(std::FILE* stream)
{
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_row;
}

void watchForStop()
{
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        if (now.sa_handler == SIG_IGN) continue;
        struct sigaction ours {};
        ours.sa_handler = askToStop;
        // A write the signal comes in the middle of goes on, not EINTR.
        ours.sa_flags = SA_RESTART;
        sigemptyset(&ours.sa_mask);
        ::sigaction(signal, &ours, nullptr);
    }
}

bool stopRequested()
{
    return stopAsked != 0;
}

void requestStop()
{
    stopAsked = 1;
}

void forgetStop()
{
    stopAsked = 0;
}

void prepareConsole()
{
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace korvix::probe
