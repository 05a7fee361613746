#pragma once

#include "imaging/whole_canvas.h"

#include <string>

namespace korvix::probe {

// Writes the painted part of the canvas as a binary PGM (maxval 63, the
// sensor's levels; the background is 0). The file is written beside its
// target and renamed over it only when complete, so a failed write leaves an
// earlier file as it was. Throws std::runtime_error saying what failed.
void writeMosaic(const WholeCanvas& canvas, const std::string& path);

}  // namespace korvix::probe
