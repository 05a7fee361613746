#pragma once

#include "acquisition/acquisition_session.h"
#include "portio/port_io.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>

class QAction;
class QCheckBox;
class QImage;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace korvix::sim {
class SimulatedSensor;
}

namespace korvix::ui {

class MosaicView;
class PageWindow;
class PictureBox;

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

    [[nodiscard]] const ScanTracking& tracking() const { return session_.tracking(); }
    [[nodiscard]] PictureBox& pic() const { return *pic_; }
    // The last failure shown to the user, empty if none.
    [[nodiscard]] const QString& lastFailure() const { return lastFailure_; }

    // Saves the picture, what the visible area shows, as a PNG; on failure
    // says why and returns false.
    bool savePicture(const QString& path);
    // Saves the painted part of the whole canvas, cropped to it, at 1:1.
    bool saveMosaic(const QString& path);
    // View > Whole Mosaic, once opened; null before.
    [[nodiscard]] MosaicView* mosaicView() const { return mosaicView_; }
    void showMosaicView();

    // The simulated sensor behind the port, if that is what is in use: it
    // makes Sensor > Simulated Page... available.
    void setSimulatedSensor(sim::SimulatedSensor* sensor);
    // Sensor > Simulated Page..., once opened; null before.
    [[nodiscard]] PageWindow* pageWindow() const { return pageWindow_; }
    void showPageWindow();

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
    void chooseSaveFile(bool mosaic);
    bool saveImage(const QImage& image, const QString& path, const QString& failure);
    void copyPicture();
    void about();

    QString startPort_;

    QWidget* client_;
    QLabel* label1_;
    QComboBox* portsel_;
    QPushButton* gobutton_;
    QLabel* dxdy_;
    QCheckBox* scanmode_;
    PictureBox* pic_;
    QTimer* timer1_;
    QLabel* sensorStatus_;
    QLabel* rateStatus_;
    QAction* saveMosaic_ = nullptr;
    MosaicView* mosaicView_ = nullptr;
    QAction* simulatedPage_ = nullptr;
    sim::SimulatedSensor* simulated_ = nullptr;
    PageWindow* pageWindow_ = nullptr;

    AcquisitionSession session_;
    QElapsedTimer running_;
    QString lastFailure_;
    QString saveFolder_;  // where the last picture went, this session
};

}  // namespace korvix::ui
