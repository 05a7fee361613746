// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/image_codecs.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace korvix::files {

namespace {

constexpr std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// No picture Korvix takes as a page is near this; a larger one is refused
// rather than allocated.
constexpr std::uint64_t largestPixels = 64u * 1024 * 1024;

void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putChunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data)
{
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<std::uint32_t>(crc));
}

std::uint32_t get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

[[noreturn]] void refuse(const std::string& why)
{
    throw std::runtime_error(why);
}

// Qt's own weights for grey from colour, so a page reads the same in both
// front ends.
std::uint8_t greyOf(unsigned r, unsigned g, unsigned b)
{
    return static_cast<std::uint8_t>((r * 11 + g * 16 + b * 5) / 32);
}

void checkSize(std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0) refuse("the picture has no pixels");
    if (width * height > largestPixels) refuse("the picture is too large (over 64 million pixels)");
}

GreyImage decodePgm(std::span<const std::uint8_t> bytes)
{
    std::size_t at = 2;
    const auto skipSpace = [&] {
        while (at < bytes.size()) {
            if (bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            } else if (std::isspace(bytes[at])) {
                ++at;
            } else {
                break;
            }
        }
    };
    const auto number = [&]() -> std::uint64_t {
        skipSpace();
        if (at >= bytes.size() || !std::isdigit(bytes[at])) refuse("the PGM header is damaged");
        std::uint64_t value = 0;
        while (at < bytes.size() && std::isdigit(bytes[at])) {
            value = value * 10 + (bytes[at++] - '0');
            if (value > 1u << 30) refuse("the PGM header is damaged");
        }
        return value;
    };
    const bool binary = bytes[1] == '5';
    const std::uint64_t width = number(), height = number(), maxval = number();
    checkSize(width, height);
    if (maxval == 0 || maxval > 65535) refuse("the PGM's maxval is out of range");
    GreyImage image{int(width), int(height), {}};
    const std::size_t count = std::size_t(width * height);
    image.grey.reserve(count);
    const auto scaled = [&](std::uint64_t v) {
        if (v > maxval) refuse("a PGM value is above its maxval");
        return static_cast<std::uint8_t>((v * 255 + maxval / 2) / maxval);
    };
    if (binary) {
        ++at;  // the single white-space character after maxval
        const std::size_t size = maxval > 255 ? 2 : 1;
        if (bytes.size() < at + count * size) refuse("the PGM is cut short");
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t v = size == 2 ? (std::uint64_t(bytes[at + 2 * i]) << 8 | bytes[at + 2 * i + 1]) : bytes[at + i];
            image.grey.push_back(scaled(v));
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) image.grey.push_back(scaled(number()));
    }
    return image;
}

std::uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

GreyImage decodePng(std::span<const std::uint8_t> bytes)
{
    std::size_t at = 8;
    std::uint32_t width = 0, height = 0;
    int depth = 0, type = -1;
    std::vector<std::uint8_t> palette, compressed;
    bool ended = false;
    while (!ended) {
        if (bytes.size() < at + 12) refuse("the PNG is cut short");
        const std::uint32_t length = get32(&bytes[at]);
        if (length > bytes.size() - at - 12) refuse("the PNG is cut short");
        const char* kind = reinterpret_cast<const char*>(&bytes[at + 4]);
        const std::uint8_t* data = &bytes[at + 8];
        if (get32(data + length) != crc32(0L, &bytes[at + 4], length + 4)) refuse("the PNG is damaged (a checksum fails)");
        if (std::memcmp(kind, "IHDR", 4) == 0) {
            if (length != 13) refuse("the PNG is damaged");
            width = get32(data), height = get32(data + 4), depth = data[8], type = data[9];
            if (data[12] != 0) refuse("interlaced PNGs are not read: save it without interlacing");
        } else if (std::memcmp(kind, "PLTE", 4) == 0) {
            palette.assign(data, data + length);
        } else if (std::memcmp(kind, "IDAT", 4) == 0) {
            compressed.insert(compressed.end(), data, data + length);
        } else if (std::memcmp(kind, "IEND", 4) == 0) {
            ended = true;
        }
        at += 12 + length;
    }
    checkSize(width, height);
    int channels = 0;
    switch (type) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: refuse("the PNG is damaged (an unknown colour type)");
    }
    if (!(depth == 8 || (depth == 16 && type != 3))) {
        refuse("PNGs of " + std::to_string(depth) + " bits a sample are not read: save it with 8 bits");
    }
    if (type == 3 && palette.empty()) refuse("the PNG is damaged (no palette)");
    const std::size_t pixelBytes = std::size_t(channels) * std::size_t(depth / 8);
    const std::size_t stride = std::size_t(width) * pixelBytes;
    std::vector<std::uint8_t> raw((stride + 1) * height);
    uLongf rawSize = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &rawSize, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK ||
        rawSize != raw.size()) {
        refuse("the PNG is damaged (its image data does not unpack)");
    }

    std::vector<std::uint8_t> previous(stride, 0), row(stride);
    GreyImage image{int(width), int(height), {}};
    image.grey.reserve(std::size_t(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* in = &raw[y * (stride + 1) + 1];
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= pixelBytes ? row[i - pixelBytes] : 0;
            const int b = previous[i];
            const int c = i >= pixelBytes ? previous[i - pixelBytes] : 0;
            int value = in[i];
            switch (filter) {
            case 0: break;
            case 1: value += a; break;
            case 2: value += b; break;
            case 3: value += (a + b) / 2; break;
            case 4: value += paeth(a, b, c); break;
            default: refuse("the PNG is damaged (an unknown row filter)");
            }
            row[i] = static_cast<std::uint8_t>(value);
        }
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = &row[x * pixelBytes];
            const auto sample = [&](int k) { return unsigned(p[k * (depth / 8)]); };  // the high byte of 16
            switch (type) {
            case 0:
            case 4: image.grey.push_back(std::uint8_t(sample(0))); break;
            case 2:
            case 6: image.grey.push_back(greyOf(sample(0), sample(1), sample(2))); break;
            case 3: {
                const std::size_t k = std::size_t(p[0]) * 3;
                if (k + 2 >= palette.size()) refuse("the PNG is damaged (a colour past its palette)");
                image.grey.push_back(greyOf(palette[k], palette[k + 1], palette[k + 2]));
                break;
            }
            }
        }
        std::swap(previous, row);
    }
    return image;
}

}  // namespace

std::optional<ImageFormat> formatFor(const std::filesystem::path& name)
{
    std::string suffix = name.extension().string();
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return std::tolower(c); });
    if (suffix == ".png") return ImageFormat::Png;
    if (suffix == ".pgm") return ImageFormat::Pgm;
    return std::nullopt;
}

std::vector<std::uint8_t> encodePng(const LevelImage& image)
{
    std::vector<std::uint8_t> rows;
    rows.reserve(std::size_t(image.height) * (1 + 2 * std::size_t(image.width)));
    for (int y = 0; y < image.height; ++y) {
        rows.push_back(0);  // no row filter
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t level = image.levels[std::size_t(y) * std::size_t(image.width) + std::size_t(x)];
            const bool painted = level != LevelImage::unpainted;
            rows.push_back(painted ? static_cast<std::uint8_t>(level * 4) : 0);
            rows.push_back(painted ? 0xFF : 0x00);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()), 9) != Z_OK) {
        throw std::runtime_error("cannot compress the picture");
    }
    packed.resize(packedSize);

    std::vector<std::uint8_t> out(std::begin(pngSignature), std::end(pngSignature));
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(image.width));
    put32(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, 4, 0, 0, 0});  // 8 bits, grey and alpha
    putChunk(out, "IHDR", header);
    putChunk(out, "IDAT", packed);
    putChunk(out, "IEND", {});
    return out;
}

std::vector<std::uint8_t> encodePgm(const LevelImage& image)
{
    const std::string header = "P5\n# Korvix mosaic: levels 0-63; 64 where nothing was painted\n" +
                               std::to_string(image.width) + " " + std::to_string(image.height) + "\n64\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    out.reserve(header.size() + image.levels.size());
    for (const std::uint8_t level : image.levels) out.push_back(level == LevelImage::unpainted ? 64 : level);
    return out;
}

GreyImage decodeImage(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() >= 8 && std::equal(std::begin(pngSignature), std::end(pngSignature), bytes.begin())) {
        return decodePng(bytes);
    }
    if (bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '2' || bytes[1] == '5')) return decodePgm(bytes);
    throw std::runtime_error("not a PNG or PGM picture");
}

}  // namespace korvix::files
