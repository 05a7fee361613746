// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/acquisition_session.h"
#include "portio/memory_port.h"
#include "support/pixel_canvas.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvix {
namespace {

// A scripted sensor behind the in-memory port, and the session over it.
struct RecordingTest : ::testing::Test {
    // One scan-mode frame: before column c the counts dy = c - 9 and
    // dx = 2c - 17 (both signs), then its pixels bottom-up, the first read
    // of each pixel `invalidFirst` times without the valid bit.
    void answerScanFrame(int invalidFirst)
    {
        port.scriptStatus({});
        for (int c = 0; c < 18; ++c) {
            port.scriptRegisterByte(static_cast<std::uint8_t>(c - 9));
            port.scriptRegisterByte(static_cast<std::uint8_t>(2 * c - 17));
            for (int r = 17; r >= 0; --r) {
                for (int k = 0; k < invalidFirst; ++k) port.scriptRegisterByte(0x3F);
                port.scriptRegisterByte(static_cast<std::uint8_t>(0x40 | ((r * 18 + c) % 64)));
            }
        }
    }
    void answerSilentFrame()
    {
        port.scriptStatus({});
        for (int k = 0; k < 18 * (2 + 180); ++k) port.scriptRegisterByte(0xFF);
    }

    MemoryPort port;
    testing::PixelCanvas area;
    AcquisitionSession session{port, area};
};

TEST_F(RecordingTest, EachFrameIsKeptAsTheSensorGaveIt)
{
    session.wake(1000);
    session.setscanmode(true);
    answerScanFrame(0);
    session.frame(1050);
    answerScanFrame(2);  // each pixel ready only at its third read
    session.frame(1100);
    answerSilentFrame();
    session.frame(1150);

    const std::vector<RecordedFrame>& frames = session.recording().frames();
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const RecordedFrame& frame = frames[f];
        EXPECT_EQ(frame.msSinceGo, 50 * std::int64_t(f + 1));
        EXPECT_TRUE(frame.scanning);
        EXPECT_FALSE(frame.silent);
        for (int c = 0; c < 18; ++c) {
            EXPECT_EQ(frame.dy[std::size_t(c)], c - 9) << "column " << c;
            EXPECT_EQ(frame.dx[std::size_t(c)], 2 * c - 17) << "column " << c;
        }
        // The last read of each pixel, valid bit and all, row by row.
        for (int k = 0; k < 324; ++k) EXPECT_EQ(frame.bytes[std::size_t(k)], 0x40 | (k % 64)) << "pixel " << k;
    }
    EXPECT_TRUE(frames[2].silent);
    EXPECT_EQ(frames[2].bytes[0], 0xFF);

    // "Go" again starts a new recording; outside scan mode no counts are read.
    session.setscanmode(false);
    session.wake(5000);
    EXPECT_TRUE(session.recording().empty());
    port.scriptStatus({});
    for (int k = 0; k < 3240; ++k) port.scriptRegisterByte(0x00);  // never valid: ten reads each
    session.frame(5020);
    ASSERT_EQ(session.recording().frames().size(), 1u);
    const RecordedFrame& plain = session.recording().frames()[0];
    EXPECT_EQ(plain.msSinceGo, 20);
    EXPECT_FALSE(plain.scanning);
    EXPECT_TRUE(plain.silent);
    EXPECT_EQ(plain.dx, (std::array<std::int8_t, 18>{}));
}

}  // namespace
}  // namespace korvix
