// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/scan_guard.h"

#include "acquisition/acquisition_session.h"
#include "ui/message_boxes.h"
#include "ui/picture_box.h"
#include "ui/saver.h"

#include <QCheckBox>

namespace korvix::ui {

// The unsaved mark is set by changes to the canvas and cleared when the saver reports a saved
// mosaic. Saving only a picture or a recording leaves it set.
ScanGuard::ScanGuard(QWidget& window, const PictureBox& pic, const AcquisitionSession& session, Saver& saver)
    : window_(window), session_(session), saver_(saver)
{
    connect(&pic, &PictureBox::canvasChanged, this, [this, &pic] {
        // A clear shows as a change too; only what scan mode paints is a scan.
        if (!pic.paintedRect().isEmpty() && session_.scanning()) scanUnsaved_ = true;
    });
    connect(&saver, &Saver::mosaicSaved, this, &ScanGuard::forget);
}

bool ScanGuard::allowsClosing(std::function<void()> close)
{
    // Discarding doesn't clear the unsaved mark, so without `closing_` a second close request,
    // made by `close` itself, would ask the same question again.
    if (closing_ || !scanUnsaved_) return true;
    unlessScanLost(tr("quitting"), [this, close = std::move(close)] {
        closing_ = true;
        close();
    });
    return false;
}

// `then` may run before this returns, later when the box is answered, or not at all. Callers must
// therefore give it copies of what it needs, not references to their locals.
void ScanGuard::unlessScanLost(const QString& before, std::function<void()> then)
{
    if (!scanUnsaved_) {
        then();
        return;
    }
    auto* box = plainBox(QMessageBox::Question, QStringLiteral("Korvix"),
                         tr("The scan has not been saved. Save it before %1?").arg(before),
                         QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, &window_);
    box->setObjectName(QStringLiteral("discardQuestion"));
    setPlainInformativeText(*box, tr("Otherwise the mosaic is lost."));
    box->setDefaultButton(QMessageBox::Save);
    // The recording is offered only when it has frames; otherwise the box has no check box, which
    // the handler below allows for.
    if (!session_.recording().empty()) {
        const auto frames = session_.recording().frames().size();
        auto* recording = new QCheckBox(frames == 1 ? tr("Save the recording of its frame too")
                                                    : tr("Save the recording of its %1 frames too").arg(frames));
        recording->setObjectName(QStringLiteral("saveRecordingToo"));
        box->setCheckBox(recording);
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() doesn't wait, so the answer arrives here. The box deletes itself only after this
    // signal, so its buttons can still be read.
    connect(box, &QMessageBox::finished, this, [this, box, then = std::move(then)](int) {
        const QMessageBox::StandardButton answer = box->standardButton(box->clickedButton());
        const bool withRecording = box->checkBox() != nullptr && box->checkBox()->isChecked();
        if (answer == QMessageBox::Save) {
            // A cancelled or failed save stops here and the scan stays unsaved. A successful one
            // has already cleared the mark through mosaicSaved().
            if (!saver_.choose(Saver::Kind::Mosaic)) return;
            if (withRecording && !saver_.choose(Saver::Kind::Recording)) {
                // The mosaic was saved, its frames were not: the scan is
                // still unsaved, and asked about again.
                scanUnsaved_ = true;
                return;
            }
        } else if (answer != QMessageBox::Discard) {
            // Cancel, or closing the box, drops `then` and changes nothing.
            return;
        }
        then();
    });
    box->open();
}

}  // namespace korvix::ui
