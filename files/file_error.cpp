// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/file_error.h"

namespace korvix::files {

// Joins path and reason into the what() text and keeps each apart too.
FileError::FileError(std::string path, std::string reason)
    : std::runtime_error(path + ": " + reason), path_(std::move(path)), reason_(std::move(reason))
{
}

}  // namespace korvix::files
