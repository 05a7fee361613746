// SPDX-License-Identifier: GPL-3.0-or-later
#include "portio/parport_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace korvix {

namespace fs = std::filesystem;

std::vector<ParportEntry> readParportList(const std::string& listDir, const std::string& deviceDir)
{
    std::vector<std::pair<long, ParportEntry>> found;
    std::error_code error;
    // With `error` passed, a folder that can't be opened gives an empty loop instead of an
    // exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(listDir, error)) {
        const std::string name = entry.path().filename().string();
        // The folder "default" and anything else not named parportN is not a port.
        const std::string prefix = "parport";
        // The size test is needed because all_of is true for no characters, which would let a bare
        // "parport" through to stol.
        if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size() ||
            !std::all_of(name.begin() + long(prefix.size()), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        std::ifstream file(entry.path() / "base-addr");
        long base = -1;
        // Only the first number is read, as decimal; a port whose base is 0 or doesn't fit in 16
        // bits is left out.
        if (!(file >> base) || base <= 0 || base > 0xFFFF) continue;
        found.push_back({std::stol(name.substr(prefix.size())),
                         {static_cast<std::int32_t>(base), (fs::path(deviceDir) / name).string()}});
    }
    // Folder order is unspecified, and sorting by number puts parport10 after parport2.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ParportEntry> ports;
    for (auto& [number, port] : found) ports.push_back(std::move(port));
    return ports;
}

}  // namespace korvix
