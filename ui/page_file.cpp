#include "ui/page_file.h"

#include <QImage>
#include <QImageReader>

#include <vector>

namespace korvix::ui {

std::optional<sim::Surface> loadPage(const QString& path, QString& why)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        why = reader.errorString();
        return std::nullopt;
    }
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<std::uint8_t> levels;
    levels.reserve(std::size_t(grey.width()) * std::size_t(grey.height()));
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) levels.push_back(static_cast<std::uint8_t>(line[x] / 4));
    }
    return sim::Surface(grey.width(), grey.height(), std::move(levels));
}

}  // namespace korvix::ui
