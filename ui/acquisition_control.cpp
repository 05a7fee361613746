// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/acquisition_control.h"

#include "acquisition/acquisition_session.h"
#include "app/wiring_words.h"
#include "portio/port_error.h"
#include "ui/message_boxes.h"
#include "ui/picture_box.h"
#include "ui/scan_guard.h"
#include "ui/sensor_picker.h"
#include "ui/status_text.h"
#include "ui/window_remedies.h"

#include <QDateTime>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <exception>

namespace korvix::ui {

// Drives a sensor session from a button and a timer, and words its state in the status bar. A
// click wakes the session and starts the timer, each tick asks the session for one frame, and
// stopping halts the timer before the session. During a frame the session calls back through the
// sinks added here, whose order puts the scan-mode news ahead of the picture and the rate after
// it. No separate running flag is kept: the timer's active state is the one that the click, the
// wiring check and the end of a replay all consult.
AcquisitionControl::AcquisitionControl(QPushButton& gobutton, QTimer& timer1, PictureBox& pic,
                                       AcquisitionSession& session, SensorPicker& sensors, ScanGuard& guard,
                                       StatusText& status)
    : gobutton_(gobutton),
      timer1_(timer1),
      pic_(pic),
      session_(session),
      sensors_(sensors),
      guard_(guard),
      status_(status)
{
    clock_.start();
    session_.addSink(before_);
    session_.addSink(pic_);
    session_.addSink(after_);
}

AcquisitionControl::~AcquisitionControl()
{
    // before_ and after_ are members of this object, so the session has to let go of them before
    // they are destroyed.
    session_.removeSink(after_);
    session_.removeSink(pic_);
    session_.removeSink(before_);
}

bool AcquisitionControl::running() const
{
    return timer1_.isActive();
}

void AcquisitionControl::goClicked()
{
    if (timer1_.isActive()) {
        stop();
        return;
    }
    // Asking replaying() first is what allows recording() to be dereferenced. The nested
    // goClicked() call reaches the ordinary start below only if replayAgain() leaves a chip that
    // has not ended; otherwise it would ask the guard again.
    if (sensors_.replaying() && sensors_.recording()->chip().ended()) {
        // Go at a recording's end plays it again, from a clear area.
        guard_.unlessScanLost(tr("replaying the recording again"), [this] {
            sensors_.replayAgain();
            goClicked();
        });
        return;
    }
    if (!sensors_.boardReady()) return;
    gobutton_.setText(QStringLiteral("Stop"));
    try {
        // Only noted here: beforeShown() copies it to startedAt_ once a recording really begins,
        // so a wake that fails leaves startedAt_ as it was.
        goAt_ = QDateTime::currentSecsSinceEpoch();
        session_.wake(clock_.elapsed());
    } catch (const std::exception& e) {
        // The label was changed before the wake was tried, and the timer never started, so the
        // button has to offer Go again.
        gobutton_.setText(QStringLiteral("Go"));
        status_.showFailure(tr("Could not start the sensor."), QString::fromStdString(explain(e, windowRemedies())));
        return;
    }
    // Started only after wake() has returned, so no tick asks an unwoken session for a frame. From
    // here running() is true, which listeners to recordingChanged() can rely on.
    timer1_.start();
    emit recordingChanged();
    status_.showStarting();
}

void AcquisitionControl::stop()
{
    // The timer goes first, so running() is already false when recordingChanged() is emitted
    // below.
    timer1_.stop();
    session_.stop();
    gobutton_.setText(QStringLiteral("Go"));
    status_.showStopped();
    sensors_.showInUse();
    emit recordingChanged();
}

void AcquisitionControl::timerTick()
{
    try {
        session_.frame(clock_.elapsed());
    } catch (const std::exception& e) {
        // The frame is left unfinished; what it painted stays.
        pic_.showPainted();
        stop();
        // A board that failed is closed: Go opens it afresh.
        if (session_.onBoard()) sensors_.boardFailed(e);
        // Told last, because stop() above puts its own stopped message in the status bar.
        status_.showFailure(tr("Acquisition stopped."), QString::fromStdString(explain(e, windowRemedies())));
        return;
    }
    // Stopping releases the port: after the frame, not from within it.
    if (sensors_.replaying()) {
        // A replay's position moves with each frame, so it is shown at each tick; for a live
        // sensor afterShown() refreshes the rate only when the status changed.
        showRate();
        replayEnded();
    }
}

void AcquisitionControl::beforeShown(const SessionFrame& frame)
{
    // A Go that carries on an existing recording leaves the start alone: with Go pressed at 1000
    // and again at 1060, startedAt_ stays 1000 unless the second one begins a new recording.
    if (frame.news.recordingBegan) startedAt_ = goAt_;
    if (frame.news.scanModeChanged) emit scanModeFollowed();
}

void AcquisitionControl::afterShown(const SessionFrame& frame)
{
    emit recordingChanged();
    if (frame.news.statusChanged()) showRate();
}

void AcquisitionControl::showRate()
{
    // A replay's rate is the timer's and its invalid reads are the replay's
    // own: where it is in the recording says more.
    if (const replay::ReplayedSensor* replay = sensors_.recording()) {
        status_.showRate(tr("%1, frame %2 of %3")
                             .arg(QString::fromStdString(replay->name()))
                             .arg(replay->chip().framesBegun())
                             .arg(replay->chip().frameCount()));
        return;
    }
    // Silence is asked about before the rate, so a sensor that does not answer gets its warning
    // rather than a figure or the starting text.
    if (session_.silent()) {
        status_.showRate(QString::fromStdString(session_.silenceWarning()));
        return;
    }
    if (!session_.stats().hasRate()) {
        status_.showRate(tr("Starting…"));
        return;
    }
    status_.showRate(QString::fromStdString(session_.rateAndFigures(" · ")));
}

bool AcquisitionControl::replayEnded()
{
    const replay::ReplayedSensor* replay = sensors_.recording();
    // The timer check keeps a replay that was already stopped from being stopped and announced a
    // second time.
    if (replay == nullptr || !replay->chip().ended() || !timer1_.isActive()) return false;
    stop();
    // Written after stop(), whose stopped message would otherwise be the last one shown.
    status_.showRate(tr("%1 has ended: all %2 frames replayed; Go plays it again")
                         .arg(QString::fromStdString(replay->name()))
                         .arg(replay->chip().frameCount()));
    return true;
}

void AcquisitionControl::checkWiring()
{
    if (!serialDeviceOfChoice(sensors_.chosen().toStdString()).empty() && !sensors_.replaying()) {
        // The check drives a parallel port's lines one by one; a board drives them itself.
        status_.showFailure(tr("Check Wiring is for a sensor on a parallel port."),
                            tr("A sensor board's sensor is checked by reading frames: press Go, and the status bar "
                               "says whether a sensor answers."));
        return;
    }
    // The check drives the lines itself: no frame may run between its steps.
    if (timer1_.isActive()) stop();
    WiringReport report;
    try {
        report = session_.checkWiring();
        session_.stop();
    } catch (const std::exception& e) {
        // The session is stopped on this path as on the successful one, so a check that throws
        // does not leave it going.
        session_.stop();
        status_.showFailure(tr("Could not check the wiring."), QString::fromStdString(explain(e, windowRemedies())));
        return;
    }
    QStringList said;
    for (const std::string& sentence : wiringSentences(report)) said << QString::fromStdString(sentence);
    const QString port = sensors_.chosen();
    QWidget* window = gobutton_.window();
    auto* box = plainBox(report.passed() ? QMessageBox::Information : QMessageBox::Warning, tr("Check Wiring"),
                         report.passed() ? tr("The sensor on %1 is wired right.").arg(port)
                                         : tr("The wiring on %1 has a fault.").arg(port),
                         QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("wiringReport"));
    setPlainInformativeText(*box, said.join(QStringLiteral("\n\n")));
    widenInformativeText(*box);
    // open() returns at once, so the box outlives this function and has to delete itself when it
    // is closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace korvix::ui
