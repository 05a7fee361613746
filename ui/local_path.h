// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QString>

#include <filesystem>

namespace korvix::ui {

// A file name as Qt holds it, as the system takes it: the local 8-bit
// bytes on Linux (so a name that is no UTF-8 survives), UTF-16 on Windows.
inline std::filesystem::path localPath(const QString& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

}  // namespace korvix::ui
