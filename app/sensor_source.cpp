// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sensor_source.h"

#include "acquisition/acquisition_session.h"
#include "app/replay_file.h"
#include "app/sim_page.h"
#include "files/safe_writer.h"
#include "portio/gpio_lines.h"

namespace korvix {

// Routes a front end's reads to the chosen sensor, a recording taking precedence over the live
// one. Construction only stores the choices: live() makes the SensorChoice and openBoard() opens
// the board, each on first need and kept from then on. openSensorSource() builds the object after
// loading the page, then adds the recording. openBoard() has to come before attach(), which
// connects a board only if it is already open.
SensorSource::SensorSource(const SensorOptions& options, std::optional<sim::Surface> page, std::string portSource)
    : options_(options),
      liveMode_(SensorChoice::forPort(options.chosenMode(), options.port.value_or(std::string()))),
      portSource_(std::move(portSource)),
      page_(std::move(page))
{
}

SensorSource::Kind SensorSource::kind()
{
    // Recording and Board are answered before live() is called, since that call would look for the
    // machine's ports.
    if (recording_) return Kind::Recording;
    if (boardChosen()) return Kind::Board;
    if (live().simulated()) return Kind::Simulated;
    if (options_.port && gpioLinesOfChoice(*options_.port)) return Kind::Gpio;
    return Kind::Port;
}

SensorChoice& SensorSource::live()
{
    // page_ is moved from here, which works because live_ is filled once and not rebuilt.
    if (!live_) live_.emplace(liveMode_, portSource_, std::move(page_), options_.flaws.value_or(sim::SensorFlaws{}));
    return *live_;
}

PortIo& SensorSource::port()
{
    if (recording_) return recording_->port();
    return live().port();
}

BridgeLink* SensorSource::openBoard()
{
    if (!boardChosen()) return nullptr;
    // If opening throws, board_ stays null and a later call tries again; once open, the same link
    // is returned.
    if (!board_) board_ = options_.serialDevice.empty() ? findSensorBoard() : openSensorBoard(options_.serialDevice);
    return &board_->link();
}

void SensorSource::attach(AcquisitionSession& session)
{
    // The session receives raw pointers into objects held by board_ and recording_; ownership
    // stays on this side.
    if (board_) session.useBoard(&board_->link(), board_->device());
    if (recording_) session.follow(&recording_->chip());
}

std::unique_ptr<SensorSource> openSensorSource(const SensorOptions& options, std::string& why,
                                               const PathOfArgument& pathOf, const std::string& portSource)
{
    // An empty std::function would throw if called, so without pathOf the text becomes the path
    // directly.
    const auto path = [&](const std::string& given) { return pathOf ? pathOf(given) : std::filesystem::path(given); };
    std::optional<sim::Surface> page;
    if (!options.simPage.empty()) {
        const std::filesystem::path file = path(options.simPage);
        std::string reason;
        page = loadPage(file, reason);
        if (!page) {
            why = "--sim-page: cannot read " + files::shown(file) + ": " + reason;
            return nullptr;
        }
    }
    auto source = std::make_unique<SensorSource>(options, std::move(page), portSource);
    if (!options.replay.empty()) {
        std::string reason;
        // The recording runs on the source's own clock, so the source has to exist before the file
        // is opened.
        std::shared_ptr<replay::ReplayedSensor> recording = openReplay(path(options.replay), source->replayClock(), reason);
        if (!recording) {
            why = "--replay: " + reason;
            return nullptr;
        }
        source->setRecording(std::move(recording));
    }
    return source;
}

}  // namespace korvix
