// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/saver.h"

#include "acquisition/acquisition_session.h"
#include "app/output_formats.h"
#include "files/file_error.h"
#include "files/safe_writer.h"
#include "imaging/mosaic_image.h"
#include "ui/level_picture.h"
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

// The format the name's suffix asks for, among those `saved` takes.
const OutputFormat* formatOf(const QString& path, Saved saved)
{
    // Only what follows the last dot counts, so "scan.v2.png" is looked up as "png". Callers test
    // the result for null before using it.
    return outputFormatOfSuffix(QFileInfo(path).suffix().toStdString(), saved);
}

// Why a name was refused, `words` given the formats `saved` takes and their
// suffixes: "PNG or PGM", ".png or .pgm".
QString refusal(const QString& words, Saved saved)
{
    // Both texts go into one arg() call, which fills %1 and %2 in a single pass; chained calls
    // would also replace a place marker that came in with the first text.
    return words.arg(QString::fromStdString(formatNames(saved)), QString::fromStdString(suffixNames(saved)));
}

QString filtersOf(Saved saved)
{
    return QString::fromStdString(dialogFilters(saved));
}

// Encodes in memory, so an image that cannot be encoded never reaches the file. `why` is written
// only on failure and must come in empty: callers take a non-empty `why` as the failure and then
// ignore the bytes, which may be incomplete.
QByteArray encoded(const QImage& image, const OutputFormat& format, QString& why)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to tell the format from, so the writer is given it by name.
    QImageWriter writer(&buffer, QByteArray(format.toolkitName.data(), qsizetype(format.toolkitName.size())));
    // A negative quality leaves the writer at its own default.
    if (format.toolkitQuality >= 0) writer.setQuality(format.toolkitQuality);
    if (!writer.write(image)) why = writer.errorString();
    return bytes;
}

QByteArray asBytes(const std::vector<std::uint8_t>& bytes)
{
    // QByteArray copies the bytes here, so the vector may be a temporary that ends with the
    // caller's statement, as it is in saveMosaic().
    return {reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())};
}

// The switch has no default label, so a compiler that checks enum switches can point out a kind
// added later. Restitched leaves the switch for the return at the end.
Saved savedOf(Saver::Kind kind)
{
    switch (kind) {
    case Saver::Kind::Picture:
        return Saved::Picture;
    case Saver::Kind::Mosaic:
        return Saved::Mosaic;
    case Saver::Kind::Recording:
        return Saved::Recording;
    case Saver::Kind::Restitched:
        break;
    }
    return Saved::MarkedMosaic;
}

}  // namespace

// Installs the real file dialog as the path question; setSavePathQuestion() can put another in its
// place. The recording header has no such default and is set separately.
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
    // Runs until a first name has been given; after that each dialog opens in the folder last
    // chosen. Without an existing pictures folder, the home folder serves.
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
    const Saved saved = savedOf(kind);
    QString path = askSavePath_(title, QDir(saveFolder_).filePath(suggested), filtersOf(saved));
    // A cancelled dialog ends here, before the remembered folder changes.
    if (path.isEmpty()) return {};
    // "scan" gains a dot and the kind's default suffix. "scan.v2" already has a suffix, "v2", and
    // stays as it is; for a picture or mosaic, the format lookup then decides whether to accept
    // it.
    if (QFileInfo(path).suffix().isEmpty()) {
        const std::string_view suffix = defaultSuffix(saved);
        path += QLatin1Char('.') + QString::fromLatin1(suffix.data(), qsizetype(suffix.size()));
    }
    // Remembered before the replace question and before any writing, so the folder is kept even if
    // the answer is No or the save fails.
    saveFolder_ = QFileInfo(path).absolutePath();
    // Asked here, once the name is whole: "scan" may be about to replace scan.png.
    if (QFileInfo::exists(path)) {
        QMessageBox* box = plainBox(QMessageBox::Question, QStringLiteral("Korvix"),
                                    tr("%1 already exists. Replace it?").arg(QFileInfo(path).fileName()),
                                    QMessageBox::Yes | QMessageBox::No, &window_);
        // Pressing Enter at once keeps the existing file, and so does closing the box, since only
        // Yes goes on.
        box->setDefaultButton(QMessageBox::No);
        const int answer = box->exec();
        delete box;
        if (answer != QMessageBox::Yes) return {};
    }
    return path;
}

// False covers a cancelled dialog and a declined replacement, which show no failure box, as well
// as a failed save, which does.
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
    // Returned for above; listed so that the switch names each kind.
    case Kind::Restitched:
        break;
    }
    return false;
}

bool Saver::savePicture(const QString& path)
{
    const QString failure = tr("Could not save the picture to %1.");
    const OutputFormat* format = formatOf(path, Saved::Picture);
    if (format == nullptr) {
        status_.showFailure(failure.arg(QDir::toNativeSeparators(path)), refusal(tr("Korvix saves pictures as %1: end the name in %2."), Saved::Picture));
        return false;
    }
    // Empty after encoding means success.
    QString why;
    const QByteArray bytes = encoded(pic_.picture(), *format, why);
    if (!why.isEmpty()) {
        status_.showFailure(failure.arg(QDir::toNativeSeparators(path)), why);
        return false;
    }
    return saveBytes(bytes, path, failure);
}

bool Saver::saveMosaic(const QString& path)
{
    const QString failure = tr("Could not save the mosaic to %1.");
    // Checked before the format, so an empty canvas is reported as such whatever the name's
    // suffix.
    const QRect painted = pic_.paintedRect();
    if (painted.isEmpty()) {
        status_.showFailure(tr("There is no mosaic to save."),
                            tr("Nothing has been painted since the area was cleared."));
        return false;
    }
    const OutputFormat* format = formatOf(path, Saved::Mosaic);
    if (format == nullptr) {
        status_.showFailure(failure.arg(QDir::toNativeSeparators(path)), refusal(tr("Korvix saves mosaics as %1: end the name in %2."), Saved::Mosaic));
        return false;
    }
    // PNG and PGM as korvix-probe writes them, from the same code; JPEG and
    // BMP have no way to mark what is unpainted, and show it white.
    const files::LevelImage mosaic = files::mosaicOf(pic_.canvas());
    QByteArray bytes;
    // A format with its own level writer gets the mosaic's levels directly; the others go through
    // a QImage and the toolkit's encoder.
    if (format->writeLevels != nullptr) {
        bytes = asBytes(writeMosaic(*format, mosaic));
    } else {
        QString why;
        bytes = encoded(pictureOfLevels(mosaic.width, mosaic.height, mosaic.levels, Unpainted::White), *format, why);
        if (!why.isEmpty()) {
            status_.showFailure(failure.arg(QDir::toNativeSeparators(path)), why);
            return false;
        }
    }
    // The signal follows a completed write only, so a failed save leaves listeners believing the
    // mosaic is still unsaved.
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
    // header_ must have been set with setRecordingHeader() by now: calling an empty std::function
    // throws. It is called at each save, not kept from an earlier one.
    const std::string text = files::recordingText(header_(), session_.recording().frames());
    return saveBytes(QByteArray(text.data(), qsizetype(text.size())), path, tr("Could not save the recording to %1."));
}

// Writes nothing: it only turns the name's suffix into the output the re-stitch job should
// produce, so a bad name is refused before that work begins.
std::optional<RestitchOutput> Saver::restitchedOutput(const QString& path)
{
    const OutputFormat* format = formatOf(path, Saved::MarkedMosaic);
    if (format == nullptr) {
        status_.showFailure(tr("Could not save the re-stitched mosaic to %1.").arg(QDir::toNativeSeparators(path)),
                            refusal(tr("Korvix saves re-stitched mosaics as %1, which mark what is unpainted: end "
                                       "the name in %2."),
                                    Saved::MarkedMosaic));
        return std::nullopt;
    }
    return restitchOutputFor(*format);
}

QString Saver::recordingFilters()
{
    return filtersOf(Saved::Recording);
}

// The last step of the picture, mosaic and recording saves. `failure` must hold a %1 for the path.
bool Saver::saveBytes(const QByteArray& bytes, const QString& path, const QString& failure)
{
    try {
        // The writer is handed a view of the bytes, not a copy; `bytes` outlives the call.
        files::writeFileSafely(localPath(path),
                               {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())});
        return true;
    } catch (const files::FileError& e) {
        status_.showFailure(failure.arg(QDir::toNativeSeparators(path)), QString::fromStdString(e.reason()));
        return false;
    }
}

}  // namespace korvix::ui
