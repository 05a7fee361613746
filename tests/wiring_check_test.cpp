// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/acquisition_session.h"
#include "app/wiring_words.h"
#include "imaging/discarding_area.h"
#include "portio/memory_port.h"
#include "simsensor/simulated_sensor.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvix {
namespace {

// A parallel port with only wires on it: status bit 5 shows what `line`
// makes of the PC's data output (data register bit 3). Every access is logged.
class WiredPort : public MemoryPort {
public:
    // `line` gets the last data output and the number of the read, counted from 0, so a fault can
    // depend on either.
    explicit WiredPort(std::function<bool(bool dataOut, int read)> line) : line_(std::move(line))
    {
        setLogging(true);
    }
    void Out32(std::int16_t port, std::int16_t value) override
    {
        // Kept before the write is passed on, so the next read sees it: 0x88 gives true, 0x80
        // gives false.
        dataOut_ = (value & 0x08) != 0;
        MemoryPort::Out32(port, value);
    }
    std::int16_t Inp32(std::int16_t port) override
    {
        // 0xFF and 0xDF differ in bit 5 alone. The value is scripted just before the base class
        // reads it, so the read is also logged there.
        scriptStatus({std::uint8_t(line_(dataOut_, reads_++) ? 0xFF : 0xDF)});
        return MemoryPort::Inp32(port);
    }

private:
    std::function<bool(bool, int)> line_;
    // Stands for the output until the first write replaces it.
    bool dataOut_ = true;
    int reads_ = 0;
};

std::int16_t lastWrite(const MemoryPort& port)
{
    // Searched from the newest access back, skipping reads; -1 means that nothing was written.
    for (auto a = port.log().rbegin(); a != port.log().rend(); ++a) {
        if (a->kind == MemoryPort::Access::Kind::Write) return a->value;
    }
    return -1;
}

WiringReport checkWiring(PortIo& port, const char* portText)
{
    // Declared before the session that paints on it, so it outlives it. The session is gone on
    // return, and the tests look at the port's log after that.
    DiscardingArea area;
    AcquisitionSession session{port, area, portText};
    return session.checkWiring();
}

std::string joined(const std::vector<std::string>& sentences)
{
    std::string text;
    // Each sentence ends in a newline, which lets a test match the end of one together with the
    // start of the next.
    for (const std::string& s : sentences) text += s + "\n";
    return text;
}

TEST(WiringCheck, EachLineFaultIsFoundAndSaidInWiringWords)
{
    const struct {
        const char* what;
        std::function<bool(bool, int)> line;
        LineCheck::Finding finding;
        const char* says;
    } cases[] = {
        {"stuck high", [](bool, int) { return true; }, LineCheck::Finding::StuckHigh, "check that pin 12 is joined"},
        {"stuck low", [](bool, int) { return false; }, LineCheck::Finding::StuckLow, "a short to ground at pin 12"},
        {"flickering", [](bool out, int read) { return read % 3 == 0 ? !out : out; }, LineCheck::Finding::Flickers,
         "follows pin 5 on only 10 of 16 reads: look for a bad contact"},
    };
    // The flickering line is inverted on reads 0, 3, 6, 9, 12 and 15, so 6 of 16 reads are wrong
    // and 10 follow, as its expected sentence says.
    for (const auto& c : cases) {
        WiredPort port{c.line};
        const WiringReport report = checkWiring(port, "&h378");
        EXPECT_EQ(report.line.finding, c.finding) << c.what;
        EXPECT_FALSE(report.passed()) << c.what;
        EXPECT_FALSE(report.frameRead) << c.what << ": no frame on a broken line";
        EXPECT_NE(joined(wiringSentences(report)).find(c.says), std::string::npos) << joined(wiringSentences(report));

        // A few dozen accesses, on the data and status registers alone, with
        // the clock high throughout, ending at clock high, data high.
        EXPECT_LE(port.accesses(), 40u) << c.what;
        for (const MemoryPort::Access& a : port.log()) {
            if (a.kind == MemoryPort::Access::Kind::Write) {
                EXPECT_EQ(a.port, 0x378);
                // The two values differ in bit 3, the data output; bit 7, the clock, is set in
                // both.
                EXPECT_TRUE(a.value == 0x80 || a.value == 0x88) << c.what << ": " << a.value;
            } else {
                EXPECT_EQ(a.port, 0x379);
            }
        }
        // A broken line must still leave the port in its resting state, though the check stops
        // before reading a frame.
        EXPECT_EQ(lastWrite(port), 0x88) << c.what;
    }
}

TEST(WiringCheck, ALoopThatFollowsButNoSensorAnswersIsAFault)
{
    // Pin 12 simply repeats pin 5, as a bare wire would. The line check is satisfied, so the fault
    // can show only in the frame that follows, and passed() has to take both into account.
    WiredPort port{[](bool out, int) { return out; }};
    const WiringReport report = checkWiring(port, "&h378");
    EXPECT_EQ(report.line.finding, LineCheck::Finding::Follows);
    // The assertion stops the test here if no frame was read, since the sentence looked for below
    // depends on one.
    ASSERT_TRUE(report.frameRead);
    EXPECT_FALSE(report.passed());
    EXPECT_NE(joined(wiringSentences(report)).find("no sensor answers on &h378: check the sensor's 5 V power, its clock "
                                              "on pin 9"),
              std::string::npos)
        << joined(wiringSentences(report));
    EXPECT_EQ(lastWrite(port), 0x88) << "clock high, data high";
}

TEST(WiringCheck, TheSimulatedSensorPassesAndItsEmptyPortFloats)
{
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    const WiringReport report = checkWiring(sensor.port(), "&h378");
    EXPECT_TRUE(report.passed()) << joined(wiringSentences(report));
    const std::string said = joined(wiringSentences(report));
    EXPECT_NE(said.find("The sensor answers on &h378: "), std::string::npos) << said;
    EXPECT_NE(said.find("% of pixel reads came back not ready.\nIts frame: levels "), std::string::npos) << said;

    // The same sensor object is asked through its other port, where nothing answers. An open input
    // reads high, which is reported as stuck high.
    const WiringReport empty = checkWiring(sensor.port(), "&h278");
    EXPECT_EQ(empty.line.finding, LineCheck::Finding::StuckHigh);
    EXPECT_FALSE(empty.passed());
}

}  // namespace
}  // namespace korvix
