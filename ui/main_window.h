// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/acquisition_session.h"
#include "portio/port_io.h"
#include "portio/port_switch.h"
#include "replay/replayed_sensor.h"
#include "simsensor/steady_clock.h"
#include "app/sensor_board.h"
#include "stitching/restitch_job.h"
#include "stitching/restitcher.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QImage;
class QComboBox;
class QLabel;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QTimer;

namespace korvix::sim {
class SimulatedSensor;
}

namespace korvix::ui {

class MosaicView;
class PageWindow;
class PictureBox;
class RestitchWorker;
class LiveRestitch;
struct RestitchOutcome;

// The window `main`: the port list, "Go"/"Stop", the scan mode box and the
// drawing area, at the places the layout gives them in its client area. A
// menu bar above and a status bar below stay outside that area.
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
    [[nodiscard]] const QString& lastFailure() const { return lastFailure_; }
    // What the last re-stitch found, as the status bar said it.
    [[nodiscard]] const QString& lastRestitch() const { return lastRestitch_; }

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
    [[nodiscard]] bool restitching() const { return restitchJob_ != 0; }
    // Told on the re-stitcher's thread as each stage of a re-stitch begins
    // (tests watch where the work is done).
    void watchRestitchStages(std::function<void(stitching::RestitchStage)> watcher)
    {
        restitchWatcher_ = std::move(watcher);
    }
    // A scan painted since it was last saved, which leaving scan mode or
    // closing the window would throw away.
    [[nodiscard]] bool scanUnsaved() const { return scanUnsaved_; }

    // Where File > Save asks for a file name, offering `filters` ("Recordings
    // (*.csv)"); tests answer in its place.
    using SavePathQuestion =
        std::function<QString(const QString& title, const QString& suggested, const QString& filters)>;
    void setSavePathQuestion(SavePathQuestion ask) { askSavePath_ = std::move(ask); }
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
    [[nodiscard]] const replay::ReplayedSensor* recording() const { return replay_.get(); }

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
    void load();
    void buildMenus();
    void goClicked();
    void scanmodeChanged(bool on);
    void portChosen(const QString& text);
    void timerTick();

    void stopAcquisition();
    void showFailure(const QString& what, const QString& detail);
    void showSensorInUse();
    void showRate();
    void checkWiringNow();
    enum class SaveKind { Picture, Mosaic, Recording, Restitched };
    // True when a file was saved (a re-stitched mosaic: when its re-stitch
    // began; restitchEnded() tells how it ended).
    bool chooseSaveFile(SaveKind kind);
    void showRecordingSaveable();
    void chooseRecordingFile();
    // Starts a re-stitch on the worker's thread, with a progress dialog that
    // can cancel it (then nothing); false when one runs already. Its outcome
    // comes to restitchDone(), which says what it found in the status bar.
    enum class RestitchFor { View, Save };
    bool startRestitch(RestitchFor what, stitching::RestitchOutput output);
    void restitchProgressed(quint64 job, int percent);
    void restitchDone(quint64 job, const RestitchOutcome& outcome);
    // Gives up the re-stitch under way, if any: nothing of it is shown or saved.
    void cancelRestitch();
    void endRestitch(bool done);
    void showRestitchedInView();
    // The replay has given its last frame: acquisition stops, saying so.
    bool replayEnded();
    // A recording is the sensor.
    [[nodiscard]] bool replaying() const { return replay_ != nullptr; }
    // The area cleared and scan mode as the recording's first frame had it.
    void startRecordingAfresh();
    // The port list as the live port gives it, with the start port; `chosen`
    // chosen in it, or the start port, or the first entry.
    void fillPortList(const QString& chosen);
    void showScanMode();
    bool saveBytes(const QByteArray& bytes, const QString& path, const QString& failure);
    // Runs `then` at once when no scan would be lost; otherwise asks first
    // (save it, discard it, or cancel) and runs it unless cancelled.
    void unlessScanLost(const QString& before, std::function<void()> then);
    void copyPicture();
    void about();

    QString startPort_;

    // A sensor board chosen in the port list: opened when chosen, and
    // again at Go after it failed.
    void chooseInList(const QString& text);
    bool openBoard(const std::string& device);
    void closeBoard();
    bool boardReady();
    std::unique_ptr<SensorBoard> board_;
    QString boardFault_;  // why the chosen board is not in use, for the status bar

    QWidget* client_;
    QLabel* label1_;
    QComboBox* portsel_;
    QPushButton* gobutton_;
    QLabel* dxdy_;
    QCheckBox* scanmode_;
    PictureBox* pic_;
    QTimer* timer1_;
    QAction* liveSensor_ = nullptr;
    QLabel* sensorStatus_;
    QLabel* rateStatus_;
    QAction* saveMosaic_ = nullptr;
    QAction* saveRecording_ = nullptr;
    QAction* saveRestitched_ = nullptr;
    MosaicView* mosaicView_ = nullptr;
    QAction* simulatedPage_ = nullptr;
    sim::SimulatedSensor* simulated_ = nullptr;
    PageWindow* pageWindow_ = nullptr;

    PortIo& live_;     // the port list's sensors
    PortSwitch port_;  // the sensor's port, or a recording's
    std::shared_ptr<replay::ReplayedSensor> replay_;
    sim::SteadyClock replayClock_;
    AcquisitionSession session_;
    QElapsedTimer clock_;  // the session's times: it runs on between a stop and the next "Go"
    std::int64_t goAt_ = 0;       // when "Go" was last pressed, in seconds since 1970
    std::int64_t startedAt_ = 0;  // the same for the "Go" the recording began in
    // The re-stitcher: one worker on a thread of its own, for the window's life.
    QThread restitchThread_;
    RestitchWorker* restitchWorker_ = nullptr;
    LiveRestitch* liveRestitch_ = nullptr;  // every frame also re-stitched live, off this thread
    quint64 restitchJob_ = 0;   // the one under way, 0 for none
    quint64 restitchJobs_ = 0;  // how many were begun
    RestitchFor restitchFor_ = RestitchFor::View;
    QString restitchPath_;  // where a save's mosaic goes
    QProgressDialog* restitchProgress_ = nullptr;
    QProgressBar* restitchBar_ = nullptr;
    std::function<void(stitching::RestitchStage)> restitchWatcher_;
    QString lastFailure_;
    QString lastRestitch_;
    QString saveFolder_;  // where the last picture went, this session
    bool scanUnsaved_ = false;
    bool closing_ = false;  // the question was answered: the window may close
    SavePathQuestion askSavePath_;
};

}  // namespace korvix::ui
