// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/frame_sink.h"

#include <QElapsedTimer>
#include <QObject>

#include <cstdint>

class QPushButton;
class QTimer;

namespace korvix {
class AcquisitionSession;
}

namespace korvix::ui {

class PictureBox;
class ScanGuard;
class SensorPicker;
class StatusText;

// Acquisition: "Go" and "Stop" on `gobutton`, a frame at each of Timer1's
// ticks, a replay's end, and the rate in the status bar. Running is exactly
// Timer1 running. Each frame's news comes from the session as its sinks,
// in order: what a recording's scan mode did, then the picture shown, then
// what may be saved and the rate.
class AcquisitionControl : public QObject {
    Q_OBJECT

public:
    AcquisitionControl(QPushButton& gobutton, QTimer& timer1, PictureBox& pic, AcquisitionSession& session,
                       SensorPicker& sensors, ScanGuard& guard, StatusText& status);
    ~AcquisitionControl() override;
    AcquisitionControl(const AcquisitionControl&) = delete;
    AcquisitionControl& operator=(const AcquisitionControl&) = delete;

    // The Click of gobutton: starts acquisition, or stops it.
    void goClicked();
    // The Timer of Timer1: one frame.
    void timerTick();
    void stop();
    [[nodiscard]] bool running() const;
    // Help > Check Wiring: the lines of the sensor on the chosen port, one by one.
    void checkWiring();
    void showRate();
    // When the "Go" the recording began in was pressed, in seconds since 1970.
    [[nodiscard]] std::int64_t startedAt() const { return startedAt_; }

signals:
    // The recording grew, began or acquisition stopped: what may be saved
    // changes.
    void recordingChanged();
    // A recording's scan mode changed: the area was cleared, as its own scan
    // did.
    void scanModeFollowed();

private:
    // One of this part's places among the session's sinks.
    class Heard : public FrameSink {
    public:
        using Handler = void (AcquisitionControl::*)(const SessionFrame&);
        Heard(AcquisitionControl& control, Handler handler) : control_(control), handler_(handler) {}
        void frameDone(const SessionFrame& frame) override { (control_.*handler_)(frame); }

    private:
        AcquisitionControl& control_;
        Handler handler_;
    };
    // Before the picture shows the frame: a recording that entered or left
    // scan mode cleared the area, so what the frame paints starts a new scan.
    void beforeShown(const SessionFrame& frame);
    void afterShown(const SessionFrame& frame);
    // The replay has given its last frame: acquisition stops, saying so.
    bool replayEnded();

    QPushButton& gobutton_;
    QTimer& timer1_;
    PictureBox& pic_;
    AcquisitionSession& session_;
    SensorPicker& sensors_;
    ScanGuard& guard_;
    StatusText& status_;
    QElapsedTimer clock_;         // the session's times: it runs on between a stop and the next "Go"
    std::int64_t goAt_ = 0;       // when "Go" was last pressed, in seconds since 1970
    std::int64_t startedAt_ = 0;  // the same for the "Go" the recording began in
    Heard before_{*this, &AcquisitionControl::beforeShown};
    Heard after_{*this, &AcquisitionControl::afterShown};
};

}  // namespace korvix::ui
