// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/frame_sink.h"
#include "acquisition/recording.h"
#include "acquisition/acquisition_stats.h"
#include "imaging/drawing_area.h"
#include "imaging/frame_capture.h"
#include "imaging/scan_tracking.h"
#include "imaging/wiring_check.h"
#include "portio/port_fault.h"
#include "portio/port_io.h"
#include "sensor/port_selection.h"
#include "sensor/link_switch.h"
#include "sensor/sensor_link.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvix {

// One run of the sensor, as every front end drives it: the port chosen, the
// register link over it, the area frames are painted into, scan mode and
// its offset, frame capture, and the figures a status line shows (the rate,
// the share of invalid reads, the frame's figures, whether a sensor
// answers). A front end sets one up on a port and an area, then calls wake()
// for "Go" and frame() for each tick; it builds nothing of the chain itself.
class AcquisitionSession {
public:
    using FrameNews = korvix::FrameNews;
    // The most sinks one session feeds: their places are set aside here, so
    // that adding one allocates nothing and a frame never does.
    static constexpr std::size_t mostSinks = 8;

    AcquisitionSession(PortIo& port, DrawingArea& area, std::string_view portText = "&h378");
    AcquisitionSession(const AcquisitionSession&) = delete;
    AcquisitionSession& operator=(const AcquisitionSession&) = delete;

    // The port list's choice; it takes effect at the next register transaction.
    void choosePort(std::string_view text) { selection_.choose(text); }
    // A sensor board's register transactions in place of the port's, on
    // `device` ("/dev/ttyACM0"); null goes back to the port.
    void useBoard(RegisterLink* board, std::string_view device);
    [[nodiscard]] bool onBoard() const { return !boardDevice_.empty(); }
    // Where the sensor is, as messages name it: "&h378", "the sensor board on /dev/ttyACM0".
    [[nodiscard]] std::string sensorPlace() const;
    [[nodiscard]] std::string_view portText() const { return selection_.text(); }
    [[nodiscard]] PortIo& port() const { return port_; }

    // What "Go" does: wakes the sensor (0x01 to register 0x00) and starts
    // the figures afresh at `nowMs`; outside scan mode it also drops the
    // recording (see recording()). Times are on one clock that runs on
    // between a stop and the next "Go". Throws as the port does.
    void wake(std::int64_t nowMs);

    // What "Stop" does: the port lets go of what it took for the run (a GPIO
    // chip's lines), for other programs to have until the next wake.
    void stop() { port_.release(); }

    // What a tick does: reads and paints one frame, records it and counts it
    // at `nowMs`, then hands it to each sink. Allocates nothing. Throws as
    // the port does, leaving the frame unfinished and what it painted in
    // place; the sinks then hear nothing of it.
    FrameNews frame(std::int64_t nowMs);

    // `sink` is fed every frame from the next one on, after those added
    // before it, until it is removed; adding one twice feeds it once. Throws
    // std::length_error past mostSinks. A sink outlives its place here.
    void addSink(FrameSink& sink);
    void removeSink(FrameSink& sink);
    [[nodiscard]] const FrameReport& lastFrame() const { return last_; }
    // Frames read since the last wake.
    [[nodiscard]] std::int64_t frames() const { return frames_; }

    // The frames the drawing area holds, as the sensor gave them, so that a
    // replay of them paints what they painted. The rule, which keeps every
    // frame painted since the area was last cleared:
    // - every frame read is added, with its time since the "Go" of the run
    //   the recording began in (a pause between runs stays in the times);
    // - "Go" outside scan mode drops it: a new one begins with the next frame;
    //   "Go" in scan mode goes on with it, as the mosaic goes on;
    // - a frame read after a clear (entering or leaving scan mode) with the
    //   same scan flag as the recording's last frame begins a new one, since
    //   the recording could not show that clear; a clear that changes the
    //   flag shows in it, and a replay clears there too.
    [[nodiscard]] const Recording& recording() const { return recording_; }
    // Drops the recording: a new sensor or a new replay begins a new one.
    void dropRecording() { recording_.start(); }

    // A recording replayed as the sensor: before each frame, scan mode is
    // set (and the area cleared, as setscanmode does) to what the frame was
    // read in. Null to follow nothing, as for a live sensor.
    void follow(const RecordedScanMode* recording) { followed_ = recording; }

    // The scan mode box.
    void setscanmode(bool on)
    {
        tracking_.setscanmode(on);
        clearedSinceRecorded_ = true;
    }
    [[nodiscard]] bool scanning() const { return tracking_.scanning(); }
    [[nodiscard]] const ScanTracking& tracking() const { return tracking_; }
    // For tests and tools that start from a given offset.
    void placeAt(double x, std::int16_t y) { tracking_.placeAt(x, y); }

    // Help > Check Wiring and --check-wiring: the data line's loopback, then
    // (if it follows) the sensor woken and one frame read, whose picture is
    // thrown away. Nothing is painted and no figure changes.
    WiringReport checkWiring();

    // What the status line shows while running.
    [[nodiscard]] const AcquisitionStats& stats() const { return stats_; }
    [[nodiscard]] bool silent() const { return silent_; }
    // "No sensor answering on &h378: check wiring and power"
    [[nodiscard]] std::string silenceWarning() const;
    // "20.0 frames/s, 12.5% reads invalid" and the last frame's figures,
    // joined by `between`; empty before the first rate.
    [[nodiscard]] std::string rateAndFigures(std::string_view between) const;

    // What is in use on the chosen port, for the status bar, in the front
    // end's words where it has no port: "Simulated sensor", "No parallel port
    // at &h378; this machine has &hD010 (/dev/parport0): choose it in the
    // port list". A text that names no port says why.
    [[nodiscard]] std::string sensorInUse(const Remedies& remedies) const;

private:
    PortIo& port_;
    PortSelection selection_;
    SensorLink link_;
    LinkSwitch links_;
    std::string boardDevice_;
    ScanTracking tracking_;
    FrameCapture capture_;
    AcquisitionStats stats_;
    FrameReport last_;
    std::int64_t frames_ = 0;
    bool silent_ = false;
    std::int64_t wokeAtMs_ = 0;
    Recording recording_;
    std::int64_t recordingFromMs_ = 0;  // the "Go" of the run the recording began in
    bool clearedSinceRecorded_ = false;
    const RecordedScanMode* followed_ = nullptr;
    std::array<FrameSink*, mostSinks> sinks_{};
    std::size_t sinkCount_ = 0;
};

}  // namespace korvix
