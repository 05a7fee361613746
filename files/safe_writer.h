// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace korvix::files {

// The one way Korvix writes a file. The bytes go to a temporary file beside
// the target; every write, the flush and the sync are checked, and only
// when all of them succeeded is the temporary file renamed over the target.
// On any failure the earlier file is untouched, the temporary file is
// removed, and FileError carries the system's reason.
//
// - A symlink is written through: the file it names is replaced.
// - An existing file keeps its permission bits; a new one gets the usual
//   ones (0666 less the umask).
// - Anything that is not a regular file (a device, a FIFO, standard output
//   as "-" or /dev/stdout) is never replaced: the bytes are written straight
//   into it, as Unix tools do.
// - SIGINT, SIGTERM or SIGHUP during the write remove the temporary file
//   before the signal takes its usual course.
void writeFileSafely(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// Why `target` could not be written, checked before any work is done: its
// folder is missing, is no folder or is not writable, or the target is a
// folder. Nothing when it looks writable.
std::optional<std::string> whyNotWritable(const std::filesystem::path& target);

// Why `source` could not be read as a file: missing, a folder, or not a
// regular file (a FIFO or a device could be read forever). Nothing when it
// looks readable.
std::optional<std::string> whyNotReadable(const std::filesystem::path& source);

// The path as a user reads it in a message, whatever bytes it holds.
std::string shown(const std::filesystem::path& path);

}  // namespace korvix::files
