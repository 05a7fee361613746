// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/page_file.h"

#include "files/file_error.h"
#include "files/file_reading.h"
#include "startup/sim_page.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <vector>

namespace korvix::ui {

std::optional<sim::Surface> loadPage(const std::filesystem::path& path, QString& why)
{
    std::vector<std::uint8_t> bytes;
    try {
        bytes = files::readWholeFile(path);
    } catch (const files::FileError& e) {
        why = QString::fromStdString(e.reason());
        return std::nullopt;
    }
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    const QImage image = reader.read();
    if (image.isNull()) {
        why = reader.errorString();
        return std::nullopt;
    }
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<std::uint8_t> values;
    values.reserve(std::size_t(grey.width()) * std::size_t(grey.height()));
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        values.insert(values.end(), line, line + grey.width());
    }
    return pageFromGrey(grey.width(), grey.height(), values);
}

}  // namespace korvix::ui
