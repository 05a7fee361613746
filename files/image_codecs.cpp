// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/image_codecs.h"

#include "model/frame_geometry.h"

#include <stb_image.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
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

// Grey from colour with the weights of Qt's qGray, as pages have always been
// read here.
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

// stb_image reads no checksums and takes what is past a file's end as
// zeros, so a damaged or cut PNG would read as a picture: its chunks are
// walked and checked first.
void checkPngChunks(std::span<const std::uint8_t> bytes)
{
    std::size_t at = 8;
    for (bool first = true;; first = false) {
        if (bytes.size() < at + 12) refuse("the PNG is cut short");
        const std::uint32_t length = get32(&bytes[at]);
        if (length > bytes.size() - at - 12) refuse("the PNG is cut short");
        const char* kind = reinterpret_cast<const char*>(&bytes[at + 4]);
        if (get32(&bytes[at + 8 + length]) != crc32(0L, &bytes[at + 4], length + 4)) {
            refuse("the PNG is damaged (a checksum fails)");
        }
        if (first) {
            if (std::memcmp(kind, "IHDR", 4) != 0 || length != 13) refuse("the PNG is damaged (no header)");
            checkSize(get32(&bytes[at + 8]), get32(&bytes[at + 12]));
        }
        if (std::memcmp(kind, "IEND", 4) == 0) return;
        at += 12 + length;
    }
}

// Likewise for a JPEG: its segments, and the coded data after each start of
// scan, must run to the end-of-image marker. And its tables: stb_image as
// Debian has it stores a Huffman table's codes without counting them
// against its room (256), and decodes with a table never defined, so a
// hostile file would have it write and read past its tables.
void checkJpegMarkers(std::span<const std::uint8_t> bytes)
{
    const auto damaged = [](const char* what) { refuse(std::string("the JPEG is damaged (") + what + ")"); };
    unsigned dcTables = 0, acTables = 0, quantizers = 0, quantizersUsed = 0;
    bool progressive = false;
    std::size_t at = 2;
    while (true) {
        if (bytes.size() < at + 2) refuse("the JPEG is cut short");
        if (bytes[at] != 0xFF) damaged("a marker is missing");
        const std::uint8_t marker = bytes[at + 1];
        at += 2;
        if (marker == 0xFF) {  // a fill byte before the marker
            --at;
            continue;
        }
        if (marker == 0xD9) {  // end of image
            if ((quantizersUsed & ~quantizers) != 0) damaged("a quantization table is missing");
            return;
        }
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no length
        if (bytes.size() < at + 2) refuse("the JPEG is cut short");
        const std::size_t length = std::size_t(bytes[at]) << 8 | bytes[at + 1];
        if (length < 2) damaged("a segment's length");
        if (bytes.size() < at + length) refuse("the JPEG is cut short");
        const std::span<const std::uint8_t> segment = bytes.subspan(at + 2, length - 2);
        at += length;
        if (marker == 0xC4) {  // Huffman tables
            for (std::size_t t = 0; t < segment.size();) {
                if (segment.size() < t + 17 || (segment[t] >> 4) > 1 || (segment[t] & 15) > 3) damaged("a Huffman table");
                std::size_t codes = 0;
                for (std::size_t i = 1; i <= 16; ++i) codes += segment[t + i];
                if (codes > 256 || segment.size() < t + 17 + codes) damaged("a Huffman table");
                ((segment[t] >> 4) == 0 ? dcTables : acTables) |= 1u << (segment[t] & 15);
                t += 17 + codes;
            }
        } else if (marker == 0xDB) {  // quantizers
            for (std::size_t t = 0; t < segment.size();) {
                const std::size_t size = 1 + ((segment[t] >> 4) != 0 ? 128 : 64);
                if (segment.size() < t + size || (segment[t] & 15) > 3) damaged("a quantization table");
                quantizers |= 1u << (segment[t] & 15);
                t += size;
            }
        } else if (marker >= 0xC0 && marker <= 0xC2) {  // the frame: its components' quantizers
            if (segment.size() < 6 || segment.size() < 6 + 3 * std::size_t(segment[5])) damaged("its frame header");
            progressive = marker == 0xC2;
            for (std::size_t c = 0; c < segment[5]; ++c) {
                if (segment[8 + 3 * c] > 3) damaged("its frame header");
                quantizersUsed |= 1u << segment[8 + 3 * c];
            }
        }
        if (marker != 0xDA) continue;
        // A scan: the tables it decodes with must have been defined.
        if (segment.empty() || segment[0] == 0 || segment[0] > 4 || segment.size() != 4 + 2 * std::size_t(segment[0])) {
            damaged("a scan header");
        }
        const std::size_t components = segment[0];
        const bool dc = !progressive || (segment[1 + 2 * components] == 0 && (segment[3 + 2 * components] >> 4) == 0);
        const bool ac = !progressive || segment[1 + 2 * components] > 0;
        for (std::size_t c = 0; c < components; ++c) {
            const unsigned tables = segment[2 + 2 * c];
            if ((dc && !(dcTables >> (tables >> 4) & 1)) || (ac && !(acTables >> (tables & 15) & 1))) {
                damaged("a scan uses a Huffman table it does not define");
            }
        }
        // Each block is scaled as it is decoded, or in a progressive JPEG
        // at the end.
        if (!progressive && (quantizersUsed & ~quantizers) != 0) damaged("a quantization table is missing");
        // Coded data: a 0xFF in it is followed by 0 (a stuffed byte) or by
        // a restart marker; any other marker ends it.
        while (true) {
            if (bytes.size() < at + 2) refuse("the JPEG is cut short");
            if (bytes[at] == 0xFF && bytes[at + 1] != 0 && !(bytes[at + 1] >= 0xD0 && bytes[at + 1] <= 0xD7)) break;
            at += bytes[at] == 0xFF ? 2 : 1;
        }
    }
}

// Likewise for a BMP without compression: all its rows must be there.
void checkBmpSize(std::span<const std::uint8_t> bytes)
{
    const auto le = [&](std::size_t at, int size) {
        std::uint64_t v = 0;
        for (int i = size - 1; i >= 0; --i) v = v << 8 | bytes[at + std::size_t(i)];
        return v;
    };
    if (bytes.size() < 26) refuse("the BMP is cut short");
    const std::uint64_t offset = le(10, 4);
    std::uint64_t width = 0, height = 0, bits = 0, compression = 0;
    if (le(14, 4) == 12) {  // the oldest header: 16-bit sizes, no compression
        width = le(18, 2), height = le(20, 2), bits = le(24, 2);
    } else {
        if (bytes.size() < 34) refuse("the BMP is cut short");
        width = le(18, 4), height = le(22, 4), bits = le(28, 2), compression = le(30, 4);
        if (height >= 0x80000000u) height = 0x100000000u - height;  // stored top row first
        if (width >= 0x80000000u) refuse("the BMP is damaged (a negative width)");
    }
    checkSize(width, height);
    if (compression != 0 && compression != 3) return;  // run-length coded, which stb refuses
    const std::uint64_t stride = (width * bits + 31) / 32 * 4;
    if (bytes.size() < offset + stride * height) refuse("the BMP is cut short");
}

GreyImage decodeWithStb(std::span<const std::uint8_t> bytes, const std::string& kind)
{
    if (bytes.size() > std::size_t(std::numeric_limits<int>::max())) refuse("the " + kind + " is too large");
    const auto* data = bytes.data();
    const int size = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    const auto failed = [&] {
        refuse("the " + kind + " is damaged or of a kind not read (" + stbi_failure_reason() + ")");
    };
    // The size is known, and bounded, before anything is allocated for it.
    if (!stbi_info_from_memory(data, size, &width, &height, &channels)) failed();
    checkSize(std::uint64_t(width), std::uint64_t(height));
    // As the picture's own channels: 8 bits each (of 16, the high byte), a
    // palette's colours looked up, fewer bits a sample scaled to 0-255.
    const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(data, size, &width, &height, &channels, 0), stbi_image_free);
    if (!pixels) failed();
    GreyImage image{width, height, {}};
    const std::size_t count = std::size_t(width) * std::size_t(height);
    image.grey.resize(count);
    const stbi_uc* p = pixels.get();
    for (std::size_t i = 0; i < count; ++i, p += channels) {
        // Alpha is left out: grey and alpha gives its grey, RGBA its colour's.
        image.grey[i] = channels < 3 ? p[0] : greyOf(p[0], p[1], p[2]);
    }
    return image;
}

}  // namespace

std::vector<std::uint8_t> encodePng(const LevelImage& image)
{
    std::vector<std::uint8_t> rows;
    rows.reserve(std::size_t(image.height) * (1 + 2 * std::size_t(image.width)));
    for (int y = 0; y < image.height; ++y) {
        rows.push_back(0);  // no row filter
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t level = image.levels[std::size_t(y) * std::size_t(image.width) + std::size_t(x)];
            const bool painted = level != LevelImage::unpainted;
            rows.push_back(painted ? static_cast<std::uint8_t>(greyOfLevel(level)) : 0);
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
    const auto startsWith = [&](std::initializer_list<std::uint8_t> start) {
        return bytes.size() >= start.size() && std::equal(start.begin(), start.end(), bytes.begin());
    };
    if (bytes.size() >= 8 && std::equal(std::begin(pngSignature), std::end(pngSignature), bytes.begin())) {
        checkPngChunks(bytes);
        return decodeWithStb(bytes, "PNG");
    }
    if (startsWith({0xFF, 0xD8, 0xFF})) {
        checkJpegMarkers(bytes);
        return decodeWithStb(bytes, "JPEG");
    }
    if (startsWith({'B', 'M'})) {
        checkBmpSize(bytes);
        return decodeWithStb(bytes, "BMP");
    }
    if (startsWith({'P', '2'}) || startsWith({'P', '5'})) return decodePgm(bytes);
    throw std::runtime_error("not a PNG, JPEG, BMP or PGM picture");
}

}  // namespace korvix::files
