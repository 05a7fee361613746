// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/frame_sink.h"
#include "model/recorded_frame.h"
#include "stitching/live_stitcher.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QThread>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class QTimer;

namespace korvix::ui {

class MosaicView;

// The frames on their way from the session to the live stitcher: room set
// aside for them once, written by the window's thread, read by the
// worker's, neither waiting for the other.
struct LiveQueue {
    // Twenty seconds of frames: the worker takes each in about a
    // millisecond, so it is never this far behind unless the machine stalls
    // (then it begins afresh from the frames after).
    static constexpr std::size_t room = 400;
    struct Slot {
        RecordedFrame frame;
        std::uint64_t run = 0;  // frames of a new run begin the stitcher afresh
    };
    std::array<Slot, room> ring;
    std::atomic<std::size_t> written{0}, read{0};
    std::atomic<bool> lost{false};   // a frame found no room
    std::atomic<bool> awake{false};  // the worker is looking at it
};

// The live stitcher's worker, on a thread of its own: it takes the frames
// waiting, all at once, and tells what they changed.
class LiveRestitchWorker : public QObject {
    Q_OBJECT

public:
    explicit LiveRestitchWorker(LiveQueue& queue);
    // On the worker's thread: looks at the queue every 20 ms until it has
    // stayed empty for a second.
    void wake();
    // On the worker's thread: tells all the mosaic covers, next.
    void tellAll();

signals:
    // The part of the mosaic that changed (`area`, in the stitcher's cell
    // pixels), as it now is (unpainted transparent), and all it covers;
    // `afresh` when all shown before goes first.
    void changed(quint64 run, const QRect& area, const QImage& patch, const QRect& painted, bool afresh);
    // How many of the run's frames it has taken so far, after each change.
    void took(quint64 run, qsizetype frames);

private:
    void drain();

    LiveQueue& queue_;
    QTimer* poll_ = nullptr;
    int idle_ = 0;
    stitching::LiveStitcher live_;
    std::uint64_t run_ = 0;
    qsizetype taken_ = 0;
    bool whole_ = false;
};

// In scan mode every frame the session reads also goes to a live stitcher,
// off the window's thread; the Whole Mosaic window shows its mosaic. As the
// session's sink it copies each frame into room set aside and goes on; a
// new recording (a new scan, the area cleared) begins it afresh.
class LiveRestitch : public QObject, public FrameSink {
    Q_OBJECT

public:
    explicit LiveRestitch(QObject* parent = nullptr);
    ~LiveRestitch() override;

    void frameDone(const SessionFrame& frame) override;
    // The Whole Mosaic window, once opened: told every change from now on,
    // and all of the run under way.
    void showIn(MosaicView* view);

signals:
    void changed(const QRect& area, const QImage& patch, const QRect& painted, bool afresh);
    // The frames of the run stitched so far (from its first in scan mode),
    // as the stitcher catches up.
    void stitched(qsizetype frames);

private:
    std::unique_ptr<LiveQueue> queue_;
    QThread thread_;
    LiveRestitchWorker* worker_;
    std::uint64_t run_ = 0;
    bool running_ = false;
};

}  // namespace korvix::ui
