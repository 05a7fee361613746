// SPDX-License-Identifier: GPL-3.0-or-later
// The session hands each frame to its sinks: every one added, in order, with
// the frame as the recording keeps it; none after it is removed, and none
// for a frame the port failed.
#include "acquisition/acquisition_session.h"
#include "imaging/discarding_area.h"
#include "simsensor/clock.h"
#include "simsensor/simulated_sensor.h"
#include "portio/port_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvix {
namespace {

// Notes what each frame brought, into room set aside before the run.
struct NotingSink : FrameSink {
    NotingSink(std::string called, std::vector<std::string>& heard) : name(std::move(called)), order(heard) {}
    void frameDone(const SessionFrame& frame) override
    {
        order.push_back(name);
        times.push_back(frame.recorded.msSinceGo);
        began.push_back(frame.news.recordingBegan);
        sameBytes.push_back(frame.recorded.bytes == frame.report.bytes);
    }
    std::string name;
    std::vector<std::string>& order;
    std::vector<std::int64_t> times;
    std::vector<bool> began;
    std::vector<bool> sameBytes;
};

// The simulated sensor's port, failing every read once told to.
struct FailingPort : PortIo {
    explicit FailingPort(PortIo& sensorPort) : wired(sensorPort) {}
    void Out32(std::int16_t port, std::int16_t value) override { wired.Out32(port, value); }
    std::int16_t Inp32(std::int16_t port) override
    {
        if (failing) throw PortError(PortFault{});
        return wired.Inp32(port);
    }
    [[nodiscard]] std::string describe(std::int16_t base) const override { return wired.describe(base); }
    PortIo& wired;
    bool failing = false;
};

struct FrameSinkTest : ::testing::Test {
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    FailingPort port{sensor.port()};
    DiscardingArea area;
    AcquisitionSession session{port, area};
    std::vector<std::string> order;
};

TEST_F(FrameSinkTest, EachFrameReachesEverySinkInTheOrderAdded)
{
    NotingSink canvas{"canvas", order};
    NotingSink stitcher{"stitcher", order};
    session.addSink(canvas);
    session.addSink(stitcher);
    session.addSink(canvas);  // once is enough
    session.wake(0);
    session.frame(50);
    session.frame(100);
    EXPECT_EQ(order, (std::vector<std::string>{"canvas", "stitcher", "canvas", "stitcher"}));
    EXPECT_EQ(canvas.times, (std::vector<std::int64_t>{50, 100}));
    EXPECT_EQ(canvas.began, (std::vector<bool>{true, false}));
    EXPECT_EQ(canvas.sameBytes, (std::vector<bool>{true, true}));
    EXPECT_EQ(stitcher.times, canvas.times);
    EXPECT_EQ(canvas.times.back(), session.recording().frames().back().msSinceGo);

    session.removeSink(canvas);
    session.frame(150);
    EXPECT_EQ(canvas.times.size(), 2u) << "a removed sink hears no more";
    EXPECT_EQ(stitcher.times.size(), 3u);
}

TEST_F(FrameSinkTest, ASessionFeedsAtMostItsSetAsideSinks)
{
    std::vector<NotingSink> sinks;
    sinks.reserve(AcquisitionSession::mostSinks + 1);
    for (std::size_t i = 0; i <= AcquisitionSession::mostSinks; ++i) sinks.emplace_back(std::to_string(i), order);
    for (std::size_t i = 0; i < AcquisitionSession::mostSinks; ++i) session.addSink(sinks[i]);
    EXPECT_THROW(session.addSink(sinks.back()), std::length_error);
}

TEST_F(FrameSinkTest, AFrameThePortFailedReachesNoSink)
{
    NotingSink canvas{"canvas", order};
    session.addSink(canvas);
    session.wake(0);
    port.failing = true;
    EXPECT_ANY_THROW(session.frame(50));
    EXPECT_TRUE(order.empty());
}

}  // namespace
}  // namespace korvix
