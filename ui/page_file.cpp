// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/page_file.h"

#include "files/file_error.h"
#include "app/sim_page.h"

namespace korvix::ui {

// Reads a page image, turning a thrown FileError into its reason and an empty result; any other
// exception goes on to the caller.
std::optional<sim::Surface> loadPage(const std::filesystem::path& path, QString& why)
{
    try {
        return readPageFile(path);
    } catch (const files::FileError& e) {
        why = QString::fromStdString(e.reason());
        return std::nullopt;
    }
}

}  // namespace korvix::ui
