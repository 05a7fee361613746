// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/restitch_runner.h"

#include "acquisition/acquisition_session.h"
#include "stitching/restitcher.h"
#include "ui/mosaic_view.h"
#include "ui/restitch_worker.h"
#include "ui/saver.h"
#include "ui/status_text.h"

#include <QProgressBar>
#include <QProgressDialog>
#include <QWidget>

#include <vector>

namespace korvix::ui {

namespace {

// The re-stitcher's own words as a sentence.
QString sentence(const std::string& words)
{
    // The stop is added here, so the words must come without one: "no overlap" becomes "No
    // overlap.", and empty words would give a lone stop.
    QString text = QString::fromStdString(words);
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text + QLatin1Char('.');
}

// Why a re-stitch has no mosaic, as a sentence.
QString refusalWords(const RestitchRefusal& refusal)
{
    // A refusal for memory may carry no words, as the worker's own does when the picture can't be
    // made, so its sentence is chosen by stage instead.
    if (refusal.cause != RestitchRefusal::Cause::Memory) return sentence(refusal.words);
    return refusal.stage == RestitchStage::Placing
               ? QObject::tr("The re-stitch needs more memory than there is.")
               : QObject::tr("The re-stitched mosaic needs more memory than there is.");
}

}  // namespace

RestitchRunner::RestitchRunner(QWidget& window, const AcquisitionSession& session, StatusText& status, Saver& saver)
    : window_(window), session_(session), status_(status), saver_(saver), worker_(new RestitchWorker)
{
    // The worker is made without a parent because Qt won't move an object that has one to another
    // thread.
    worker_->moveToThread(&thread_);
    // Nothing here deletes the worker: this connection does, as its thread finishes.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    // The worker's signals cross threads, so Qt queues them and both slots run in the window's
    // event loop. One can therefore arrive after its job was cancelled, which is why each slot
    // compares job numbers.
    connect(worker_, &RestitchWorker::progressed, this, &RestitchRunner::progressed);
    connect(worker_, &RestitchWorker::finished, this, &RestitchRunner::done);
    thread_.setObjectName(QStringLiteral("restitcher"));
    thread_.start();
}

RestitchRunner::~RestitchRunner()
{
    // The order matters: quit() takes effect only once a run has returned to the thread's event
    // loop, so the run is told to stop first. The wait is needed because a QThread must not be
    // destroyed while it runs.
    worker_->abort();
    thread_.quit();
    thread_.wait();
}

bool RestitchRunner::start(For what, RestitchOutput output)
{
    if (job_ != 0) return false;  // one at a time
    // Numbers start at 1, leaving 0 for "none", and are not reused: if job 1 is cancelled and job
    // 2 begun, a late signal from job 1 matches nothing.
    job_ = ++jobs_;
    for_ = what;
    // The worker's own copy: it never touches what the window keeps.
    const std::vector<RecordedFrame>& frames = session_.recording().frames();
    // Only the view needs a picture made of the mosaic; a save uses the file's bytes.
    worker_->start(job_, {frames, output, what == For::View, watcher_});

    // The bar is the dialog's, set here as the worker's signals come: the
    // dialog's own setValue() would handle events inside itself.
    progress_ = new QProgressDialog(tr("Re-stitching %1 frames…").arg(frames.size()), tr("Cancel"), 0, 100, &window_);
    bar_ = new QProgressBar(progress_);
    bar_->setRange(0, 100);
    progress_->setBar(bar_);
    progress_->setObjectName(QStringLiteral("restitchProgress"));
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setAutoReset(false);
    progress_->setAutoClose(false);
    progress_->setMinimumDuration(200);  // a short scan is done before it would show
    progress_->setValue(0);              // starts that wait; nothing else is handled in it
    connect(progress_, &QProgressDialog::canceled, this, [this] {
        cancel();
    });
    return true;
}

void RestitchRunner::progressed(quint64 job, int percent)
{
    if (job != job_ || bar_ == nullptr) return;
    bar_->setValue(percent);
}

void RestitchRunner::cancel()
{
    if (job_ == 0) return;
    // This doesn't wait for the worker. end() clears the job number at once, so whatever the
    // worker still sends is ignored.
    worker_->abort();
    end(false);
}

void RestitchRunner::end(bool done)
{
    // Cleared before anyone is told, so running() is already false for whoever hears ended().
    job_ = 0;
    if (progress_ != nullptr) {
        progress_->disconnect(this);
        progress_->hide();
        // Out of the window's children now; deleted once back in the event
        // loop, since this may come from within its own Cancel.
        progress_->setParent(nullptr);
        progress_->deleteLater();
        progress_ = nullptr;
        bar_ = nullptr;
    }
    // A save that fails leaves the view as it is, since the view wasn't waiting for it.
    if (for_ == For::View && !done && mosaicView_ != nullptr) mosaicView_->restitchedNotHad();
    emit ended(done);
}

void RestitchRunner::done(quint64 job, const RestitchOutcome& outcome)
{
    if (job != job_) return;  // given up
    // A job given up sends nothing, so a missing result here means the re-stitch threw.
    if (!outcome.result) {
        status_.showFailure(tr("Could not re-stitch the recording."),
                            outcome.failure.isEmpty() ? tr("The re-stitch needs more memory than there is.")
                                                      : sentence(outcome.failure.toStdString()));
        end(false);
        return;
    }
    const RestitchResult& result = *outcome.result;
    // Placing can succeed and painting still be refused, so the finding is reported before the
    // refusal is looked at.
    if (result.placed) {
        const stitching::Placement& placement = result.placement;
        status_.showFinding(placement.countsOnly || placement.frames.empty()
                                ? sentence(stitching::shortfall(placement))
                                : tr("%1 frames placed by %2 matches; the counts were %3 pixels a count across, %4 "
                                     "down, the sensor turning %5° a minute.")
                                      .arg(placement.frames.size())
                                      .arg(placement.matches)
                                      .arg(placement.scaleX, 0, 'f', 3)
                                      .arg(placement.scaleY, 0, 'f', 3)
                                      .arg(placement.turnDegreesPerMinute, 0, 'f', 1));
    }
    if (result.refusal) {
        const bool placing = result.refusal->stage == RestitchStage::Placing;
        // Only a save whose frames were placed gets the second wording: the re-stitch itself went
        // through, but left nothing to write.
        status_.showFailure(placing || for_ == For::View ? tr("Could not re-stitch the recording.")
                                                         : tr("There is no re-stitched mosaic to save."),
                            refusalWords(*result.refusal));
        end(false);
        return;
    }
    if (for_ == For::View) {
        if (mosaicView_ != nullptr) mosaicView_->setRestitched(outcome.image);
        // With no view set the mosaic was shown nowhere, so the job counts as not done.
        end(mosaicView_ != nullptr);
        return;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(result.file.data()), qsizetype(result.file.size()));
    // Whether the file was saved becomes the argument of ended().
    end(saver_.saveBytes(bytes, path_, tr("Could not save the re-stitched mosaic to %1.")));
}

void RestitchRunner::showInView()
{
    // The job in the way may be a save, whose end tells the view nothing, so the view is answered
    // here at once.
    if (!start(For::View, RestitchOutput::Mosaic) && mosaicView_ != nullptr) {
        mosaicView_->restitchedNotHad();
    }
}

bool RestitchRunner::save(const QString& path, RestitchOutput output)
{
    // Checked before start() does, because a save under way still reads path_ when it finishes and
    // must not find another's path there.
    if (running()) return false;  // one at a time
    path_ = path;
    return start(For::Save, output);
}

}  // namespace korvix::ui
