// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files/recording_file.h"
#include "app/restitch_job.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace korvix {
class AcquisitionSession;
}

namespace korvix::ui {

class PictureBox;
class StatusText;

// File > Save: the picture, the mosaic, the recording, and the name of a
// re-stitched mosaic, each asked for, encoded by its name's suffix and
// written through the one safe writer. A failure is said in a box and
// answers false.
class Saver : public QObject {
    Q_OBJECT

public:
    Saver(QWidget& window, const PictureBox& pic, const AcquisitionSession& session, StatusText& status);

    enum class Kind { Picture, Mosaic, Recording, Restitched };
    // Asks where to save, with the suffix the kind takes added to a name
    // without one, and whether to replace a file that is there: the name,
    // or empty when not given.
    QString askPath(Kind kind);
    // Asks, then saves: true when a file was saved. Not a re-stitched
    // mosaic, which is re-stitched first (askPath, then RestitchRunner).
    bool choose(Kind kind);

    // What the visible area shows, as PNG, JPEG, BMP or PGM.
    bool savePicture(const QString& path);
    // The painted part of the whole canvas at 1:1: PNG or PGM with what is
    // unpainted marked apart, JPEG or BMP with it white.
    bool saveMosaic(const QString& path);
    // Every frame read since "Go", as korvix-probe --record writes them.
    bool saveRecording(const QString& path);
    // What a re-stitched mosaic's name asks for, PNG or PGM; none, saying
    // why, for any other.
    std::optional<RestitchOutput> restitchedOutput(const QString& path);
    bool saveBytes(const QByteArray& bytes, const QString& path, const QString& failure);

    // The header a saved recording begins with (where and when it was made).
    void setRecordingHeader(std::function<files::RecordingHeader()> header) { header_ = std::move(header); }
    using SavePathQuestion =
        std::function<QString(const QString& title, const QString& suggested, const QString& filters)>;
    void setSavePathQuestion(SavePathQuestion ask) { askSavePath_ = std::move(ask); }
    // The filter a recording's file dialog offers.
    [[nodiscard]] static QString recordingFilters();
    // Where the last file went this session, empty before.
    [[nodiscard]] const QString& folder() const { return saveFolder_; }

signals:
    // The mosaic was saved: the scan is no longer unsaved.
    void mosaicSaved();

private:
    QWidget& window_;
    const PictureBox& pic_;
    const AcquisitionSession& session_;
    StatusText& status_;
    std::function<files::RecordingHeader()> header_;
    SavePathQuestion askSavePath_;
    QString saveFolder_;  // where the last picture went, this session
};

}  // namespace korvix::ui
