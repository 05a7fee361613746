// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace korvix::files {

// The whole of a regular file. A folder, a FIFO or a device is refused
// before it is opened (reading one could wait for ever), and so is a file
// larger than any page or recording Korvix reads. Throws FileError with the
// system's reason.
std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& source);

}  // namespace korvix::files
