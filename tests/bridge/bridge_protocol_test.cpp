// SPDX-License-Identifier: GPL-3.0-or-later
// The board's firmware, as built, in simavr with the simulated chip on its
// pins: the protocol spoken to it frame by frame over its serial port.
#include "board_client.h"
#include "paced_sensor.h"

#include "sensor/port_selection.h"
#include "sensor/sensor_link.h"
#include "simsensor/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using korvix::bridge::Answer;
using korvix::bridge::frame;
using korvix::bridge::SimulatedBoard;
using Bytes = std::vector<std::uint8_t>;

const std::string greeting = "korvix-bridge 1";

Bytes greetingPayload()
{
    Bytes payload{0};
    payload.insert(payload.end(), greeting.begin(), greeting.end());
    return payload;
}

// The operations carried out on the same chip straight through a parallel
// port, as Korvix reads it: what the board must answer, byte for byte.
class DirectChip {
public:
    Bytes carryOut(const Bytes& ops)
    {
        Bytes read{0};
        for (std::size_t at = 0; at < ops.size();) {
            switch (ops[at]) {
            case 'H':
                read.insert(read.end(), greeting.begin(), greeting.end());
                at += 1;
                break;
            case 'W':
                link_.writereg(ops[at + 1] & 0x7F, ops[at + 2]);
                at += 3;
                break;
            case 'R':
                read.push_back(static_cast<std::uint8_t>(link_.readreg(ops[at + 1])));
                at += 2;
                break;
            default:  // 'P'
                for (int n = 0; n < ops[at + 4]; ++n) {
                    for (int t = 0; t < ops[at + 3]; ++t) {
                        const auto value = static_cast<std::uint8_t>(link_.readreg(ops[at + 1]));
                        read.push_back(value);
                        if ((value & ops[at + 2]) != 0) break;
                    }
                }
                at += 5;
            }
        }
        return read;
    }

private:
    korvix::sim::ManualClock clock_;
    korvix::bridge::PacedSensor chip_{clock_};
    korvix::PortSelection selection_;
    korvix::SensorLink link_{chip_.port(), selection_};
};

// One frame's request as Korvix makes it: the dump restarted, then each
// column's motion (in scan mode) and its 18 pixels.
Bytes frameRequest(bool scan)
{
    Bytes ops{'W', 0x88, 0x00};
    for (int column = 0; column < 18; ++column) {
        if (scan) ops.insert(ops.end(), {'R', 0x02, 'R', 0x03});
        ops.insert(ops.end(), {'P', 0x08, 0x40, 10, 18});
    }
    return ops;
}

class BoardTest : public ::testing::Test {
protected:
    BoardTest() : board(BRIDGE_SIM, BRIDGE_FIRMWARE, {"--timing"}) {}

    void SetUp() override
    {
        const auto hello = board.receive();
        ASSERT_TRUE(hello) << "the board never greeted";
        EXPECT_EQ(hello->sequence, 0);
        EXPECT_EQ(hello->payload, greetingPayload());
    }

    // Sends one request and gathers its whole answer, however many frames
    // it comes in; the status is the first byte.
    Bytes ask(std::uint8_t sequence, const Bytes& ops, int* frames = nullptr)
    {
        board.send(frame(sequence, ops));
        Bytes whole;
        for (int count = 1;; ++count) {
            const auto answer = board.receive();
            if (!answer) {
                ADD_FAILURE() << "no answer to request " << int{sequence};
                return whole;
            }
            EXPECT_EQ(answer->sequence, sequence);
            EXPECT_LE(answer->payload.size(), 1024u);
            if (answer->payload.empty()) return whole;
            if (whole.empty()) whole.push_back(answer->payload[0]);
            whole.insert(whole.end(), answer->payload.begin() + 1, answer->payload.end());
            if (answer->payload[0] != 4) {
                whole[0] = answer->payload[0];
                if (frames) *frames = count;
                return whole;
            }
            EXPECT_EQ(answer->payload.size(), 1024u) << "a frame with more to follow is full";
        }
    }

    // The next report of the harness that starts with `word`.
    std::string reportOf(const std::string& word)
    {
        for (;;) {
            const auto line = board.report();
            if (!line) return "";
            if (line->rfind(word + " ", 0) == 0) return line->substr(word.size() + 1);
        }
    }

    // The harness's figures of the next answer frame the board sent.
    struct FrameFigures {
        unsigned long shortestStep = 0;  // cycles
        unsigned long clockEdges = 0;    // since the board's reset
        unsigned long lost = 0;          // received bytes lost to overruns
        unsigned long shortestHold = 0;  // cycles, a read's address to its data
    };
    FrameFigures frameFigures()
    {
        std::istringstream line(reportOf("frame"));
        double in = 0, out = 0, us = 0;
        FrameFigures figures;
        line >> in >> out >> us >> figures.shortestStep >> figures.clockEdges >> figures.lost >> figures.shortestHold;
        EXPECT_TRUE(line) << "no figures for a frame";
        return figures;
    }

    SimulatedBoard board;
};

TEST_F(BoardTest, GreetsOnHelloAndAgainWhenItsPortIsOpened)
{
    // Its pins were given their levels before their directions: the clock
    // made no edge on the way to its greeting.
    EXPECT_EQ(frameFigures().clockEdges, 0u);
    EXPECT_EQ(ask(7, {'H'}), greetingPayload());
    board.reopen();
    const auto again = board.receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sequence, 0);
    EXPECT_EQ(again->payload, greetingPayload());
    frameFigures();  // the hello's
    EXPECT_EQ(frameFigures().clockEdges, 0u);
}

// Each request's answer is what the same operations read from the same chip
// through a parallel port, byte for byte, in one session after another.
TEST_F(BoardTest, OperationsReadWhatAParallelPortReads)
{
    const struct {
        const char* what;
        Bytes ops;
    } requests[] = {
        {"a dozing chip: every pixel read is not ready, 10 tries each", {'W', 0x88, 0x00, 'P', 0x08, 0x40, 10, 18}},
        {"configuration written and read back: the chip wakes", {'W', 0x80, 0x01, 'R', 0x00}},
        {"a frame", frameRequest(false)},
        {"a frame in scan mode", frameRequest(true)},
        {"a pixel read until bit 7, at most 3 tries, and hellos between", {'H', 'P', 0x08, 0x80, 3, 40, 'H', 'R', 0x7F}},
        {"another frame in scan mode", frameRequest(true)},
    };
    DirectChip direct;
    std::uint8_t sequence = 1;
    for (const auto& request : requests) {
        SCOPED_TRACE(request.what);
        EXPECT_EQ(ask(sequence++, request.ops), direct.carryOut(request.ops));
    }
}

TEST_F(BoardTest, AnAnswerLongerThanOneFrameComesInFull1024ByteFrames)
{
    // The chip dozes: every pixel takes its ten tries, 3,240 reads.
    int frames = 0;
    const Bytes ops = frameRequest(false);
    const Bytes answer = ask(3, ops, &frames);
    EXPECT_EQ(answer, DirectChip().carryOut(ops));
    EXPECT_EQ(answer.size(), 3241u);
    EXPECT_EQ(frames, 4);
}

TEST_F(BoardTest, ARequestItCannotCarryOutIsAnsweredWithItsStatusAndNothingDone)
{
    const struct {
        const char* what;
        Bytes ops;
        std::uint8_t status;
    } refused[] = {
        {"an unknown operation after a write", {'W', 0x80, 0x05, 'Z'}, 1},
        {"a read cut short by the payload's end", {'W', 0x80, 0x05, 'R'}, 2},
        {"a poll cut short", {'W', 0x80, 0x05, 'P', 0x08, 0x40, 10}, 2},
        {"an answer that could pass 4096 bytes", {'W', 0x80, 0x05, 'P', 0x08, 0x40, 255, 17}, 3},
    };
    std::uint8_t sequence = 10;
    for (const auto& request : refused) {
        SCOPED_TRACE(request.what);
        EXPECT_EQ(ask(sequence++, request.ops), Bytes{request.status});
        // The write before the fault was not carried out.
        EXPECT_EQ(ask(sequence++, {'R', 0x00}), (Bytes{0, 0x00}));
    }
    // At the limit it is carried out: the dozing chip's 4095 reads and the
    // status, in five frames.
    int frames = 0;
    EXPECT_EQ(ask(sequence, {'P', 0x08, 0x40, 255, 16, 'P', 0x08, 0x40, 15, 1}, &frames).size(), 4096u);
    EXPECT_EQ(frames, 5);
}

// A frame that does not come whole is never answered: the next request is.
TEST_F(BoardTest, AFrameWithAFaultIsDroppedAndTheNextAnswered)
{
    Bytes wrongCrc = frame(41, {'R', 0x00});
    wrongCrc.back() ^= 0x01;
    Bytes tooLong = frame(42, {'H'});
    tooLong[2] = 0x01;
    tooLong[3] = 0x02;  // 513 bytes
    Bytes stray = {0x00, 0x5A, 0xFF};
    const struct {
        const char* what;
        Bytes before;
    } faults[] = {
        {"a wrong CRC", wrongCrc},
        {"a length over the limit", tooLong},
        {"stray bytes before a frame", stray},
        {"an extra byte inside a frame", {0xA5, 43, 0x01, 0x00, 0x55, 'H', 0x00, 0x00}},
    };
    std::uint8_t sequence = 50;
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.what);
        Bytes both = fault.before;
        const Bytes next = frame(sequence, {'H'});
        both.insert(both.end(), next.begin(), next.end());
        board.send(both);
        const auto answer = board.receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->sequence, sequence);
        EXPECT_EQ(answer->payload, greetingPayload());
        ++sequence;
    }
}

// A byte lost on the way: the frame waits for it no longer than 5 ms of
// the board's time, then the next frame is understood.
TEST_F(BoardTest, AFrameThatPausesMoreThan5msIsDropped)
{
    Bytes cut = frame(60, {'R', 0x00});
    cut.pop_back();
    board.send(cut);
    const std::string idle = reportOf("idle");
    ASSERT_FALSE(idle.empty()) << "the board never gave up on the cut frame";
    const double waitedMs = std::stod(idle) / 16000.0;
    EXPECT_GT(waitedMs, 5.0);
    EXPECT_LT(waitedMs, 5.2);
    const auto answer = (board.send(frame(61, {'H'})), board.receive());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->sequence, 61);
}

// Every step of the waveform takes at least 1 us, and every received byte
// is taken from the chip's two-byte buffer in time.
TEST_F(BoardTest, KeepsTheWaveformsStepsAndTheLinesPace)
{
    ask(69, {'W', 0x80, 0x01});  // awake: the frame's answer is one frame
    // A frame's request, and a hello that arrives while it is carried out.
    Bytes requests = frame(70, frameRequest(true));
    const Bytes hello = frame(71, {'H'});
    requests.insert(requests.end(), hello.begin(), hello.end());
    board.send(requests);
    for (std::uint8_t sequence = 70; sequence < 72; ++sequence) {
        const auto answer = board.receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->sequence, sequence);
    }
    frameFigures();  // the greeting's
    frameFigures();  // the wake-up's
    for (int i = 0; i < 2; ++i) {
        const FrameFigures figures = frameFigures();
        EXPECT_GE(figures.shortestStep, 16u);  // cycles of 16 MHz
        EXPECT_GE(figures.shortestHold, 48u);  // three steps
        EXPECT_EQ(figures.lost, 0u);
    }
}

TEST(BoardEcho, AFirmwareThatEchoesSendsTheRequestBack)
{
    SimulatedBoard echo(BRIDGE_SIM, ECHO_FIRMWARE);
    echo.send(frame(5, {'H'}));
    const auto back = echo.receive();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sequence, 5);
    EXPECT_EQ(back->payload, Bytes{'H'});
}

}  // namespace
