// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/frame_figures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace korvix {

// Reduces a frame's levels to its range, mean and sharpness in figuresOf(), and puts those four
// numbers into words in figuresText().
FrameFigures figuresOf(const FrameLevels& levels)
{
    constexpr int side = FrameCapture::side;
    FrameFigures figures;
    const auto [lowest, highest] = std::minmax_element(levels.begin(), levels.end());
    figures.lowest = *lowest;
    figures.highest = *highest;

    int sum = 0;
    int differences = 0;
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            const int here = levels[std::size_t(r * side + c)];
            sum += here;
            // Looks only right and down, so each neighbouring pair is counted once; the bounds
            // tests leave out the last column and the last row.
            if (c + 1 < side) differences += std::abs(here - levels[std::size_t(r * side + c + 1)]);
            if (r + 1 < side) differences += std::abs(here - levels[std::size_t((r + 1) * side + c)]);
        }
    }
    // Each direction has side * (side - 1) pairs: a side of 3 would give 6 across and 6 down, 12
    // in all.
    constexpr int neighbourPairs = 2 * side * (side - 1);
    figures.mean = double(sum) / double(levels.size());
    figures.sharpness = double(differences) / neighbourPairs;
    return figures;
}

std::string figuresText(const FrameFigures& figures)
{
    char text[96];
    std::snprintf(text, sizeof text, "levels %d\u2013%d, mean %.1f, sharpness %.1f", figures.lowest, figures.highest,
                  figures.mean, figures.sharpness);
    return text;
}

}  // namespace korvix
