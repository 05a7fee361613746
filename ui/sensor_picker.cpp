// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sensor_picker.h"

#include "acquisition/acquisition_session.h"
#include "app/replay_file.h"
#include "portio/port_error.h"
#include "ui/local_path.h"
#include "ui/scan_guard.h"
#include "ui/status_text.h"
#include "ui/window_remedies.h"

#include <QComboBox>
#include <QSignalBlocker>

#include <algorithm>

namespace korvix::ui {

// Only keeps what it is given; nothing is listed or opened until load() or useBoardAtStart().
SensorPicker::SensorPicker(QComboBox& portsel, PortIo& live, PortSwitch& port, AcquisitionSession& session,
                           StatusText& status, ScanGuard& guard, const QString& startPort)
    : portsel_(portsel),
      live_(live),
      port_(port),
      session_(session),
      status_(status),
      guard_(guard),
      startPort_(startPort)
{
}

void SensorPicker::load()
{
    fillPortList(startPort_);
    // Filling the list sends no signal, so the choice is made by hand here.
    portChosen(portsel_.currentText());
}

void SensorPicker::fillPortList(const QString& chosen)
{
    // Clearing and refilling would otherwise signal choices nobody made, and a choice can open a
    // board.
    const QSignalBlocker quiet(portsel_);
    portsel_.clear();
    for (const std::string& choice : portChoices(live_.listedBases(), live_.listedChoices())) {
        portsel_.addItem(QString::fromStdString(choice));
    }
    // Listed, not opened: opening one may reset whatever sits there.
    for (const SerialDevice& device : listSerialDevices()) {
        portsel_.addItem(QString::fromStdString(serialChoiceText(device)));
    }
    if (!startPort_.isEmpty() && portsel_.findText(startPort_) < 0) portsel_.addItem(startPort_);
    int index = portsel_.findText(chosen);
    // Falls back from `chosen` to the start port to the first entry: findText() gives -1 for a
    // text not listed, and max(-1, 0) is 0.
    if (index < 0) index = std::max(portsel_.findText(startPort_), 0);
    portsel_.setCurrentIndex(index);
}

void SensorPicker::portChosen(const QString& text)
{
    if (replaying()) {
        // Another port in the list: its sensor in place of the recording.
        const QString kept = QString::fromStdString(replay::ReplayedSensor::portText());
        {
            const QSignalBlocker quiet(portsel_);
            // The list goes back to the recording's entry, so that if the user cancels the
            // question it still shows what is in use.
            portsel_.setCurrentText(kept);  // until no scan would be lost
        }
        useLiveSensor(text);
        return;
    }
    chooseInList(text);
    showInUse();
}

void SensorPicker::chooseInList(const QString& text)
{
    // Empty for an entry that isn't a serial device, which is then a port for the session to use
    // directly.
    const std::string device = serialDeviceOfChoice(text.toStdString());
    if (device.empty()) {
        closeBoard();
        session_.choosePort(text.toStdString());
        return;
    }
    // The result can be dropped: a failure has been shown by now, and `boardFault_` keeps it for
    // showInUse().
    openBoard(device);
}

bool SensorPicker::openBoard(const std::string& device)
{
    // The old board goes first, even for the same device, so that it no longer holds what is about
    // to be opened. This also clears the last fault.
    closeBoard();
    try {
        board_ = openSensorBoard(device);
    } catch (const std::exception& e) {
        boardFault_ = QString::fromStdString(explain(e, windowRemedies()));
        status_.showFailure(tr("Could not open the sensor board."), boardFault_);
        return false;
    }
    // The session keeps using a link that belongs to `board_`, so the board must outlive that use.
    session_.useBoard(&board_->link(), device);
    return true;
}

void SensorPicker::closeBoard()
{
    // The session lets go of the link before the board that owns it is destroyed; the other order
    // would leave it a dangling pointer.
    session_.useBoard(nullptr, {});
    board_.reset();
    boardFault_.clear();
}

bool SensorPicker::boardReady()
{
    const std::string device = serialDeviceOfChoice(portsel_.currentText().toStdString());
    // Nothing to reopen for a plain port, a board already open or a replay.
    if (device.empty() || board_ || replaying()) return true;
    const bool opened = openBoard(device);
    showInUse();
    return opened;
}

void SensorPicker::boardFailed(const std::exception& failure)
{
    // Closing clears the fault, so the new one has to be set after it.
    closeBoard();
    boardFault_ = QString::fromStdString(explain(failure, windowRemedies()));
}

QString SensorPicker::chosen() const
{
    return portsel_.currentText();
}

std::string SensorPicker::recordingPort() const
{
    return board_ ? board_->device() : std::string(session_.portText());
}

void SensorPicker::useBoardAtStart(const std::string& device)
{
    std::string chosen = device;
    if (chosen.empty()) {
        try {
            // The search returns a board already open, so it is kept, and the end of this method
            // hands it to the session without opening it again.
            board_ = findSensorBoard();
            chosen = board_->device();
        } catch (const std::exception& e) {
            boardFault_ = QString::fromStdString(explain(e, windowRemedies()));
            status_.showFailure(tr("Could not find a sensor board."), boardFault_);
            showInUse();
            return;
        }
    }
    // Stands in when the device named isn't among those listed, so that it still gets an entry.
    SerialDevice entry{chosen, "serial", false};
    for (const SerialDevice& listed : listSerialDevices()) {
        if (listed.device == chosen) entry = listed;
    }
    const QString text = QString::fromStdString(serialChoiceText(entry));
    {
        // Without this, choosing the text could lead to portChosen(), which would close the board
        // just found and open it again.
        const QSignalBlocker quiet(portsel_);
        if (portsel_.findText(text) < 0) portsel_.addItem(text);
        portsel_.setCurrentText(text);
    }
    if (board_) {
        session_.useBoard(&board_->link(), chosen);
    } else {
        openBoard(chosen);
    }
    showInUse();
}

void SensorPicker::showInUse()
{
    // A board's fault takes the place of the sensor's name, except during a replay, which doesn't
    // use the board.
    status_.showSensorInUse(!boardFault_.isEmpty() && !replaying()
                                ? boardFault_
                                : QString::fromStdString(session_.sensorInUse(windowRemedies())),
                            replaying());
}

void SensorPicker::useRecording(std::shared_ptr<replay::ReplayedSensor> recording)
{
    // Sent before anything is switched, so that acquisition stops while the old sensor is still in
    // place.
    emit switching();
    replay_ = std::move(recording);
    closeBoard();
    port_.use(replay_->port());
    session_.follow(&replay_->chip());
    // What the last sensor recorded goes, as its mosaic does, and with it
    // the Whole Mosaic window's re-stitched one.
    session_.dropRecording();
    const QString where = QString::fromStdString(replay::ReplayedSensor::portText());
    {
        const QSignalBlocker quiet(portsel_);
        if (portsel_.findText(where) < 0) portsel_.addItem(where);
        portsel_.setCurrentText(where);
    }
    session_.choosePort(where.toStdString());
    emit recordingInUse();
}

void SensorPicker::replayAgain()
{
    // Needs a recording in use: `replay_` is not tested here.
    replay_->chip().rewind();
    session_.dropRecording();
    emit recordingInUse();
}

void SensorPicker::useLiveSensor(const QString& port)
{
    if (!replaying()) return;
    guard_.unlessScanLost(tr("returning to the live sensor"), [this, port] {
        // The question may be answered much later, when the replay may already have ended, so this
        // is tested again.
        if (!replaying()) return;
        emit switching();
        port_.use(live_);
        session_.follow(nullptr);
        session_.dropRecording();
        // Released only after the port and the session have turned away from it, since both were
        // given parts of it.
        replay_.reset();
        fillPortList(port);
        // Takes the text the list settled on, not `port`, which may be empty or no longer listed.
        chooseInList(portsel_.currentText());
        emit liveSensorInUse();
    });
}

bool SensorPicker::openRecording(const QString& path)
{
    std::string why;
    // Read before the question about the scan, so a faulty file is refused with the current sensor
    // untouched.
    std::shared_ptr<replay::ReplayedSensor> recording = openReplay(localPath(path), replayClock_, why);
    if (!recording) {
        status_.showFailure(tr("Could not open the recording."), QString::fromStdString(why));
        return false;
    }
    // The captured pointer keeps the recording alive while the question is open. The method
    // returns true even if the user then cancels.
    guard_.unlessScanLost(tr("opening a recording"), [this, recording] { useRecording(recording); });
    return true;
}

}  // namespace korvix::ui
