// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/level_image.h"
#include "app/restitch_job.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvix {

// What a front end saves. Each takes the formats the table gives it.
enum class Saved {
    Picture,       // what the window's visible area shows, a picture of the toolkit's
    Mosaic,        // the painted part of the canvas, as levels
    MarkedMosaic,  // a mosaic whose unpainted part must stay marked apart (re-stitched; korvix-probe's --output)
    Recording,     // the frames as the sensor gave them
};

// One format a file is written in, as the name's suffix asks for it.
struct OutputFormat {
    enum class Id { Png, Pgm, Jpeg, Bmp, Recording };
    Id id;
    std::string_view name;                       // "JPEG", as a refusal lists it
    std::array<std::string_view, 2> suffixes;    // lower case, no dot; the first is the one a refusal names
    std::string_view filter;                     // the save dialog's filter, "JPEG images (*.jpg *.jpeg)"
    bool marksUnpainted;                         // unpainted kept apart: transparent (PNG), 64 (PGM)
    bool takesPicture;                           // the window's picture, through the toolkit's writer
    // The writer of a mosaic's levels where the core has one (the same bytes
    // from both front ends); null where the toolkit writes it, from the
    // mosaic's picture with what is unpainted white.
    std::vector<std::uint8_t> (*writeLevels)(const files::LevelImage&);
    std::string_view toolkitName;                // what the toolkit's image writers call it: "jpeg"
    int toolkitQuality;                          // the toolkit writer's quality, -1 for its own

    [[nodiscard]] bool takes(Saved saved) const;
};

// Every format Korvix writes, in the order the save dialog offers them.
std::span<const OutputFormat> outputFormats();

// The format `suffix` (no dot, any case) asks for, among those `saved`
// takes; null for another, or none.
const OutputFormat* outputFormatOfSuffix(std::string_view suffix, Saved saved);
// The same for a file's name, its suffix as std::filesystem finds it (a
// name that begins with its only dot has none).
const OutputFormat* outputFormatFor(const std::filesystem::path& name, Saved saved);

// The save dialog's filters for `saved`: "PNG images (*.png);;PGM images (*.pgm)".
std::string dialogFilters(Saved saved);
// The suffix a name with none gains: "png", "csv".
std::string_view defaultSuffix(Saved saved);
// As a refusal lists them: "PNG, PGM, JPEG or BMP"; ".png, .pgm, .jpg or .bmp".
std::string formatNames(Saved saved);
std::string suffixNames(Saved saved);

// A mosaic's file bytes, in a format with a levels writer (marksUnpainted).
std::vector<std::uint8_t> writeMosaic(const OutputFormat& format, const files::LevelImage& mosaic);
// What the re-stitch job makes for a file of `format` (PNG or PGM).
RestitchOutput restitchOutputFor(const OutputFormat& format);

}  // namespace korvix
