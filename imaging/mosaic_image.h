// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/whole_canvas.h"
#include "model/level_image.h"

namespace korvix::files {

// The painted part of the canvas, cropped to it; empty if nothing is painted.
LevelImage mosaicOf(const WholeCanvas& canvas);

}  // namespace korvix::files
