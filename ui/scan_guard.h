// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace korvix {
class AcquisitionSession;
}

namespace korvix::ui {

class PictureBox;
class Saver;

// Keeps a scan from being lost unasked: what scan mode painted since it was
// last saved is unsaved, and leaving scan mode, replaying, another sensor or
// quitting asks first whether to save it (and its recording), discard it,
// or cancel.
class ScanGuard : public QObject {
    Q_OBJECT

public:
    ScanGuard(QWidget& window, const PictureBox& pic, const AcquisitionSession& session, Saver& saver);

    [[nodiscard]] bool scanUnsaved() const { return scanUnsaved_; }
    // The scan was saved, or is no longer there to lose (the area was
    // cleared): nothing to ask about.
    void forget() { scanUnsaved_ = false; }

    // Runs `then` at once when no scan would be lost; otherwise asks first
    // and runs it unless cancelled. `before` says what is about to happen:
    // "leaving scan mode".
    void unlessScanLost(const QString& before, std::function<void()> then);
    // Whether the window may close now; if not, asks, and closes it with
    // `close` once answered.
    bool allowsClosing(std::function<void()> close);

private:
    QWidget& window_;
    const AcquisitionSession& session_;
    Saver& saver_;
    bool scanUnsaved_ = false;
    bool closing_ = false;  // the question was answered: the window may close
};

}  // namespace korvix::ui
