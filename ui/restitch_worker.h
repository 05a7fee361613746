// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/recorded_frame.h"
#include "app/restitch_job.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace korvix::ui {

// What one re-stitch is asked for: its own copy of the frames, how far to
// go, and whether to make the mosaic an image for the Whole Mosaic window.
struct RestitchRequest {
    std::vector<RecordedFrame> frames;
    RestitchOutput output = RestitchOutput::Mosaic;
    bool image = false;
    // Told each stage as it begins, on the worker's thread (tests watch it).
    std::function<void(RestitchStage)> watcher;
};

// What came of it, when it was not given up.
struct RestitchOutcome {
    std::optional<RestitchResult> result;  // none: it failed, as `failure` says
    QString failure;  // an unforeseen failure's own words
    QImage image;     // the mosaic, unpainted transparent, when asked for and had
};

// The re-stitcher's worker: one long-lived object on a thread of its own.
// start() and abort() are called from the window's thread; the job runs on
// the worker's, and its progress and outcome come back as signals, queued
// to whoever listens. A job given up tells nothing more.
class RestitchWorker : public QObject {
    Q_OBJECT

public:
    explicit RestitchWorker(QObject* parent = nullptr);

    // Runs `request` as job `job` (non-zero) once the worker is free; any
    // job before it is given up.
    void start(quint64 job, RestitchRequest request);
    // Gives up whatever job is running or waiting.
    void abort() { wanted_ = 0; }

signals:
    // The share of the job done, in percent, each time it grows.
    void progressed(quint64 job, int percent);
    void finished(quint64 job, const korvix::ui::RestitchOutcome& outcome);

private:
    void run(quint64 job, const RestitchRequest& request);

    std::atomic<quint64> wanted_{0};  // the one job that may run, 0 for none
};

}  // namespace korvix::ui
