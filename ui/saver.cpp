// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/saver.h"

#include "acquisition/acquisition_session.h"
#include "files/file_error.h"
#include "files/image_codecs.h"
#include "files/safe_writer.h"
#include "imaging/mosaic_image.h"
#include "model/frame_geometry.h"
#include "ui/local_path.h"
#include "ui/message_boxes.h"
#include "ui/picture_box.h"
#include "ui/status_text.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QStandardPaths>

namespace korvix::ui {

namespace {

const char* const imageFilters = "PNG images (*.png);;PGM images (*.pgm);;JPEG images (*.jpg *.jpeg);;BMP images (*.bmp)";
const char* const markedImageFilters = "PNG images (*.png);;PGM images (*.pgm)";
const char* const recordingFilterText = "Recordings (*.csv)";

// The formats a save takes, by the name's suffix, as Qt's writers name them.
QByteArray qtFormatFor(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png")) return "png";
    if (suffix == QLatin1String("pgm")) return "pgm";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) return "jpeg";
    if (suffix == QLatin1String("bmp")) return "bmp";
    return {};
}

QByteArray encoded(const QImage& image, const QByteArray& format, QString& why)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (format == "jpeg") writer.setQuality(95);
    if (!writer.write(image)) why = writer.errorString();
    return bytes;
}

QByteArray asBytes(const std::vector<std::uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())};
}

}  // namespace

Saver::Saver(QWidget& window, const PictureBox& pic, const AcquisitionSession& session, StatusText& status)
    : window_(window), pic_(pic), session_(session), status_(status)
{
    askSavePath_ = [this](const QString& title, const QString& suggested, const QString& filters) {
        // The overwrite question comes after the suffix is added, below.
        return QFileDialog::getSaveFileName(&window_, title, suggested, filters, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
}

QString Saver::askPath(Kind kind)
{
    if (saveFolder_.isEmpty()) {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        saveFolder_ = QDir(pictures).exists() ? pictures : QDir::homePath();
    }
    const QString title = kind == Kind::Picture     ? tr("Save Picture")
                          : kind == Kind::Mosaic    ? tr("Save Mosaic")
                          : kind == Kind::Recording ? tr("Save Recording")
                                                    : tr("Save Re-stitched Mosaic");
    const QString suggested = kind == Kind::Picture     ? QStringLiteral("korvix.png")
                              : kind == Kind::Mosaic    ? QStringLiteral("korvix-mosaic.png")
                              : kind == Kind::Recording ? QStringLiteral("korvix-recording.csv")
                                                        : QStringLiteral("korvix-restitched.png");
    const QString filters = kind == Kind::Recording    ? tr(recordingFilterText)
                            : kind == Kind::Restitched ? tr(markedImageFilters)
                                                       : tr(imageFilters);
    QString path = askSavePath_(title, QDir(saveFolder_).filePath(suggested), filters);
    if (path.isEmpty()) return {};
    if (QFileInfo(path).suffix().isEmpty()) {
        path += kind == Kind::Recording ? QStringLiteral(".csv") : QStringLiteral(".png");
    }
    saveFolder_ = QFileInfo(path).absolutePath();
    // Asked here, once the name is whole: "scan" may be about to replace scan.png.
    if (QFileInfo::exists(path)) {
        QMessageBox* box = plainBox(QMessageBox::Question, QStringLiteral("Korvix"),
                                    tr("%1 already exists. Replace it?").arg(QFileInfo(path).fileName()),
                                    QMessageBox::Yes | QMessageBox::No, &window_);
        box->setDefaultButton(QMessageBox::No);
        const int answer = box->exec();
        delete box;
        if (answer != QMessageBox::Yes) return {};
    }
    return path;
}

bool Saver::choose(Kind kind)
{
    if (kind == Kind::Restitched) return false;  // re-stitched first, by the window's runner
    const QString path = askPath(kind);
    if (path.isEmpty()) return false;
    switch (kind) {
    case Kind::Picture:
        return savePicture(path);
    case Kind::Mosaic:
        return saveMosaic(path);
    case Kind::Recording:
        return saveRecording(path);
    case Kind::Restitched:
        break;
    }
    return false;
}

bool Saver::savePicture(const QString& path)
{
    const QString failure = tr("Could not save the picture to %1.");
    const QByteArray format = qtFormatFor(path);
    if (format.isEmpty()) {
        status_.showFailure(
            failure.arg(QDir::toNativeSeparators(path)),
            tr("Korvix saves pictures as PNG, PGM, JPEG or BMP: end the name in .png, .pgm, .jpg or .bmp."));
        return false;
    }
    QString why;
    const QByteArray bytes = encoded(pic_.picture(), format, why);
    if (!why.isEmpty()) {
        status_.showFailure(failure.arg(QDir::toNativeSeparators(path)), why);
        return false;
    }
    return saveBytes(bytes, path, failure);
}

bool Saver::saveMosaic(const QString& path)
{
    const QString failure = tr("Could not save the mosaic to %1.");
    const QRect painted = pic_.paintedRect();
    if (painted.isEmpty()) {
        status_.showFailure(tr("There is no mosaic to save."),
                            tr("Nothing has been painted since the area was cleared."));
        return false;
    }
    const QByteArray format = qtFormatFor(path);
    if (format.isEmpty()) {
        status_.showFailure(
            failure.arg(QDir::toNativeSeparators(path)),
            tr("Korvix saves mosaics as PNG, PGM, JPEG or BMP: end the name in .png, .pgm, .jpg or .bmp."));
        return false;
    }
    // PNG and PGM as korvix-probe writes them, from the same code; JPEG and
    // BMP have no way to mark what is unpainted, and show it white.
    const files::LevelImage mosaic = files::mosaicOf(pic_.canvas());
    QByteArray bytes;
    if (format == "png" || format == "pgm") {
        bytes = asBytes(format == "png" ? files::encodePng(mosaic) : files::encodePgm(mosaic));
    } else {
        QImage image(mosaic.width, mosaic.height, QImage::Format_Grayscale8);
        for (int y = 0; y < mosaic.height; ++y) {
            uchar* line = image.scanLine(y);
            for (int x = 0; x < mosaic.width; ++x) {
                const std::uint8_t level = mosaic.levels[std::size_t(y) * std::size_t(mosaic.width) + std::size_t(x)];
                line[x] = level == files::LevelImage::unpainted ? 255 : static_cast<uchar>(greyOfLevel(level));
            }
        }
        QString why;
        bytes = encoded(image, format, why);
        if (!why.isEmpty()) {
            status_.showFailure(failure.arg(QDir::toNativeSeparators(path)), why);
            return false;
        }
    }
    if (!saveBytes(bytes, path, failure)) return false;
    emit mosaicSaved();
    return true;
}

bool Saver::saveRecording(const QString& path)
{
    if (session_.recording().empty()) {
        status_.showFailure(tr("There is no recording to save."), tr("No frame has been read since Go was pressed."));
        return false;
    }
    const std::string text = files::recordingText(header_(), session_.recording().frames());
    return saveBytes(QByteArray(text.data(), qsizetype(text.size())), path, tr("Could not save the recording to %1."));
}

std::optional<stitching::RestitchOutput> Saver::restitchedOutput(const QString& path)
{
    const QByteArray format = qtFormatFor(path);
    if (format != "png" && format != "pgm") {
        status_.showFailure(tr("Could not save the re-stitched mosaic to %1.").arg(QDir::toNativeSeparators(path)),
                            tr("Korvix saves re-stitched mosaics as PNG or PGM, which mark what is unpainted: end "
                               "the name in .png or .pgm."));
        return std::nullopt;
    }
    return format == "png" ? stitching::RestitchOutput::Png : stitching::RestitchOutput::Pgm;
}

QString Saver::recordingFilters()
{
    return tr(recordingFilterText);
}

bool Saver::saveBytes(const QByteArray& bytes, const QString& path, const QString& failure)
{
    try {
        files::writeFileSafely(localPath(path),
                               {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())});
        return true;
    } catch (const files::FileError& e) {
        status_.showFailure(failure.arg(QDir::toNativeSeparators(path)), QString::fromStdString(e.reason()));
        return false;
    }
}

}  // namespace korvix::ui
