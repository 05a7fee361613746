// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace korvix::files {

// A file that could not be read or written. `path` is the file as the user
// named it; `reason` is the system's own words ("No space left on device").
class FileError : public std::runtime_error {
public:
    FileError(std::string path, std::string reason);

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const std::string& reason() const { return reason_; }

private:
    std::string path_;
    std::string reason_;
};

}  // namespace korvix::files
