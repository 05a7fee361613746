// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/files_apart.h"

#include "model/quoted.h"

#ifdef _WIN32
#include <cwctype>
#endif

namespace korvix {

namespace fs = std::filesystem;

namespace {

// Where a name that may not exist yet would put its file.
fs::path place(const fs::path& name)
{
    std::error_code error;
    fs::path where = fs::absolute(name, error);
    // Without an absolute form the name is compared as given, rather than failing the whole check.
    if (error) where = name;
    // A symlink to a file yet to be written is written through.
    for (int hop = 0; hop < 40 && fs::is_symlink(where, error); ++hop) {
        // Follows one link per turn, so the limit of 40 hops is what ends a ring of links that
        // point at each other.
        const fs::path target = fs::read_symlink(where, error);
        if (error) break;
        where = target.is_absolute() ? target : where.parent_path() / target;
    }
    // Resolves the part of the path that exists and keeps the rest as text. If /data links to
    // /mnt/d and has no x in it, /data/x/../new becomes /mnt/d/new.
    const fs::path canonical = fs::weakly_canonical(where, error);
    where = error ? where.lexically_normal() : canonical.lexically_normal();
#ifdef _WIN32
    // Windows file names are one file whatever their letters' case.
    std::wstring folded = where.native();
    for (wchar_t& c : folded) c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    where = folded;
#endif
    return where;
}

}  // namespace

bool sameFile(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    // The file system is asked first because two hard links have different paths, which place()
    // could not tell are one file. If it cannot answer, the paths decide.
    if (fs::exists(a, error) && fs::exists(b, error)) {
        const bool same = fs::equivalent(a, b, error);
        if (!error) return same;
    }
    return place(a) == place(b);
}

std::optional<std::string> whyNotApart(std::span<const NamedFile> files)
{
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Starting at i + 1 compares each pair once and no file with itself; the first clash in
        // list order is the one reported.
        for (std::size_t j = i + 1; j < files.size(); ++j) {
            const NamedFile& first = files[i];
            const NamedFile& second = files[j];
            // Two files that are only read may be the same one, since neither changes it.
            if (first.name.empty() || second.name.empty() || (!first.written && !second.written)) continue;
            if (!sameFile(first.name, second.name)) continue;
            if (first.written && second.written) {
                return std::string(first.option) + " " + korvix::quotedName(first.name) + " and " +
                       std::string(second.option) + " " + korvix::quotedName(second.name) +
                       " are one file: give each its own name";
            }
            // Exactly one of the two is written at this point, so the message can name the written
            // file first whichever order they were listed in.
            const NamedFile& written = first.written ? first : second;
            const NamedFile& read = first.written ? second : first;
            return std::string(written.option) + " " + korvix::quotedName(written.name) + " would replace the file " +
                   std::string(read.option) + " reads, " + korvix::quotedName(read.name) + ": give it another name";
        }
    }
    return std::nullopt;
}

}  // namespace korvix
