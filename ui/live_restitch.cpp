// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/live_restitch.h"

#include "model/frame_geometry.h"
#include "ui/mosaic_view.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>

namespace korvix::ui {

// Carries scan-mode frames from the window's thread to a stitcher on a second thread, and brings
// the changed parts of its mosaic back as images. frameDone() copies a frame into a ring,
// publishes it by advancing a counter and wakes the worker if it sleeps; drain() takes all that
// waits, joins the changes into one rectangle and emits it as a patch. One thread writes the ring
// and one reads it, so two counters do in place of a lock. Run numbers travel with frames and
// patches, so each side can tell what belongs to an earlier scan.
LiveRestitchWorker::LiveRestitchWorker(LiveQueue& queue) : queue_(queue) {}

void LiveRestitchWorker::wake()
{
    // Made on first use, so that it is created on the worker's thread, which has to start and stop
    // it.
    if (poll_ == nullptr) {
        poll_ = new QTimer(this);
        poll_->setInterval(20);
        connect(poll_, &QTimer::timeout, this, &LiveRestitchWorker::drain);
    }
    idle_ = 0;
    if (!poll_->isActive()) poll_->start();
    drain();
}

void LiveRestitchWorker::tellAll()
{
    // Makes drain() go on to emit the whole mosaic even when no frame is waiting.
    whole_ = true;
    drain();
}

void LiveRestitchWorker::drain()
{
    // The acquire pairs with the release in frameDone(), so the slots below this count are
    // completely written. Only this thread stores read, so a relaxed load of it is enough.
    const std::size_t written = queue_.written.load(std::memory_order_acquire);
    std::size_t read = queue_.read.load(std::memory_order_relaxed);
    if (read == written && !whole_) {
        // A second with nothing: asleep until the next frame wakes it, unless
        // one came as it fell asleep.
        if (++idle_ >= 50) {
            // Fifty empty polls 20 ms apart make the second. A frame published while awake was
            // still true sent no wake-up, hence the second look at written after clearing it; the
            // exchange lets only one side do the waking.
            poll_->stop();
            queue_.awake.store(false);
            if (queue_.written.load(std::memory_order_acquire) != read && !queue_.awake.exchange(true)) wake();
        }
        return;
    }
    idle_ = 0;
    bool whole = std::exchange(whole_, false), fresh = false;
    if (queue_.lost.exchange(false)) {
        // Frames were lost: what the counts said then is gone.
        live_.clear();
        taken_ = 0;
        whole = fresh = true;
    }
    long left = 0, top = 0, right = 0, bottom = 0;
    for (; read != written; ++read) {
        // The counters run on and only the index wraps: with room for 400, frame 805 lies in slot
        // 5.
        const LiveQueue::Slot& slot = queue_.ring[read % LiveQueue::room];
        // run_ starts at 0 and the first run is numbered 1, so the first frame of all also takes
        // this branch.
        if (slot.run != run_) {
            live_.clear();
            run_ = slot.run, taken_ = 0;
            whole = fresh = true, left = top = right = bottom = 0;
        }
        const stitching::LiveChange change = live_.append(slot.frame);
        ++taken_;
        // Scan mode entered again: begun afresh, what was shown goes.
        if (change.cleared) whole = fresh = true, left = top = right = bottom = 0;
        if (change.empty()) continue;
        // An empty rectangle means nothing is gathered yet. After that the union is kept: columns
        // 10 to 46 joined with 20 to 56 give 10 to 56.
        if (right <= left) {
            left = change.left, top = change.top, right = change.right, bottom = change.bottom;
        } else {
            left = std::min(left, change.left), top = std::min(top, change.top);
            right = std::max(right, change.right), bottom = std::max(bottom, change.bottom);
        }
    }
    // Stored only after the loop, as the slots are used by reference: once read moves on,
    // frameDone() may overwrite them.
    queue_.read.store(read, std::memory_order_release);
    const stitching::MosaicBounds painted = live_.painted();
    const QRect all(int(painted.left), int(painted.top), painted.width, painted.height);
    if (whole) left = painted.left, top = painted.top, right = painted.left + painted.width, bottom = painted.top + painted.height;
    if (right <= left) {
        // With nothing painted there is no patch, but a fresh start must still be told so that the
        // old picture goes.
        if (fresh) emit changed(run_, QRect(), QImage(), QRect(), true);
        emit took(run_, taken_);
        return;
    }
    const files::LevelImage levels = live_.mosaic(left, top, int(right - left), int(bottom - top));
    QImage patch(levels.width, levels.height, QImage::Format_ARGB32);
    for (int y = 0; y < levels.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(patch.scanLine(y));
        for (int x = 0; x < levels.width; ++x) {
            const std::uint8_t level = levels.levels[std::size_t(y) * std::size_t(levels.width) + std::size_t(x)];
            const int grey = greyOfLevel(level);
            line[x] = level == files::LevelImage::unpainted ? qRgba(0, 0, 0, 0) : qRgb(grey, grey, grey);
        }
    }
    emit changed(run_, QRect(int(left), int(top), levels.width, levels.height), patch, all, fresh);
    emit took(run_, taken_);
}

LiveRestitch::LiveRestitch(QObject* parent)
    : QObject(parent), queue_(std::make_unique<LiveQueue>()), worker_(new LiveRestitchWorker(*queue_))
{
    worker_->moveToThread(&thread_);
    // The worker has no parent, as moveToThread() requires, so its deletion is tied to the
    // thread's end.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    // Queued to this thread; a run given up tells nothing more.
    connect(worker_, &LiveRestitchWorker::changed, this,
            [this](quint64 run, const QRect& area, const QImage& patch, const QRect& painted, bool afresh) {
                // Signals already queued when a new run begins arrive with the old number and are
                // dropped here.
                if (run == run_) emit changed(area, patch, painted, afresh);
            });
    connect(worker_, &LiveRestitchWorker::took, this, [this](quint64 run, qsizetype frames) {
        if (run == run_) emit stitched(frames);
    });
    thread_.setObjectName(QStringLiteral("live stitcher"));
    thread_.start();
}

LiveRestitch::~LiveRestitch()
{
    // The worker uses queue_, so its thread must have ended before the members are destroyed.
    thread_.quit();
    thread_.wait();
}

void LiveRestitch::frameDone(const SessionFrame& frame)
{
    if (frame.news.recordingBegan) running_ = false;
    // A run begins with its first frame in scan mode.
    if (!running_) {
        // Looked at only while waiting for a run to begin; after that frames are queued, scanning
        // or not, until the next recording.
        if (!frame.recorded.scanning) return;
        running_ = true;
        ++run_;
    }
    const std::size_t written = queue_->written.load(std::memory_order_relaxed);
    if (written - queue_->read.load(std::memory_order_acquire) == LiveQueue::room) {
        queue_->lost.store(true);
        return;
    }
    LiveQueue::Slot& slot = queue_->ring[written % LiveQueue::room];
    slot.frame = frame.recorded;
    slot.run = run_;
    queue_->written.store(written + 1, std::memory_order_release);
    // Asleep (no frame for a second): woken, once a run.
    if (!queue_->awake.exchange(true)) QMetaObject::invokeMethod(worker_, &LiveRestitchWorker::wake, Qt::QueuedConnection);
}

void LiveRestitch::showIn(MosaicView* view)
{
    connect(this, &LiveRestitch::changed, view, &MosaicView::liveChanged);
    if (!running_) return;
    // The view is connected and told of the run before the worker is asked for the whole mosaic,
    // so it is ready for the answer.
    view->liveBegan();
    QMetaObject::invokeMethod(worker_, &LiveRestitchWorker::tellAll, Qt::QueuedConnection);
}

}  // namespace korvix::ui
