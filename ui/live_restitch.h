// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/recorded_frame.h"
#include "stitching/live_stitcher.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QThread>

#include <cstddef>
#include <mutex>
#include <vector>

namespace korvix::ui {

// The live stitcher's worker, on a thread of its own: it takes the frames
// waiting, all at once, and tells what they changed.
class MosaicView;

class LiveRestitchWorker : public QObject {
    Q_OBJECT

public:
    // Called from the window's thread: the frames to stitch next, after
    // dropping everything when `afresh`; `whole` tells all it covers next.
    void hand(std::vector<RecordedFrame> frames, bool afresh, quint64 run, bool whole = false);

signals:
    // The part of the mosaic that changed (`area`, in the stitcher's cell
    // pixels), as it now is (unpainted transparent), and all it covers;
    // `afresh` when all shown before goes first.
    void changed(quint64 run, const QRect& area, const QImage& patch, const QRect& painted, bool afresh);
    // How many of the run's frames it has taken so far, after each change.
    void took(quint64 run, qsizetype frames);

private:
    void drain();
    qsizetype taken_ = 0;

    stitching::LiveStitcher live_;
    std::mutex mutex_;
    std::vector<RecordedFrame> waiting_;
    bool afresh_ = false, whole_ = false, scheduled_ = false;
    quint64 run_ = 0;
};

// In scan mode every frame the session records also goes to a live
// stitcher, off the window's thread; the Whole Mosaic window shows its
// mosaic. A new recording (a new scan, the area cleared) begins it afresh.
class LiveRestitch : public QObject {
    Q_OBJECT

public:
    explicit LiveRestitch(QObject* parent = nullptr);
    ~LiveRestitch() override;

    // The recording as it stands after a frame: what it gained is handed on.
    void follow(const std::vector<RecordedFrame>& recording, bool newRecording);
    // The Whole Mosaic window, once opened: told every change from now on,
    // and all of the run under way.
    void showIn(MosaicView* view);

signals:
    // A new run: what the last showed is dropped.
    void began();
    void changed(const QRect& area, const QImage& patch, const QRect& painted, bool afresh);
    // The frames of the run stitched so far (the recording's, from its
    // first in scan mode), as the stitcher catches up.
    void stitched(qsizetype frames);

private:
    QThread thread_;
    LiveRestitchWorker* worker_;
    std::size_t fed_ = 0;
    quint64 run_ = 0;
    bool running_ = false;
};

}  // namespace korvix::ui
