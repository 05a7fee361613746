// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/file_reading.h"

#include "files/file_error.h"
#include "files/safe_writer.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace korvix::files {

namespace {

// Reads a file into memory in one go, after whyNotReadable, the file's size and this limit have
// each had a chance to refuse it; whatever fails is thrown as FileError.
constexpr std::uintmax_t largestFile = 512u * 1024 * 1024;

}  // namespace

std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& source)
{
    if (const auto why = whyNotReadable(source)) throw FileError(shown(source), *why);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(source, error);
    if (error) throw FileError(shown(source), error.message());
    if (size > largestFile) throw FileError(shown(source), "too large (over 512 MB)");
    std::ifstream in(source, std::ios::binary);
    if (!in) throw FileError(shown(source), std::strerror(errno));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that shrank after its size was taken comes up short here; an empty one passes, with 0
    // bytes read of 0.
    if (static_cast<std::uintmax_t>(in.gcount()) != size) throw FileError(shown(source), "it could not be read whole");
    return bytes;
}

}  // namespace korvix::files
