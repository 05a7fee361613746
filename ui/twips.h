// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace korvix::ui {

// The window's layout is given in twips; 15 twips make one logical pixel.
constexpr int twips(int t)
{
    return t / 15;
}

}  // namespace korvix::ui
