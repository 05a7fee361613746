// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/display_check.h"

#include <cstdlib>

namespace korvix::ui {

#if !defined(_WIN32) && !defined(__APPLE__)
namespace {

// Tells from the platform, or elsewhere from environment variables, whether a window can be
// opened; a variable set to an empty string counts as not set.
bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace
#endif

bool displayReachable()
{
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
#endif
}

}  // namespace korvix::ui
