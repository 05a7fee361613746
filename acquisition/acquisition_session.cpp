// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/acquisition_session.h"

#include "imaging/discarding_area.h"
#include "acquisition/frame_figures.h"
#include "portio/gpio_lines.h"
#include "sensor/line_check.h"
#include "sensor/register_map.h"

#include <algorithm>
#include <stdexcept>

namespace korvix {

// Runs the sensor frame by frame: wake() switches it on and resets the figures, then each frame()
// reads one frame, records it, updates the rate and the silence state, and passes the result to
// the sinks. Tracking and capture work through links_, so useBoard() can move the register traffic
// without rebuilding either. The members are built in declaration order, and the later ones are
// handed the earlier ones, so that order matters. wake() comes before frame(), since rates and
// recording times count from the moment it stores.
AcquisitionSession::AcquisitionSession(PortIo& port, DrawingArea& area, std::string_view portText)
    : port_(port),
      selection_(portText),
      link_(port, selection_),
      links_(link_),
      tracking_(links_, area),
      capture_(links_, tracking_, area)
{
    recording_.start();  // its room set aside now, not during a frame
}

void AcquisitionSession::useBoard(RegisterLink* board, std::string_view device)
{
    links_.use(board);
    // onBoard() tests only this string, so a board needs a non-empty device name to count as in
    // use.
    boardDevice_ = board != nullptr ? std::string(device) : std::string();
}

std::string AcquisitionSession::sensorPlace() const
{
    return onBoard() ? "the sensor board on " + boardDevice_ : std::string(selection_.text());
}

void AcquisitionSession::wake(std::int64_t nowMs)
{
    // Comes first: if the port throws here, the figures, the frame count and the recording stay as
    // they were.
    links_.writereg(registers::configuration, registers::awake);
    stats_.restart(nowMs);
    frames_ = 0;
    silent_ = false;
    wokeAtMs_ = nowMs;
    // In scan mode recordingFromMs_ keeps the earlier start: a recording begun by a wake at 10000
    // and continued by one at 60000 stamps its next frame 50000 or later.
    if (!scanning()) recording_.start();
}

AcquisitionSession::FrameNews AcquisitionSession::frame(std::int64_t nowMs)
{
    FrameNews news;
    if (followed_ != nullptr) {
        // Asked before the read, so that the frame is captured in the mode it was recorded in. An
        // empty answer leaves the mode alone.
        const std::optional<bool> recorded = followed_->nextFrameScanning();
        if (recorded && *recorded != scanning()) {
            setscanmode(*recorded);
            news.scanModeChanged = true;
        }
    }
    last_ = capture_.drawframe();
    ++frames_;
    const bool scan = scanning();
    // empty() is tested first because back() needs an element.
    if (recording_.empty() || (clearedSinceRecorded_ && recording_.frames().back().scanning == scan)) {
        recording_.start();
        recordingFromMs_ = wokeAtMs_;
        news.recordingBegan = true;
    }
    recording_.add(last_, nowMs - recordingFromMs_, scan);
    clearedSinceRecorded_ = false;
    news.newRate = stats_.frameDone(last_, nowMs);
    news.silenceChanged = stats_.sensorSilent() != silent_;
    silent_ = stats_.sensorSilent();
    // Holds references to last_ and to the recording's newest element. A later add() may move that
    // element, so a sink must copy what it wants to keep.
    const SessionFrame done{last_, recording_.frames().back(), news};
    for (std::size_t i = 0; i < sinkCount_; ++i) sinks_[i]->frameDone(done);
    return news;
}

void AcquisitionSession::addSink(FrameSink& sink)
{
    const auto end = sinks_.begin() + std::ptrdiff_t(sinkCount_);
    // Looked for before the limit is checked, so adding a sink again does not throw even when all
    // places are taken.
    if (std::find(sinks_.begin(), end, &sink) != end) return;
    if (sinkCount_ == sinks_.size()) throw std::length_error("a session feeds at most 8 frame sinks");
    sinks_[sinkCount_++] = &sink;
}

void AcquisitionSession::removeSink(FrameSink& sink)
{
    const auto end = sinks_.begin() + std::ptrdiff_t(sinkCount_);
    const auto found = std::find(sinks_.begin(), end, &sink);
    if (found == end) return;
    // Closes the gap by moving the later sinks down one place, which keeps the order they are fed
    // in.
    std::copy(found + 1, end, found);
    sinks_[--sinkCount_] = nullptr;
}

WiringReport AcquisitionSession::checkWiring()
{
    WiringReport report;
    report.port = std::string(selection_.text());
    if (const auto lines = gpioLinesOfChoice(selection_.text())) {
        const std::string clock = std::to_string(lines->clock);
        const std::string out = std::to_string(lines->dataOut);
        const std::string in = std::to_string(lines->dataIn);
        report.pins = {"line " + clock, "line " + out, "line " + in, "lines " + out + " and " + in,
                       "power (a 5 V sensor through a level shifter)", "the board's"};
    }
    report.line = checkDataLine(port_, selection_);
    if (report.line.finding != LineCheck::Finding::Follows) return report;

    // A frame of its own, on an area that keeps nothing and in normal view:
    // the user's picture and offset stay as they are.
    DiscardingArea area;
    ScanTracking tracking{links_, area};
    FrameCapture capture{links_, tracking, area};
    links_.writereg(registers::configuration, registers::awake);
    report.frame = capture.drawframe();
    report.frameRead = true;
    return report;
}

std::string AcquisitionSession::silenceWarning() const
{
    return "No sensor answering on " + sensorPlace() + ": check wiring and power";
}

std::string AcquisitionSession::rateAndFigures(std::string_view between) const
{
    if (!stats_.hasRate()) return {};
    // The rate is that of the last finished window, while the figures belong to the latest frame
    // alone.
    return rateText(stats_.rate()) + std::string(between) + figuresText(figuresOf(last_.levels));
}

std::string AcquisitionSession::sensorInUse(const Remedies& remedies) const
{
    if (onBoard()) return "Sensor board on " + boardDevice_;
    try {
        const std::int16_t base = portbase(selection_.text(), port_);
        const auto fault = port_.missing(base);
        // A fault is explained only when the machine has ports or chips to offer instead;
        // otherwise the port's own description is shown.
        if (fault && (!fault->machinePorts.empty() || !fault->machineChips.empty())) {
            return explain(*fault, remedies, false);
        }
        return port_.describe(base);
    } catch (const PortSelectionError& e) {
        return e.what();
    }
}

}  // namespace korvix
