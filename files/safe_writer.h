// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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
// - A symlink is written through: the file it names is replaced. A loop of
//   symlinks is refused.
// - An existing file keeps its permission bits (and, written by root, its
//   owner); a new one gets the usual ones (0666 less the umask).
// - A file the user may not write is refused, though its folder would let
//   it be replaced: the system's answer for the effective user decides,
//   and for root, who may write anything, a file with no write bit at all.
// - Anything that is not a regular file (a device, a FIFO, standard output
//   as "-" or /dev/stdout) is never replaced: the bytes are written straight
//   into it, as Unix tools do. A FIFO that nothing reads from is refused at
//   once rather than waited on; a socket is refused.
// - A temporary file left beside the target by a write that was killed
//   outright is removed at the next save there (only the writer's own
//   pattern for that name, only the user's own regular files).
// - SIGINT, SIGTERM or SIGHUP during the write: if the signal would end the
//   program, the temporary file is removed first and the earlier file stays;
//   if the program handles it, its handler runs and the write goes on.
void writeFileSafely(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// Why `target` could not be written, checked before any work is done: its
// folder is missing, is no folder or is not writable, the target is a
// folder, a socket, a symlink loop or a file the user may not write.
// Nothing when it looks writable.
std::optional<std::string> whyNotWritable(const std::filesystem::path& target);

// Runs `hook` with the target each time bytes are about to be written to
// it (the temporary file made and watched), so a test can send a signal or
// fill a disk at that very moment. An empty hook runs nothing.
void setWritingHookForTests(std::function<void(const std::filesystem::path&)> hook);

// Why `source` could not be read as a file: missing, a folder, or not a
// regular file (a FIFO or a device could be read forever). Nothing when it
// looks readable.
std::optional<std::string> whyNotReadable(const std::filesystem::path& source);

// The path as a user reads it in a message, whatever bytes it holds.
std::string shown(const std::filesystem::path& path);

}  // namespace korvix::files
