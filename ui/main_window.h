// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/acquisition_session.h"
#include "portio/port_io.h"
#include "portio/port_switch.h"
#include "replay/replayed_sensor.h"
#include "app/restitch_job.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace korvix::sim {
class SimulatedSensor;
}

namespace korvix::ui {

class AcquisitionControl;
class LiveRestitch;
class MosaicView;
class PageWindow;
class PictureBox;
class RestitchRunner;
class Saver;
class ScanGuard;
class SensorPicker;
class StatusText;

// The window `main`: the port list, "Go"/"Stop", the scan mode box and the
// drawing area, at the places the layout gives them in its client area. A
// menu bar above and a status bar below stay outside that area. The work is
// its parts': what the session reads from (SensorPicker), acquisition
// (AcquisitionControl), the question before a scan is lost (ScanGuard),
// saving (Saver), re-stitching (RestitchRunner) and the status bar
// (StatusText); the window lays them out and wires them together.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // `startPort`, the port list's text of a base (as --port gives it),
    // is chosen at start instead of the list's first entry; the list gains
    // it if it lacks it.
    explicit MainWindow(PortIo& port, const QString& startPort = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // --sensor=board and --port=DEVICE: a sensor board on `device`, or on
    // the first USB serial device that greets when `device` is empty.
    // Chosen in the port list; a failure is shown as a choice's would be.
    void useBoardAtStart(const std::string& device);

    [[nodiscard]] const ScanTracking& tracking() const { return session_.tracking(); }
    [[nodiscard]] PictureBox& pic() const { return *pic_; }
    // The last failure shown to the user, empty if none.
    [[nodiscard]] const QString& lastFailure() const;
    // What the last re-stitch found, as the status bar said it.
    [[nodiscard]] const QString& lastRestitch() const;

    // Saves the picture, what the visible area shows, in the format its
    // name's suffix asks for (PNG, JPEG, BMP or PGM); on failure says why and
    // returns false. Every save goes through the one safe writer.
    bool savePicture(const QString& path);
    // Saves the painted part of the whole canvas, cropped to it, at 1:1:
    // PNG or PGM with what is unpainted marked apart (transparent; 64), or
    // JPEG or BMP with it white.
    bool saveMosaic(const QString& path);
    // Saves every frame read since "Go", as korvix-probe --record writes them.
    bool saveRecording(const QString& path);
    // Re-stitches the recording off the window's thread, showing progress
    // that can be cancelled, and saves the mosaic (PNG or PGM, unpainted
    // marked apart). Returns at once: true when the re-stitch began (not
    // when a name has the wrong suffix, or another re-stitch runs);
    // restitchEnded() tells when it is over.
    bool saveRestitchedMosaic(const QString& path);
    // A re-stitch is under way.
    [[nodiscard]] bool restitching() const;
    // Told on the re-stitcher's thread as each stage of a re-stitch begins
    // (tests watch where the work is done).
    void watchRestitchStages(std::function<void(RestitchStage)> watcher);
    // A scan painted since it was last saved, which leaving scan mode or
    // closing the window would throw away.
    [[nodiscard]] bool scanUnsaved() const;

    // Where File > Save asks for a file name, offering `filters` ("Recordings
    // (*.csv)"); tests answer in its place.
    using SavePathQuestion =
        std::function<QString(const QString& title, const QString& suggested, const QString& filters)>;
    void setSavePathQuestion(SavePathQuestion ask);
    // View > Whole Mosaic, once opened; null before.
    [[nodiscard]] MosaicView* mosaicView() const { return mosaicView_; }
    void showMosaicView();

    // The simulated sensor behind the port, if that is what is in use: it
    // makes Sensor > Simulated Page... available.
    void setSimulatedSensor(sim::SimulatedSensor* sensor);
    // A recording replayed as the sensor, on &h378, entering and leaving
    // scan mode as it was recorded; "Go" plays it, and at its end acquisition
    // stops. Replaces whatever recording was in use.
    void useRecording(std::shared_ptr<replay::ReplayedSensor> recording);
    // Sensor > Live Sensor, or another port chosen in the list: the port
    // list's sensors again in place of a recording, on `port` (the list's
    // entry, or its first when empty), once no scan would be lost.
    void useLiveSensor(const QString& port = {});
    // File > Open Recording...: reads the file (a faulty one is refused,
    // saying why) and, once no scan would be lost, uses it. True when read.
    bool openRecording(const QString& path);
    [[nodiscard]] const replay::ReplayedSensor* recording() const;

    // Sensor > Simulated Page..., once opened; null before.
    [[nodiscard]] PageWindow* pageWindow() const { return pageWindow_; }
    void showPageWindow();

signals:
    // A re-stitch the window began is over: `done` when its mosaic was saved
    // or shown, false when it was refused, failed or given up.
    void restitchEnded(bool done);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void wireParts();
    // The Click of scanmode: setscanmode, once no scan would be lost.
    void scanmodeChanged(bool on);
    void showScanMode();
    // What may be saved or re-stitched, as the recording now is.
    void showRecordingSaveable();
    // The area cleared and scan mode as the recording's first frame had it.
    void startRecordingAfresh();
    // The port list's sensors in use again, in the scan mode the replay left.
    void showLiveSensor();
    void chooseRecordingFile();
    void copyPicture();
    void about();

    QWidget* client_;
    QLabel* label1_;
    QComboBox* portsel_;
    QPushButton* gobutton_;
    QLabel* dxdy_;
    QCheckBox* scanmode_;
    PictureBox* pic_;
    QTimer* timer1_;
    QAction* liveSensor_ = nullptr;
    QAction* saveMosaic_ = nullptr;
    QAction* saveRecording_ = nullptr;
    QAction* saveRestitched_ = nullptr;
    QAction* simulatedPage_ = nullptr;
    MosaicView* mosaicView_ = nullptr;
    PageWindow* pageWindow_ = nullptr;
    sim::SimulatedSensor* simulated_ = nullptr;

    PortSwitch port_;  // the sensor's port, or a recording's
    AcquisitionSession session_;
    // The parts, each using only those made before it; they go before the
    // session and the controls they use.
    std::unique_ptr<StatusText> status_;
    std::unique_ptr<Saver> saver_;
    std::unique_ptr<ScanGuard> guard_;
    std::unique_ptr<RestitchRunner> restitcher_;
    std::unique_ptr<SensorPicker> sensors_;
    std::unique_ptr<AcquisitionControl> acquisition_;
    // Every frame also re-stitched live, off this thread, for the Whole
    // Mosaic window.
    LiveRestitch* live_;
};

}  // namespace korvix::ui
