// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace korvix::window_area {

// The main window's drawing area: its inner size in pixels, and the user
// units it starts in. The console front end scans on an area of the same size.
inline constexpr int pixelWidth = 493;
inline constexpr int pixelHeight = 405;
inline constexpr float startWidth = 462.1875f;
inline constexpr float startHeight = 379.6875f;

}  // namespace korvix::window_area
