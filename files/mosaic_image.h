// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// LevelImage is model/level_image.h's now, and a canvas's mosaic
// imaging/mosaic_image.h's. This header stays only while work begun before
// the move still includes it; include those instead.
#include "model/level_image.h"
