// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's side of the sensor board: framing, and frames read through a
// board played on a pseudo-terminal, against the same simulated sensor read
// directly through a port.
#include "acquisition/acquisition_session.h"
#include "imaging/discarding_area.h"
#include "portio/memory_port.h"
#include "probe/probe_options.h"
#include "probe/probe_run.h"
#include "portio/port_error.h"
#include "portio/serial_line.h"
#include "sensor/bridge_link.h"
#include "sensor/bridge_protocol.h"
#include "support/fake_board.h"
#include "support/manual_ticker.h"
#include "support/pixel_canvas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <string>
#include <vector>

namespace korvix {
namespace {

using testing::FakeBoard;
using testing::PixelCanvas;

// The view carries its own length, so no terminating zero gets into the bytes.
std::vector<std::uint8_t> bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

// A frame is built by hand first, then fed to a reader one byte at a time among noise. Of the four
// frames in the stream, only the first and last may come out.
TEST(BridgeProtocolTest, FramesCarryTheirPayloadUnderTheCheckSum)
{
    // The check value of CRC-16/CCITT-FALSE.
    EXPECT_EQ(bridge::crc16(bytesOf("123456789")), 0x29B1);

    std::vector<std::uint8_t> frame;
    bridge::appendFrame(frame, 7, bytesOf("Hi"));
    // The sum covers the sequence number, the length with its low byte first (2, 0) and the
    // payload, but not the leading 0xA5. The sum itself goes out the other way round, high byte
    // first.
    const std::uint16_t crc = bridge::crc16(std::vector<std::uint8_t>{7, 2, 0, 'H', 'i'});
    EXPECT_EQ(frame, (std::vector<std::uint8_t>{0xA5, 7, 2, 0, 'H', 'i', std::uint8_t(crc >> 8), std::uint8_t(crc)}));

    // Whole frames come out; stray bytes, damaged frames and lengths over
    // the limit are let go, and reading starts again at the next 0xA5.
    bridge::FrameReader reader{16};
    std::vector<std::uint8_t> stream{0x00, 0x13};
    stream.insert(stream.end(), frame.begin(), frame.end());
    std::vector<std::uint8_t> damaged = frame;
    // Byte 4 is the 'H' of the payload, which turns into 'h' (0x48 to 0x68). The header stays
    // right, so the frame is read to its full length and only the check sum can tell.
    damaged[4] ^= 0x20;
    stream.insert(stream.end(), damaged.begin(), damaged.end());
    // None of the 255 bytes follow. The reader must refuse on the length alone: if it waited for
    // the payload, it would swallow the good frame behind.
    stream.insert(stream.end(), {0xA5, 1, 0xFF, 0x00});  // 255 bytes: over the limit
    stream.insert(stream.end(), frame.begin(), frame.end());
    std::vector<bridge::FrameReader::Frame> read;
    for (std::uint8_t b : stream) {
        if (auto f = reader.take(b)) read.push_back(*f);
    }
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].sequence, 7);
    EXPECT_EQ(read[1].payload, bytesOf("Hi"));
    // The damaged frame and the one that is too long. The two bytes before the first 0xA5 belong
    // to no frame, so they count as stray instead.
    EXPECT_EQ(reader.badFrames(), 2u);
    EXPECT_GE(reader.strayBytes(), 2u);
}

TEST(BridgeProtocolTest, AFramesAnswerIsSplitWhereEachPixelsReadsEnd)
{
    // Scan mode, a grid of 2 by 2 pixels, at most 3 reads a pixel, and 0x40 as the bit that marks
    // a pixel valid. The bytes below then divide as 2 + 1 + 3 for column 0 and 2 + 2 + 2 for
    // column 1, 12 in all.
    const FramePlan plan{true, 2, 3, 0x40};
    // Column 0: counts 0x01 0xFF, a pixel valid at once, one never valid;
    // column 1: counts, then two pixels valid at their second read.
    const std::vector<std::uint8_t> read{0x01, 0xFF, 0x41, 0x00, 0x00, 0x00, 0x02, 0x03,
                                         0x00, 0x42, 0x10, 0x7F};
    const auto done = bridge::frameTransactions(plan, read);
    ASSERT_TRUE(done);
    // One more than the bytes read: the write that starts the frame comes first and brings no byte
    // back. Byte i of the answer is therefore transaction i + 1, and the last byte is number 12.
    ASSERT_EQ(done->size(), read.size() + 1);
    EXPECT_TRUE((*done)[0].write);
    EXPECT_EQ((*done)[0].address, 0x88);
    EXPECT_EQ((*done)[1].address, 0x02);
    EXPECT_EQ((*done)[2].address, 0x03);
    EXPECT_EQ((*done)[3].address, 0x08);
    EXPECT_EQ((*done)[12].value, 0x7F);
    // Too few bytes, or one left over, do not fit the request.
    EXPECT_FALSE(bridge::frameTransactions(plan, std::span(read).first(read.size() - 1)));
    // The short answer above ends on 0x10, a pixel neither valid nor out of reads, so the frame is
    // incomplete. Here all four pixels are already finished, and the extra byte has no read to
    // belong to.
    std::vector<std::uint8_t> longer = read;
    longer.push_back(0x40);
    EXPECT_FALSE(bridge::frameTransactions(plan, longer));

    // Three bytes for the write that starts the frame, then five for each column's pixels: 93 in
    // normal view.
    EXPECT_EQ(bridge::frameRequest({false, 18, 10, 0x40}).size(), 3u + 18 * 5);
    EXPECT_EQ(bridge::greetingVersion("korvix-bridge 1"), 1);
    // The whole number counts: a check of the first digit alone would take version 12 for version
    // 1.
    EXPECT_EQ(bridge::greetingVersion("korvix-bridge 12"), 12);
    EXPECT_FALSE(bridge::greetingVersion("korvix-bridge"));
    EXPECT_FALSE(bridge::greetingVersion("korvix-bridge x"));
    EXPECT_FALSE(bridge::greetingVersion("other 1"));
}

// The PC's generous waits: a test that passes never reaches them.
constexpr BridgeLink::Timing patient{10'000, 10'000, 10'000};

// A session reading through a board on a pseudo-terminal, and one reading
// the same simulated sensor, at the same times, directly through its port.
struct BoardFixture {
    // "Flash it" is the advice the link puts at the end of its message about a wrong version; the
    // greeting test looks for it there.
    explicit BoardFixture(FakeBoard::Script script = {}, BridgeLink::Timing timing = patient)
        : board(std::move(script)), line(openSerialLine(board.device())), link(*line, "Flash it", timing)
    {
        session.useBoard(&link, board.device());
    }

    // The greeting has to be settled before the session's first request. Both sessions are woken
    // at time 0 so that their frames' msSinceGo can be compared.
    void start(bool scan)
    {
        link.greet();
        direct.wake(0);
        session.wake(0);
        if (scan) {
            direct.setscanmode(true);
            session.setscanmode(true);
        }
    }

    // One frame each, 50 ms after the last.
    void frame()
    {
        // The sensor's clock counts nanoseconds and the sessions count milliseconds, so both lines
        // move on by the same 50 ms. This clock drives the direct sensor only; the board keeps its
        // own.
        clock.advance(50'000'000);
        nowMs += 50;
        direct.frame(nowMs);
        session.frame(nowMs);
    }

    // Compares all the frames recorded so far, but the read counts of the last one only.
    void expectTheSame() const
    {
        const auto& a = direct.recording().frames();
        const auto& b = session.recording().frames();
        // The loop indexes both lists by the first one's size. A failure here leaves this function
        // only, and the calling test goes on.
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t f = 0; f < a.size(); ++f) {
            EXPECT_EQ(a[f].bytes, b[f].bytes) << "frame " << f;
            EXPECT_EQ(a[f].dy, b[f].dy) << "frame " << f;
            EXPECT_EQ(a[f].dx, b[f].dx) << "frame " << f;
            EXPECT_EQ(a[f].scanning, b[f].scanning) << "frame " << f;
            EXPECT_EQ(a[f].msSinceGo, b[f].msSinceGo) << "frame " << f;
        }
        EXPECT_EQ(direct.lastFrame().pixelReads, session.lastFrame().pixelReads);
        EXPECT_EQ(direct.lastFrame().invalidReads, session.lastFrame().invalidReads);
        EXPECT_EQ(direct.tracking().posx(), session.tracking().posx());
        EXPECT_EQ(direct.tracking().posy(), session.tracking().posy());
        // The boxes pile up from frame to frame, so this compares the painting of the whole run,
        // in order.
        EXPECT_TRUE(directArea.boxes == area.boxes);
    }

    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    PixelCanvas directArea;
    AcquisitionSession direct{sensor.port(), directArea};

    // The order of these members matters: the line opens the board's device and the link works on
    // the line, so each must be built after the one it uses. They are destroyed in reverse, the
    // session first.
    FakeBoard board;
    std::unique_ptr<SerialLine> line;
    BridgeLink link;
    MemoryPort unused;  // the port behind the board's session, never touched
    PixelCanvas area;
    AcquisitionSession session{unused, area};
    std::int64_t nowMs = 0;
};

TEST(BridgeLinkTest, FramesReadThroughTheBoardAreTheSensorsOwn)
{
    // Each frame's answer in one frame, as the board sends it, and in
    // several, as an answer longer than the board holds comes.
    const struct {
        bool scan;
        std::size_t answerFrame;
    } cases[] = {
        {false, bridge::maxAnswerFrame},
        {true, bridge::maxAnswerFrame},
        {false, 100},
        {true, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scan ? "scan mode" : "normal view");
        SCOPED_TRACE("answer frames of at most " + std::to_string(c.answerFrame) + " bytes");
        FakeBoard::Script script;
        // A frame's answer has at least 324 pixel bytes, and 36 motion bytes more in scan mode, so
        // a limit of 100 splits it into four frames or more.
        script.answerFrame = c.answerFrame;
        BoardFixture f(script);
        f.start(c.scan);
        for (int i = 0; i < 6; ++i) f.frame();
        f.expectTheSame();
        EXPECT_GT(f.session.lastFrame().invalidReads, 0);  // retried pixels came through as they were
        EXPECT_EQ(f.unused.accesses(), 0u);
        // Without this, an answer lost and fetched again could go unnoticed.
        EXPECT_EQ(f.link.resent(), 0u);
        EXPECT_EQ(f.session.sensorInUse({}), "Sensor board on " + f.board.device());
    }
}

TEST(BridgeLinkTest, EachFrameIsOneRequestOfItsTransactions)
{
    for (const bool scan : {false, true}) {
        BoardFixture f;
        f.start(scan);
        f.frame();
        const auto requests = f.board.requests();
        // The greeting is not among them: this board greets by itself when opened, so the link
        // need not ask.
        ASSERT_EQ(requests.size(), 2u);  // wake, one frame
        EXPECT_EQ(requests[0], (std::vector<std::uint8_t>{'W', 0x80, 0x01}));
        std::vector<std::uint8_t> expected{'W', 0x88, 0x00};
        for (int c = 0; c < 18; ++c) {
            // The motion counts are asked for before each column's pixels, since a column is
            // painted at the offset they give. That makes nine bytes a column, 165 for the whole
            // request.
            if (scan) expected.insert(expected.end(), {'R', 0x02, 'R', 0x03});
            // One step covers a whole column: read register 0x08 until 0x40 is set, at most 10
            // times, for each of 18 pixels. The retries happen on the board, with no exchange over
            // the line for each.
            expected.insert(expected.end(), {'P', 0x08, 0x40, 10, 18});
        }
        EXPECT_EQ(requests[1], expected) << (scan ? "scan mode" : "normal view");
    }
}

TEST(BridgeLinkTest, ADamagedAnswerIsFoundAndAskedForAgain)
{
    const struct {
        const char* what;
        FakeBoard::Damage damage;
    } cases[] = {
        {"a wrong CRC", FakeBoard::Damage::Crc},
        {"a lost byte", FakeBoard::Damage::LostByte},
        {"an extra byte", FakeBoard::Damage::ExtraByte},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBoard::Script script;
        script.damage = c.damage;
        // Each is found by the check sum as the answer's last bytes come,
        // not by waiting out its time.
        BoardFixture f{script};
        f.start(false);
        // The board read the lost frame from its sensor, as the direct one
        // does here; the frame asked for again is read 50 ms later on the
        // board's clock.
        f.clock.advance(50'000'000);
        DiscardingArea thrownAway;
        // A session of its own on the same sensor, so that the extra frame is read from the chip
        // but is neither recorded nor painted by `direct`. The fixture's nowMs stays put: both
        // sessions record the next frame at 50 ms, while the sensor's clock stands at 100 ms.
        AcquisitionSession lost{f.sensor.port(), thrownAway};
        lost.frame(0);
        f.frame();
        // Exactly one: the second answer comes whole, and the request is not repeated further.
        EXPECT_EQ(f.link.resent(), 1u);
        f.expectTheSame();
    }
}

TEST(BridgeLinkTest, ADeviceIsTakenOnlyWhenItGreetsAsTheFirmware)
{
    const struct {
        const char* what;
        std::string greeting;
        bool echo;
        PortFault::Kind kind;
        const char* said;
    } cases[] = {
        {"another version", "korvix-bridge 2", false, PortFault::Kind::BoardVersion,
         "runs another version of the Korvix firmware: it greets \"korvix-bridge 2\", and this Korvix speaks "
         "version 1. Flash it."},
        {"another program", "hello", false, PortFault::Kind::NotABoard,
         "is not a Korvix sensor board: it does not greet as its firmware does"},
        {"an echo", "", true, PortFault::Kind::NotABoard, "(it sent \"H\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBoard::Script script;
        script.greeting = c.greeting;
        script.echo = c.echo;
        // The echo sends nothing on its own, so its wait for a greeting is 0 and the link asks at
        // once. The 'H' it asks with comes straight back, which is what the message quotes.
        BoardFixture f{script, {c.echo ? 0 : 10'000, 10'000, 10'000}};
        try {
            f.link.greet();
            ADD_FAILURE() << "greeted";
        } catch (const PortError& e) {
            EXPECT_EQ(e.fault().kind, c.kind);
            EXPECT_NE(explain(e.fault()).find(c.said), std::string::npos) << explain(e.fault());
        }
    }
}

TEST(BridgeLinkTest, ABoardThatDidNotResetIsAskedForItsGreeting)
{
    FakeBoard::Script script;
    script.greetWhenOpened = false;
    FakeBoard board{script};
    const auto line = openSerialLine(board.device());
    // With a first wait of 0 the link spends no time on a greeting that will not come and goes
    // straight to asking.
    BridgeLink link{*line, "", {0, 10'000, 10'000}};
    link.greet();
    EXPECT_EQ(board.requests(), (std::vector<std::vector<std::uint8_t>>{{'H'}}));
}

TEST(BridgeLinkTest, ABoardGoneOrSilentMidScanIsToldAndTheScanKept)
{
    const struct {
        const char* what;
        bool hangUp;
        PortFault::Kind kind;
        const char* said;
    } cases[] = {
        {"unplugged", true, PortFault::Kind::SerialGone, "is gone, unplugged or reset"},
        {"silent", false, PortFault::Kind::BoardSilent, "stopped answering"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The line below picks one of two script fields by the case. The 3 is the number of frames
        // answered before the board fails, so the fourth is the one that throws.
        FakeBoard::Script script;
        (c.hangUp ? script.hangUpAtFrame : script.silentFromFrame) = 3;
        // The silent case has to run out the last of these waits, so it is cut to 200 ms.
        BoardFixture f{script, {10'000, 10'000, 200}};
        f.start(true);
        for (int i = 0; i < 3; ++i) f.frame();
        try {
            // Only the board's session goes on, at the next beat after 50, 100 and 150 ms.
            f.session.frame(200);
            ADD_FAILURE() << "read a frame";
        } catch (const PortError& e) {
            EXPECT_EQ(e.fault().kind, c.kind);
            const std::string said = explain(e.fault(), Remedies{"press Go again", {}, {}, {}, {}});
            EXPECT_NE(said.find(f.board.device() + " " + c.said), std::string::npos) << said;
            EXPECT_NE(said.find("press Go again"), std::string::npos) << said;
        }
        // The frame that failed adds nothing to the recording, and the three before it stay.
        EXPECT_EQ(f.session.recording().frames().size(), 3u);
        EXPECT_TRUE(f.session.scanning());
    }
}

// What korvix-probe prints for `arguments`, on `port`, or through `board`.
std::string probeOutput(const std::vector<std::string>& arguments, PortIo& port, sim::ManualClock& clock,
                        BridgeLink* board = nullptr)
{
    const probe::ParsedOptions parsed = probe::parseOptions(arguments);
    EXPECT_TRUE(parsed.options) << parsed.error;
    testing::ManualTicker ticker{clock};
    probe::Console console;
    // A temporary file takes the place of the terminal, so the output can be read back as text.
    console.out = std::tmpfile();
    EXPECT_EQ(probe::runProbe(*parsed.options, port, ticker, console, nullptr, board), 0);
    // Going back to the start is also what allows reading from a stream that was just written to.
    std::rewind(console.out);
    std::string out;
    // The character is kept as an int: in a char, EOF could not be told from a byte of 0xFF.
    for (int c; (c = std::fgetc(console.out)) != EOF;) out.push_back(static_cast<char>(c));
    std::fclose(console.out);
    return out;
}

TEST(BridgeLinkTest, TheProbesFramesThroughABoardAreTheSensorsOwn)
{
    FakeBoard board;
    const std::string device = "--port=" + board.device();
    const auto parsed = probe::parseOptions({device});
    ASSERT_TRUE(parsed.options);
    // The same option that can name a parallel port chooses the board when it is given a serial
    // device's path.
    EXPECT_EQ(parsed.options->sensor, SensorChoice::Mode::Board);
    EXPECT_EQ(parsed.options->serialDevice, board.device());

    const auto line = openSerialLine(board.device());
    BridgeLink link{*line, "", patient};
    link.greet();
    MemoryPort unused;
    sim::ManualClock boardTicks;
    // This clock serves the probe's ticker alone, as the board's sensor runs on the board's own.
    const std::string through = probeOutput({device, "--frames=4", "--format=csv"}, unused, boardTicks, &link);

    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    // Here the ticker and the sensor share one clock, so the chip moves with the probe's beat.
    EXPECT_EQ(through, probeOutput({"--frames=4", "--format=csv"}, sensor.port(), clock));
    EXPECT_EQ(unused.accesses(), 0u);
}

TEST(BridgeLinkTest, AProbeScanWhoseBoardIsUnpluggedWritesWhatItScanned)
{
    FakeBoard::Script script;
    script.hangUpAtFrame = 2;
    FakeBoard board{script};
    const auto line = openSerialLine(board.device());
    BridgeLink link{*line, "", patient};
    link.greet();
    // The process number keeps test runs going on side by side from writing the same file.
    const std::filesystem::path record = std::filesystem::temp_directory_path() /
                                         ("korvix-board-scan-" + std::to_string(::getpid()) + ".csv");
    // No number of frames is given; the run ends when the board hangs up after two.
    const auto parsed = probe::parseOptions({"--port=" + board.device(), "--scan", "--record=" + record.string()});
    ASSERT_TRUE(parsed.options) << parsed.error;
    MemoryPort unused;
    sim::ManualClock clock;
    testing::ManualTicker ticker{clock};
    probe::Console console;
    console.err = std::tmpfile();
    // The probe reports failure by its exit status even though the recording was written.
    EXPECT_EQ(probe::runProbe(*parsed.options, unused, ticker, console, nullptr, &link), 1);
    std::rewind(console.err);
    std::string said;
    for (int c; (c = std::fgetc(console.err)) != EOF;) said.push_back(static_cast<char>(c));
    std::fclose(console.err);
    EXPECT_NE(said.find("is gone, unplugged or reset"), std::string::npos) << said;
    EXPECT_NE(said.find("wrote " + record.string() + ", a recording of 2 frames"), std::string::npos) << said;
    std::filesystem::remove(record);
}

TEST(SerialLineTest, OpeningAMissingDeviceSaysSo)
{
    try {
        openSerialLine("/dev/korvix-no-such-device");
        ADD_FAILURE() << "opened";
    } catch (const PortError& e) {
        EXPECT_EQ(e.fault().kind, PortFault::Kind::NoSerialDevice);
        // The path is fixed here, so the whole message can be compared; a pseudo-terminal's name
        // changes from run to run, and the tests above search for a part instead.
        EXPECT_EQ(explain(e.fault()), "No serial device /dev/korvix-no-such-device.");
    }
}

}  // namespace
}  // namespace korvix
