// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/output_formats.h"

#include "files/image_codecs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvix {

namespace {

using Id = OutputFormat::Id;

// Each lookup below walks this table from the top, so row order shows in what users see: the first
// row that takes a kind of save gives its default suffix ("png" for a picture or mosaic, "csv" for
// a recording), and lists and filters come out in the same order. An empty second suffix is only
// filler.
constexpr std::array<OutputFormat, 5> table = {{
    {Id::Png, "PNG", {"png", {}}, "PNG images (*.png)", true, true, &files::encodePng, "png", -1},
    {Id::Pgm, "PGM", {"pgm", {}}, "PGM images (*.pgm)", true, true, &files::encodePgm, "pgm", -1},
    {Id::Jpeg, "JPEG", {"jpg", "jpeg"}, "JPEG images (*.jpg *.jpeg)", false, true, nullptr, "jpeg", 95},
    {Id::Bmp, "BMP", {"bmp", {}}, "BMP images (*.bmp)", false, true, nullptr, "bmp", -1},
    {Id::Recording, "CSV", {"csv", {}}, "Recordings (*.csv)", false, false, nullptr, {}, -1},
}};

// "A, B or C"
std::string listed(Saved saved, const std::function<std::string(const OutputFormat&)>& said)
{
    std::vector<std::string> items;
    for (const OutputFormat& format : table) {
        if (format.takes(saved)) items.push_back(said(format));
    }
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The last item gets " or " and those between get ", ": three items give "A, B or C", two
        // give "A or B", one stands alone.
        if (i > 0) text += i + 1 == items.size() ? " or " : ", ";
        text += items[i];
    }
    return text;
}

}  // namespace

bool OutputFormat::takes(Saved saved) const
{
    switch (saved) {
    case Saved::Picture:
        return takesPicture;
    case Saved::Mosaic:
        // This takes in JPEG and BMP, whose writeLevels is null, so a format accepted for a mosaic
        // is not always one writeMosaic can write.
        return id != Id::Recording;
    case Saved::MarkedMosaic:
        return marksUnpainted;
    case Saved::Recording:
        return id == Id::Recording;
    }
    return false;
}

std::span<const OutputFormat> outputFormats()
{
    return table;
}

const OutputFormat* outputFormatOfSuffix(std::string_view suffix, Saved saved)
{
    std::string lower(suffix);
    // The parameter is unsigned char because std::tolower is undefined for a negative value, which
    // a non-ASCII byte can be as a plain char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const OutputFormat& format : table) {
        if (!format.takes(saved)) continue;
        for (const std::string_view known : format.suffixes) {
            // Without the empty check, a name ending in a dot ("scan.") would give an empty
            // suffix, match the filler in the first row and come out as PNG.
            if (!known.empty() && known == lower) return &format;
        }
    }
    return nullptr;
}

const OutputFormat* outputFormatFor(const std::filesystem::path& name, Saved saved)
{
    const std::string extension = name.extension().string();
    // Leaving here also protects the substr(1) below, which would throw on an empty string.
    if (extension.empty()) return nullptr;
    return outputFormatOfSuffix(std::string_view(extension).substr(1), saved);
}

std::string dialogFilters(Saved saved)
{
    std::string filters;
    for (const OutputFormat& format : table) {
        if (!format.takes(saved)) continue;
        if (!filters.empty()) filters += ";;";
        filters += format.filter;
    }
    return filters;
}

std::string_view defaultSuffix(Saved saved)
{
    for (const OutputFormat& format : table) {
        if (format.takes(saved)) return format.suffixes[0];
    }
    return {};
}

std::string formatNames(Saved saved)
{
    return listed(saved, [](const OutputFormat& format) { return std::string(format.name); });
}

std::string suffixNames(Saved saved)
{
    return listed(saved, [](const OutputFormat& format) {
        // Built by appending: "." + a string trips GCC 12's false -Wrestrict
        // in optimised builds.
        std::string suffix = ".";
        suffix += format.suffixes[0];
        return suffix;
    });
}

std::vector<std::uint8_t> writeMosaic(const OutputFormat& format, const files::LevelImage& mosaic)
{
    // A null writer means the toolkit writes this format, so a caller must sort those out before
    // coming here.
    if (format.writeLevels == nullptr) throw std::logic_error("no levels writer for this format");
    return format.writeLevels(mosaic);
}

RestitchOutput restitchOutputFor(const OutputFormat& format)
{
    // Every id but Png gives Pgm, so only those two formats should be passed.
    return format.id == Id::Png ? RestitchOutput::Png : RestitchOutput::Pgm;
}

}  // namespace korvix
