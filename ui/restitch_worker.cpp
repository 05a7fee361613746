// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/restitch_worker.h"

#include "ui/level_picture.h"

#include <QMetaObject>

#include <exception>
#include <new>
#include <utility>

namespace korvix::ui {

RestitchWorker::RestitchWorker(QObject* parent) : QObject(parent)
{
    // The outcome travels by queued signal, for which Qt must know how to copy the type.
    qRegisterMetaType<korvix::ui::RestitchOutcome>();
}

void RestitchWorker::start(quint64 job, RestitchRequest request)
{
    // Set on the caller's thread, ahead of the queue, so an earlier job still running sees at its
    // next look that it is no longer wanted.
    wanted_ = job;
    // Queued, so the caller returns at once and run() executes on the thread this object lives in.
    QMetaObject::invokeMethod(
        this, [this, job, request = std::move(request)] { run(job, request); }, Qt::QueuedConnection);
}

void RestitchWorker::run(quint64 job, const RestitchRequest& request)
{
    const auto givenUp = [&] { return wanted_.load() != job; };
    if (givenUp()) return;
    // Starts below zero so that 0 percent is sent too. Shares of 0.501 and 0.507 both give 50 and
    // make one signal, and a lower share makes none.
    int shown = -1;
    std::optional<RestitchStage> now;
    RestitchOutcome outcome;
    try {
        outcome.result = restitch(
            request.frames, request.output,
            [&](RestitchStage stage, double share) {
                // The stage starts out empty, so the first one is told as well.
                if (request.watcher && stage != now) request.watcher(stage);
                now = stage;
                const int percent = int(share * 100);
                if (percent > shown) {
                    shown = percent;
                    emit progressed(job, percent);
                }
            },
            givenUp);
        if (!outcome.result) return;  // given up
    } catch (const std::exception& e) {
        outcome.failure = QString::fromStdString(e.what());
    }
    if (outcome.result && request.image && !outcome.result->mosaic.empty()) {
        try {
            // As the Whole Mosaic window draws it: unpainted transparent.
            const files::LevelImage& mosaic = outcome.result->mosaic;
            outcome.image = pictureOfLevels(mosaic.width, mosaic.height, mosaic.levels, Unpainted::Transparent);
            if (outcome.image.isNull()) throw std::bad_alloc();
        } catch (const std::bad_alloc&) {
            // The mosaic is dropped but the rest of the result kept, so the placement can still be
            // reported beside the refusal.
            outcome.result->mosaic = {};
            outcome.result->refusal = RestitchRefusal{RestitchStage::Painting,
                                                                 RestitchRefusal::Cause::Memory, {}};
        }
    }
    // The job may have been given up while its picture was being made.
    if (givenUp()) return;
    emit finished(job, outcome);
}

}  // namespace korvix::ui
