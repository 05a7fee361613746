// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/restitch_job.h"

#include "files/image_codecs.h"

#include <algorithm>
#include <new>

namespace korvix {

namespace {

// Where each stage begins in the share of the whole: placing is by far the
// longest (a minute's scan: about 0.4 s, against 10-25 ms of painting).
double stageStart(RestitchStage stage)
{
    // These shares also set each stage's width: placing fills 0 to 0.9, painting runs to 0.97 and
    // encoding takes the rest.
    switch (stage) {
    case RestitchStage::Placing:
        return 0.0;
    case RestitchStage::Painting:
        return 0.9;
    case RestitchStage::Encoding:
        return 0.97;
    }
    return 0.0;
}

}  // namespace

std::optional<RestitchResult> restitch(const std::vector<RecordedFrame>& recording, RestitchOutput output,
                                       const RestitchProgress& progress, const std::function<bool()>& cancelled)
{
    double done = 0;
    const auto tell = [&](RestitchStage stage, double share) {
        // Keeps the highest share told so far, so a lower one arriving later repeats the old
        // figure instead of moving progress back.
        done = std::max(done, share);
        if (progress) progress(stage, done);
    };
    const auto stopped = [&] { return cancelled && cancelled(); };
    const auto begin = [&](RestitchStage stage) {
        // Asked before telling, so a cancelled job never announces a stage it won't run.
        if (stopped()) return false;
        tell(stage, stageStart(stage));
        return true;
    };

    RestitchResult result;
    // Declared outside the try so that the handlers below can name the stage that failed.
    RestitchStage stage = RestitchStage::Placing;
    try {
        if (!begin(stage)) return std::nullopt;
        // Scales placing's own 0-1 share into its part of the whole: halfway through placing is
        // told as 0.45.
        const double placingShare = stageStart(RestitchStage::Painting);
        bool gaveUp = false;
        result.placement = stitching::place(recording, [&](double share) {
            if (stopped()) {
                // Returning false only ends the placing call; this flag is what tells a cancelled
                // placement from a finished one.
                gaveUp = true;
                return false;
            }
            tell(RestitchStage::Placing, share * placingShare);
            return true;
        });
        if (gaveUp) return std::nullopt;
        // Set only once placing has returned uncancelled, so a failure in a later stage still
        // leaves the caller a usable placement.
        result.placed = true;
        if (output == RestitchOutput::Placement) {
            tell(stage, 1.0);
            return result;
        }

        stage = RestitchStage::Painting;
        if (!begin(stage)) return std::nullopt;
        result.mosaic = stitching::mosaicOf(recording, result.placement);
        if (result.mosaic.empty()) {
            result.refusal = RestitchRefusal{stage, RestitchRefusal::Cause::Shortfall, stitching::shortfall(result.placement)};
            tell(stage, 1.0);
            return result;
        }

        if (output == RestitchOutput::Png || output == RestitchOutput::Pgm) {
            stage = RestitchStage::Encoding;
            if (!begin(stage)) return std::nullopt;
            result.file = output == RestitchOutput::Png ? files::encodePng(result.mosaic) : files::encodePgm(result.mosaic);
        }
        // Catches a cancel that came during painting or encoding, neither of which asks while it
        // works; the finished work is then dropped.
        if (stopped()) return std::nullopt;
        tell(stage, 1.0);
        return result;
    } catch (const stitching::MosaicRefused& e) {
        result.refusal = RestitchRefusal{stage, RestitchRefusal::Cause::Refused, e.what()};
    } catch (const std::bad_alloc&) {
        result.refusal = RestitchRefusal{stage, RestitchRefusal::Cause::Memory, {}};
    }
    // When memory runs out in encoding, the mosaic is already filled; clearing both keeps a
    // refusal from arriving with a picture or file, while placed and placement stay as they were.
    result.mosaic = {};
    result.file.clear();
    tell(stage, 1.0);
    return result;
}

}  // namespace korvix
