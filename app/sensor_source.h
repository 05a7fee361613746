// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/sensor_board.h"
#include "app/sensor_choice.h"
#include "app/sensor_options.h"
#include "portio/machine_ports.h"
#include "replay/replayed_sensor.h"
#include "simsensor/steady_clock.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvix {

class AcquisitionSession;

// The sensor a front end reads, as its options chose it: one of the
// machine's parallel ports, a GPIO chip's lines, a sensor board, the
// simulated sensor or a recording. Both front ends make one with
// openSensorSource() and read through it; neither decides between the
// kinds itself.
class SensorSource {
public:
    enum class Kind { Port, Gpio, Board, Simulated, Recording };

    SensorSource(const SensorOptions& options, std::optional<sim::Surface> page,
                 std::string portSource = defaultPortSource);
    SensorSource(const SensorSource&) = delete;
    SensorSource& operator=(const SensorSource&) = delete;

    [[nodiscard]] Kind kind();

    // What a session reads now: the recording's port while one is the
    // sensor, else the live sensor's.
    [[nodiscard]] PortIo& port();
    // The live sensor: the machine's ports, or the simulated sensor where
    // auto finds none or one was asked for; behind a recording, the one a
    // front end goes back to after it. Made at the first call, so that a
    // recording alone touches no port, and a front end can make it once its
    // window system is up.
    [[nodiscard]] SensorChoice& live();
    // The simulated sensor, for steering it; null when it is not the live sensor.
    [[nodiscard]] sim::SimulatedSensor* simulatedSensor() { return live().simulatedSensor(); }
    // The port list's text --port chose (a base or GPIO lines), if it chose one.
    [[nodiscard]] const std::optional<std::string>& portText() const { return options_.port; }

    // The recording that is the sensor (--replay), or null.
    [[nodiscard]] const std::shared_ptr<replay::ReplayedSensor>& recording() const { return recording_; }
    void setRecording(std::shared_ptr<replay::ReplayedSensor> recording) { recording_ = std::move(recording); }
    [[nodiscard]] const sim::Clock& replayClock() const { return replayClock_; }

    // A sensor board was chosen: on `boardDevice()`, or the first that
    // greets when that is empty (--sensor=board).
    [[nodiscard]] bool boardChosen() const { return options_.mode == SensorChoice::Mode::Board; }
    [[nodiscard]] const std::string& boardDevice() const { return options_.serialDevice; }
    // Opens the chosen board and greets it (a front end does so when it is
    // ready to say what went wrong): its link, or null when no board was
    // chosen. Throws PortError as openSensorBoard and findSensorBoard do.
    BridgeLink* openBoard();
    [[nodiscard]] SensorBoard* board() { return board_.get(); }

    // Puts the chosen board or recording in front of `session`: frames
    // through the opened board, scan mode as the recording's frames had it.
    void attach(AcquisitionSession& session);

private:
    SensorOptions options_;
    SensorChoice::Mode liveMode_;
    std::string portSource_;
    std::optional<sim::Surface> page_;
    std::optional<SensorChoice> live_;
    sim::SteadyClock replayClock_;
    std::shared_ptr<replay::ReplayedSensor> recording_;
    std::unique_ptr<SensorBoard> board_;
};

// How a front end turns a file name given on its command line into a path
// (the window on Windows: from UTF-8); by default, as it is.
using PathOfArgument = std::function<std::filesystem::path(const std::string&)>;

// The sensor `options` chose, with its page read (--sim-page) and its
// recording opened (--replay). Null when one cannot be had, `why` saying so
// as both programs print it after their name: "--replay: cannot read
// scan.csv: No such file or directory", "--sim-page: cannot read page.png:
// the PNG is cut short". Opens no port, and no board.
std::unique_ptr<SensorSource> openSensorSource(const SensorOptions& options, std::string& why,
                                               const PathOfArgument& pathOf = {},
                                               const std::string& portSource = defaultPortSource);

}  // namespace korvix
