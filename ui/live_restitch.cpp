// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/live_restitch.h"

#include "model/frame_geometry.h"
#include "ui/mosaic_view.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace korvix::ui {

void LiveRestitchWorker::hand(std::vector<RecordedFrame> frames, bool afresh, quint64 run, bool whole)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (afresh) waiting_.clear(), afresh_ = true;
    if (whole) whole_ = true;
    waiting_.insert(waiting_.end(), frames.begin(), frames.end());
    run_ = run;
    if (scheduled_) return;  // the drain to come takes these too
    scheduled_ = true;
    QMetaObject::invokeMethod(this, [this] { drain(); }, Qt::QueuedConnection);
}

void LiveRestitchWorker::drain()
{
    std::vector<RecordedFrame> frames;
    bool afresh = false, whole = false;
    quint64 run = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        frames.swap(waiting_);
        afresh = std::exchange(afresh_, false);
        whole = std::exchange(whole_, false) || afresh;
        run = run_;
        scheduled_ = false;
    }
    if (afresh) live_.clear(), taken_ = 0;
    taken_ += qsizetype(frames.size());
    long left = 0, top = 0, right = 0, bottom = 0;
    // Begun afresh (scan mode entered again): what was shown goes.
    bool fresh = afresh;
    for (const RecordedFrame& frame : frames) {
        const stitching::LiveChange change = live_.append(frame);
        if (change.cleared) whole = fresh = true, left = top = right = bottom = 0;
        if (change.empty()) continue;
        if (right <= left) {
            left = change.left, top = change.top, right = change.right, bottom = change.bottom;
        } else {
            left = std::min(left, change.left), top = std::min(top, change.top);
            right = std::max(right, change.right), bottom = std::max(bottom, change.bottom);
        }
    }
    const stitching::MosaicBounds painted = live_.painted();
    const QRect all(int(painted.left), int(painted.top), painted.width, painted.height);
    if (whole) left = painted.left, top = painted.top, right = painted.left + painted.width, bottom = painted.top + painted.height;
    if (right <= left) {
        if (fresh) emit changed(run, QRect(), QImage(), QRect(), true);
        emit took(run, taken_);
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
    emit changed(run, QRect(int(left), int(top), levels.width, levels.height), patch, all, fresh);
    emit took(run, taken_);
}

LiveRestitch::LiveRestitch(QObject* parent) : QObject(parent), worker_(new LiveRestitchWorker)
{
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    // Queued to this thread; a run given up tells nothing more.
    connect(worker_, &LiveRestitchWorker::changed, this,
            [this](quint64 run, const QRect& area, const QImage& patch, const QRect& painted, bool afresh) {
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
    thread_.quit();
    thread_.wait();
}

void LiveRestitch::showIn(MosaicView* view)
{
    connect(this, &LiveRestitch::began, view, &MosaicView::liveBegan);
    connect(this, &LiveRestitch::changed, view, &MosaicView::liveChanged);
    if (!running_) return;
    view->liveBegan();
    worker_->hand({}, false, run_, true);
}

void LiveRestitch::follow(const std::vector<RecordedFrame>& recording, bool newRecording)
{
    if (newRecording || recording.size() < fed_) fed_ = 0, running_ = false;
    if (fed_ == recording.size()) return;
    // A run begins with its first frame in scan mode.
    if (!running_ && std::none_of(recording.begin() + std::ptrdiff_t(fed_), recording.end(),
                                  [](const RecordedFrame& frame) { return frame.scanning; })) {
        fed_ = recording.size();
        return;
    }
    const bool afresh = !running_;
    if (afresh) {
        ++run_;
        running_ = true;
        emit began();
    }
    worker_->hand({recording.begin() + std::ptrdiff_t(fed_), recording.end()}, afresh, run_);
    fed_ = recording.size();
}

}  // namespace korvix::ui
