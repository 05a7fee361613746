// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/acquisition_session.h"
#include "files/image_codecs.h"
#include "imaging/mosaic_image.h"
#include "files/recording_file.h"
#include "imaging/whole_canvas.h"
#include "imaging/window_area.h"
#include "probe/probe_options.h"
#include "probe/probe_run.h"
#include "replay/replayed_sensor.h"
#include "simsensor/simulated_sensor.h"
#include "support/crafted_recording.h"
#include "support/manual_ticker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <random>
#include <vector>

namespace korvix::replay {
namespace {

std::unique_ptr<WholeCanvas> windowCanvas()
{
    return std::make_unique<WholeCanvas>(window_area::pixelWidth, window_area::pixelHeight, window_area::startWidth,
                                         window_area::startHeight, 0x000000);
}

// Frames of scan mode, one every 50 ms, on the session; `loose` of them,
// from the `looseFrom`th on, on the empty port, as a wire come loose.
void scan(AcquisitionSession& session, sim::ManualClock& clock, int frames, int looseFrom = -1, int loose = 0)
{
    session.wake(0);
    session.setscanmode(true);
    for (int f = 0; f < frames; ++f) {
        clock.advance(50'000'000);
        session.choosePort(f >= looseFrom && f < looseFrom + loose ? "&h278" : "&h378");
        session.frame(50 * (f + 1));
    }
}

TEST(Replay, AReplayedScanPaintsExactlyWhatTheLiveScanPainted)
{
    sim::ManualClock clock;
    sim::SimulatedSensor live{clock};
    auto liveCanvas = windowCanvas();
    AcquisitionSession liveSession{live.port(), *liveCanvas};
    scan(liveSession, clock, 120, 40, 5);
    const std::vector<RecordedFrame>& recorded = liveSession.recording().frames();
    ASSERT_EQ(recorded.size(), 120u);
    ASSERT_TRUE(recorded[42].silent);

    // Through the file and back, as a user would replay it.
    const files::RecordingFile file = files::parseRecording(files::recordingText({}, recorded));
    sim::ManualClock replayClock;
    ReplayedSensor replayed{file.frames, replayClock, "Recording scan.csv"};
    EXPECT_EQ(replayed.port().describe(0x378), "Recording scan.csv");
    EXPECT_EQ(replayed.name(), "Recording scan.csv");
    EXPECT_EQ(replayed.portText(), "&h378");
    auto replayCanvas = windowCanvas();
    AcquisitionSession replaySession{replayed.port(), *replayCanvas};
    replaySession.wake(0);
    replaySession.setscanmode(true);
    while (!replayed.chip().ended()) {
        replayClock.advance(50'000'000);
        replaySession.frame(0);
    }
    EXPECT_EQ(replayed.chip().framesBegun(), 120u);

    const files::LevelImage a = files::mosaicOf(*liveCanvas);
    const files::LevelImage b = files::mosaicOf(*replayCanvas);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_TRUE(a.levels == b.levels) << "the mosaics differ";
    EXPECT_EQ(replaySession.tracking().posx(), liveSession.tracking().posx());
    EXPECT_EQ(replaySession.tracking().posy(), liveSession.tracking().posy());

    // And the replay records what was recorded.
    const std::vector<RecordedFrame>& again = replaySession.recording().frames();
    ASSERT_EQ(again.size(), recorded.size());
    for (std::size_t f = 0; f < recorded.size(); ++f) {
        EXPECT_EQ(again[f].bytes, recorded[f].bytes) << "frame " << f;
        EXPECT_EQ(again[f].dy, recorded[f].dy) << "frame " << f;
        EXPECT_EQ(again[f].dx, recorded[f].dx) << "frame " << f;
        EXPECT_EQ(again[f].silent, recorded[f].silent) << "frame " << f;
    }
}

TEST(Replay, EachFrameEndsAsItWasRecordedWhateverItsBytes)
{
    const auto frameOf = [](std::uint8_t byte, bool silent) {
        RecordedFrame frame;
        frame.scanning = true;
        frame.silent = silent;
        frame.bytes.fill(byte);
        frame.bytes[5] = silent ? byte : std::uint8_t(0x40 | 9);
        return frame;
    };
    const struct {
        const char* what;
        RecordedFrame frame;
    } cases[] = {
        {"a silent line held high", frameOf(0xFF, true)},
        {"a silent line held low", frameOf(0x00, true)},
        {"a sensor with a pixel never ready", frameOf(0x3A, false)},
        // Every last byte 0xFF, or 0x00, yet a sensor answered: some other
        // read came among the retries, and the frame is no silent one.
        {"a sensor whose every last byte was 0xFF", [] {
             RecordedFrame frame;
             frame.scanning = true;
             frame.bytes.fill(0xFF);
             return frame;
         }()},
        {"a sensor whose every last byte was 0x00", [] {
             RecordedFrame frame;
             frame.scanning = true;
             frame.bytes.fill(0x00);
             return frame;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::ManualClock clock;
        ReplayedSensor replayed{{c.frame}, clock, "Recording"};
        auto canvas = windowCanvas();
        AcquisitionSession session{replayed.port(), *canvas};
        session.wake(0);
        session.setscanmode(true);
        session.frame(0);
        const RecordedFrame& read = session.recording().frames().at(0);
        EXPECT_EQ(read.bytes, c.frame.bytes);
        EXPECT_EQ(read.silent, c.frame.silent);
        EXPECT_EQ(session.lastFrame().leftOut, c.frame.silent);
        EXPECT_TRUE(replayed.chip().ended());
    }
}

// A crafted recording whose counts run as far as they go, every read,
// replays as a live scan would run: what lands past the canvas is left
// out, the rest painted, nothing taken beyond the canvas.
TEST(Replay, ARecordingThatRunsPastTheCanvasPaintsOnlyWithinIt)
{
    for (const auto& [dx, dy] : {std::pair<std::int8_t, std::int8_t>{127, -128}, {-128, 127}}) {
        SCOPED_TRACE(int(dx));
        sim::ManualClock clock;
        ReplayedSensor replayed{testing::craftedRecording(20, dx, dy), clock, "Recording"};
        auto canvas = windowCanvas();
        AcquisitionSession session{replayed.port(), *canvas};
        session.wake(0);
        session.setscanmode(true);
        while (!replayed.chip().ended()) {
            clock.advance(50'000'000);
            session.frame(0);
        }
        EXPECT_EQ(session.recording().frames().size(), 20u);
        const PixelRect painted = canvas->painted();
        EXPECT_FALSE(painted.empty()) << "the first frame lands on the canvas";
        EXPECT_GE(painted.x, 0);
        EXPECT_GE(painted.y, 0);
        EXPECT_LE(painted.x + painted.width, canvas->canvasWidth());
        EXPECT_LE(painted.y + painted.height, canvas->canvasHeight());
    }
}

}  // namespace
}  // namespace korvix::replay

namespace korvix::replay {
namespace {

// What a user does, in order, on a live sensor.
enum class Step { Go, Stop, ScanOn, ScanOff, Frames };

struct Action {
    Step step;
    int frames = 0;
};

constexpr std::int64_t pauseMs = 1000;  // each Stop lasts this long

TEST(Replay, WhateverTheOrderTheRecordingReplaysToTheMosaicItWasSavedWith)
{
    const struct {
        const char* what;
        std::vector<Action> actions;
        std::size_t recorded;   // frames in the recording at the end
        std::size_t pausedAt;   // the first frame after a pause kept in it, or 0
        std::int64_t firstMs = 50;  // its first frame's time, from the Go of its run
    } orders[] = {
        {"scan, Stop, Go in scan mode: one recording, the pause in it",
         {{Step::ScanOn}, {Step::Go}, {Step::Frames, 20}, {Step::Stop}, {Step::Go}, {Step::Frames, 20}}, 40, 20},
        {"Go, then scan mode part-way",
         {{Step::Go}, {Step::Frames, 10}, {Step::ScanOn}, {Step::Frames, 20}}, 30, 0},
        {"scan mode left part-way",
         {{Step::ScanOn}, {Step::Go}, {Step::Frames, 15}, {Step::ScanOff}, {Step::Frames, 5}}, 20, 0},
        {"scan, Stop, scan mode left, Go outside it: a new recording",
         {{Step::ScanOn}, {Step::Go}, {Step::Frames, 10}, {Step::Stop}, {Step::ScanOff}, {Step::Go}, {Step::Frames, 5}},
         5, 0},
        {"Go outside scan mode, Stop, Go: a new recording",
         {{Step::Go}, {Step::Frames, 5}, {Step::Stop}, {Step::Go}, {Step::Frames, 5}}, 5, 0},
        {"Go, Stop, scan mode, Go: the scan goes on from the view before it",
         {{Step::Go}, {Step::Frames, 5}, {Step::Stop}, {Step::ScanOn}, {Step::Go}, {Step::Frames, 15}}, 20, 5},
        // Two clears the frames cannot show: the mosaic starts afresh, and so
        // does the recording.
        {"scan mode left and entered again between two frames",
         {{Step::ScanOn}, {Step::Go}, {Step::Frames, 10}, {Step::ScanOff}, {Step::ScanOn}, {Step::Frames, 12}}, 12, 0, 550},
        {"scan, Stop, scan mode left and entered again, Go",
         {{Step::ScanOn}, {Step::Go}, {Step::Frames, 10}, {Step::Stop}, {Step::ScanOff}, {Step::ScanOn}, {Step::Go},
          {Step::Frames, 12}},
         12, 0},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order.what);
        sim::ManualClock clock;
        sim::SimulatedSensor live{clock};
        auto liveCanvas = windowCanvas();
        AcquisitionSession liveSession{live.port(), *liveCanvas};
        // The 18 x 18 grid, as once scan mode has been left: a recording does
        // not say which units a view outside scan mode had.
        liveSession.setscanmode(false);
        std::int64_t now = 0;
        for (const Action& a : order.actions) {
            switch (a.step) {
            case Step::Go:
                liveSession.wake(now);
                break;
            case Step::Stop:
                now += pauseMs;
                clock.advance(pauseMs * 1'000'000);
                break;
            case Step::ScanOn:
            case Step::ScanOff:
                liveSession.setscanmode(a.step == Step::ScanOn);
                break;
            case Step::Frames:
                for (int f = 0; f < a.frames; ++f) {
                    now += 50;
                    clock.advance(50'000'000);
                    liveSession.frame(now);
                }
                break;
            }
        }
        const std::vector<RecordedFrame>& recorded = liveSession.recording().frames();
        ASSERT_EQ(recorded.size(), order.recorded);
        EXPECT_EQ(recorded.front().msSinceGo, order.firstMs);
        if (order.pausedAt > 0) {
            EXPECT_EQ(recorded[order.pausedAt].msSinceGo - recorded[order.pausedAt - 1].msSinceGo, 50 + pauseMs);
        }

        // Replayed as the window and the probe replay it: from a clear area
        // in the first frame's scan mode, following the recording's flag.
        const files::RecordingFile file = files::parseRecording(files::recordingText({}, recorded));
        sim::ManualClock replayClock;
        ReplayedSensor replayed{file.frames, replayClock, "Recording"};
        auto replayCanvas = windowCanvas();
        AcquisitionSession replaySession{replayed.port(), *replayCanvas};
        replaySession.follow(&replayed.chip());
        replaySession.setscanmode(file.frames.front().scanning);
        replaySession.wake(0);
        int changes = 0;
        while (!replayed.chip().ended()) changes += replaySession.frame(0).scanModeChanged ? 1 : 0;
        int recordedChanges = 0;
        for (std::size_t f = 1; f < recorded.size(); ++f) recordedChanges += recorded[f].scanning != recorded[f - 1].scanning;
        EXPECT_EQ(changes, recordedChanges);
        EXPECT_EQ(replaySession.scanning(), liveSession.scanning());
        const files::LevelImage a = files::mosaicOf(*liveCanvas);
        const files::LevelImage b = files::mosaicOf(*replayCanvas);
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        EXPECT_TRUE(a.levels == b.levels) << "the mosaics differ";
    }
}

// korvix-probe --scan --replay follows the recorded flag too: a scan begun
// part-way into its recording gives the mosaic the scan gave.
TEST(Replay, TheProbeReplaysAScanBegunPartWayToItsMosaic)
{
    sim::ManualClock clock;
    sim::SimulatedSensor live{clock};
    auto liveCanvas = windowCanvas();
    AcquisitionSession liveSession{live.port(), *liveCanvas};
    liveSession.wake(0);
    for (int f = 0; f < 60; ++f) {
        if (f == 10) liveSession.setscanmode(true);
        clock.advance(50'000'000);
        liveSession.frame(50 * (f + 1));
    }
    const std::vector<std::uint8_t> expected = files::encodePgm(files::mosaicOf(*liveCanvas));

    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("korvix-replay-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const std::string output = (dir / "m.pgm").string();
    sim::ManualClock replayClock;
    ReplayedSensor replayed{liveSession.recording().frames(), replayClock, "Recording scan.csv"};
    testing::ManualTicker ticker{replayClock};
    std::FILE* err = std::tmpfile();
    probe::Console console;
    console.err = err;
    const probe::ParsedOptions parsed = probe::parseOptions({"--scan", "--output=" + output});
    ASSERT_TRUE(parsed.options) << parsed.error;
    ASSERT_EQ(probe::runProbe(*parsed.options, replayed.port(), ticker, console, &replayed), 0);
    std::fclose(err);
    std::vector<std::uint8_t> written;
    {
        std::ifstream file(output, std::ios::binary);
        written.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }  // closed: Windows removes no open file
    EXPECT_TRUE(written == expected) << "the mosaics differ";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace korvix::replay
