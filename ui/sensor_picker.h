// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/sensor_board.h"
#include "portio/port_io.h"
#include "portio/port_switch.h"
#include "replay/replayed_sensor.h"
#include "simsensor/steady_clock.h"

#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <string>

class QComboBox;

namespace korvix {
class AcquisitionSession;
}

namespace korvix::ui {

class ScanGuard;
class StatusText;

// What the session reads from: the port list's entry (a port, or a sensor
// board on a serial device, opened when chosen) or a recording replayed in
// place of the list's sensors, and how the status bar names it.
class SensorPicker : public QObject {
    Q_OBJECT

public:
    // `startPort`, the port list's text of a base (as --port gives it), is
    // chosen at start instead of the list's first entry; the list gains it
    // if it lacks it.
    SensorPicker(QComboBox& portsel, PortIo& live, PortSwitch& port, AcquisitionSession& session,
                 StatusText& status, ScanGuard& guard, const QString& startPort);

    // The window's Load: the start port, or the list's first entry, chosen.
    void load();
    // A choice in the port list.
    void portChosen(const QString& text);
    // A sensor board on `device`, or on the first USB serial device that
    // greets when `device` is empty, chosen in the list.
    void useBoardAtStart(const std::string& device);
    // Before "Go": a board chosen in the list that failed is opened again;
    // false when it cannot be.
    bool boardReady();
    // A board that failed while acquiring is closed, saying why in the bar;
    // "Go" opens it afresh.
    void boardFailed(const std::exception& failure);
    // The list's text of what is chosen, and the port a recording names.
    [[nodiscard]] QString chosen() const;
    [[nodiscard]] std::string recordingPort() const;

    void useRecording(std::shared_ptr<replay::ReplayedSensor> recording);
    // The list's sensors again on `port` (the list's entry, or its first
    // when empty), once no scan would be lost.
    void useLiveSensor(const QString& port = {});
    // Reads the recording (a faulty one is refused, saying why) and, once no
    // scan would be lost, uses it. True when read.
    bool openRecording(const QString& path);
    // The recording from its first frame again.
    void replayAgain();
    [[nodiscard]] bool replaying() const { return replay_ != nullptr; }
    [[nodiscard]] const replay::ReplayedSensor* recording() const { return replay_.get(); }

    // What is in use, in the status bar.
    void showInUse();

signals:
    // Another sensor is about to take the session: acquisition stops.
    void switching();
    // A recording is the sensor, from its first frame; or the list's again.
    void recordingInUse();
    void liveSensorInUse();

private:
    // The port list as the live port gives it, with the start port; `chosen`
    // chosen in it, or the start port, or the first entry.
    void fillPortList(const QString& chosen);
    // A sensor board chosen in the port list: opened when chosen, and
    // again at Go after it failed.
    void chooseInList(const QString& text);
    bool openBoard(const std::string& device);
    void closeBoard();

    QComboBox& portsel_;
    PortIo& live_;     // the port list's sensors
    PortSwitch& port_;  // the sensor's port, or a recording's
    AcquisitionSession& session_;
    StatusText& status_;
    ScanGuard& guard_;
    QString startPort_;
    std::unique_ptr<SensorBoard> board_;
    QString boardFault_;  // why the chosen board is not in use, for the status bar
    std::shared_ptr<replay::ReplayedSensor> replay_;
    sim::SteadyClock replayClock_;
};

}  // namespace korvix::ui
