// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvix {

// Whether two names are one file: the same file on disk where both exist
// (a hard link, a symlink, ./name), else the same place once each is made
// absolute, its symlinks followed as far as they lead and its dots taken out.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// A file an option names, written by the run or read by it.
struct NamedFile {
    std::string_view option;  // "--record"
    std::string name;         // as given; empty when the option was not given
    bool written;
};

// Why these files cannot all be had: two written ones that are one file (only
// one of them would be kept), or a written one that is a file read (it
// would be replaced before or while it is read). Nothing when they are apart.
std::optional<std::string> whyNotApart(std::span<const NamedFile> files);

}  // namespace korvix
