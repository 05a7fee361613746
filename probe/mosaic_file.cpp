/*
 * Builds a greyscale PGM of a canvas's painted rectangle in memory and refuses an empty rectangle
 * before any file is opened. The bytes then go to a randomly named file in the target's directory,
 * which is renamed over the target. When the write, the close or the rename fails, the partial
 * file is removed before the error is thrown.
 */
#include "probe/mosaic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace korvix::probe {

namespace fs = std::filesystem;

void writeMosaic(const WholeCanvas& canvas, const std::string& path)
{
    const PixelRect painted = canvas.painted();
    if (painted.empty()) throw std::runtime_error("nothing was painted, so there is no mosaic to write");

    std::vector<unsigned char> image;
    const std::string header = "P5\n" + std::to_string(painted.width) + " " + std::to_string(painted.height) + "\n63\n";
    image.reserve(header.size() + std::size_t(painted.width) * std::size_t(painted.height));
    image.insert(image.end(), header.begin(), header.end());
    for (int y = painted.y; y < painted.y + painted.height; ++y) {
        // Frames paint greys, red = green = blue = level x 4.
        for (int x = painted.x; x < painted.x + painted.width; ++x) image.push_back((canvas.at(x, y) & 0xFF) / 4);
    }

    const fs::path target(path);
    const fs::path partial =
        target.parent_path() / (target.filename().string() + ".part-" + std::to_string(std::random_device{}()));
    std::FILE* file = std::fopen(partial.string().c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    // Saved at once, since fclose may change errno. A failing fclose counts as a failed write too,
    // because it flushes what fwrite only buffered.
    const int writeError = errno;
    if (std::fclose(file) != 0 || !written) {
        const int error = written ? errno : writeError;
        fs::remove(partial);
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
    }
    // With an error_code the rename reports failure without throwing, so the partial file can be
    // removed first.
    std::error_code renamed;
    fs::rename(partial, target, renamed);
    if (renamed) {
        fs::remove(partial);
        throw std::runtime_error("cannot write " + path + ": " + renamed.message());
    }
}

}  // namespace korvix::probe
