// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/level_image.h"
#include "model/recorded_frame.h"
#include "stitching/restitcher.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvix {

// A whole re-stitch as one job a front end runs where it likes (the
// window on a thread of its own, the probe as it goes): the frames placed,
// their mosaic painted and, for a save, the file's bytes encoded.

enum class RestitchStage { Placing, Painting, Encoding };

// How far the job goes.
enum class RestitchOutput {
    Placement,  // the frames placed, nothing painted
    Mosaic,     // and their mosaic
    Png,        // and the mosaic as a PNG file's bytes
    Pgm,        // or a PGM file's
};

// Why the job has no mosaic: where it stopped, and the re-stitcher's own
// words (MosaicRefused's, or the placement's shortfall), or too little memory.
struct RestitchRefusal {
    RestitchStage stage = RestitchStage::Placing;
    enum class Cause { Refused, Shortfall, Memory } cause = Cause::Refused;
    std::string words;  // empty for Memory
};

struct RestitchResult {
    bool placed = false;  // placement is the frames placed, whatever came after
    stitching::Placement placement;
    files::LevelImage mosaic;        // when asked for and had
    std::vector<std::uint8_t> file;  // when asked for and had
    std::optional<RestitchRefusal> refusal;
};

// `progress`, if given, is told each stage as it begins and the share of
// the whole job done (0-1, never going back), now and then within placing.
// `cancelled`, if given, is asked at each stage's start and within placing;
// once it says true the job stops and there is no result. Other failures
// than a refusal or too little memory are thrown.
using RestitchProgress = std::function<void(RestitchStage stage, double share)>;
std::optional<RestitchResult> restitch(const std::vector<RecordedFrame>& recording, RestitchOutput output,
                                       const RestitchProgress& progress = {},
                                       const std::function<bool()>& cancelled = {});

}  // namespace korvix
