// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace korvix::ui {

// Whether a window can be opened at all: on Linux a display or a Wayland
// session, or a platform named by QT_QPA_PLATFORM (offscreen, say); on
// Windows always. Asked before Qt is, since Qt aborts without one.
bool displayReachable();

}  // namespace korvix::ui
