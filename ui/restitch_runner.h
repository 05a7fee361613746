// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/restitch_job.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>

class QProgressBar;
class QProgressDialog;
class QWidget;

namespace korvix {
class AcquisitionSession;
}

namespace korvix::ui {

class MosaicView;
class RestitchWorker;
class Saver;
class StatusText;
struct RestitchOutcome;

// The window's re-stitches: the recording re-stitched off the window's
// thread by one long-lived worker, with progress that can be cancelled, for
// the Whole Mosaic window or for a file. One at a time; what it found is
// said in the status bar.
class RestitchRunner : public QObject {
    Q_OBJECT

public:
    RestitchRunner(QWidget& window, const AcquisitionSession& session, StatusText& status, Saver& saver);
    // A re-stitch under way stops at its next look at the flag; the worker
    // goes with its thread.
    ~RestitchRunner() override;

    // For the Whole Mosaic window, once it is open.
    void setMosaicView(MosaicView* view) { mosaicView_ = view; }
    // The view asks for the re-stitched mosaic; told it is not had when one
    // runs already.
    void showInView();
    // Re-stitches, then saves the mosaic to `path` as `output` gives it.
    // True when the re-stitch began; false when one runs already.
    bool save(const QString& path, RestitchOutput output);
    // Gives up the re-stitch under way, if any: nothing of it is shown or saved.
    void cancel();
    [[nodiscard]] bool running() const { return job_ != 0; }
    // Told on the re-stitcher's thread as each stage of a re-stitch begins.
    void watchStages(std::function<void(RestitchStage)> watcher) { watcher_ = std::move(watcher); }

signals:
    // A re-stitch is over: `done` when its mosaic was saved or shown.
    void ended(bool done);

private:
    enum class For { View, Save };
    // Starts a re-stitch on the worker's thread, with a progress dialog that
    // can cancel it (then nothing); false when one runs already.
    bool start(For what, RestitchOutput output);
    void progressed(quint64 job, int percent);
    void done(quint64 job, const RestitchOutcome& outcome);
    void end(bool done);

    QWidget& window_;
    const AcquisitionSession& session_;
    StatusText& status_;
    Saver& saver_;
    MosaicView* mosaicView_ = nullptr;
    // One worker on a thread of its own, for the window's life.
    QThread thread_;
    RestitchWorker* worker_ = nullptr;
    quint64 job_ = 0;   // the one under way, 0 for none
    quint64 jobs_ = 0;  // how many were begun
    For for_ = For::View;
    QString path_;  // where a save's mosaic goes
    QProgressDialog* progress_ = nullptr;
    QProgressBar* bar_ = nullptr;
    std::function<void(RestitchStage)> watcher_;
};

}  // namespace korvix::ui
