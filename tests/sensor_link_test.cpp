// SPDX-License-Identifier: GPL-3.0-or-later
#include "portio/memory_port.h"
#include "sensor/sensor_link.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace korvix {
namespace {

using Access = MemoryPort::Access;

// Writes the log the way the protocol's worked sequences are written: data
// register values in hex, "R" for a status read, e.g. "08 88 00 80 R".
std::string wire(const std::vector<Access>& log)
{
    std::ostringstream out;
    for (const Access& a : log) {
        if (!out.str().empty()) out << ' ';
        if (a.kind == Access::Kind::Read) {
            out << 'R';
        } else {
            // Room for two hex digits and the terminating zero; snprintf writes no more than that.
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", unsigned(a.value));
            out << hex;
        }
    }
    return out.str();
}

// Joins n copies with single spaces and none at either end, so that results can be chained with a
// literal space: times(2, "00 80") is "00 80 00 80".
std::string times(int n, const std::string& s)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += (out.empty() ? "" : " ") + s;
    return out;
}

struct LinkFixture : ::testing::Test {
    // The body runs after the members are built, and logging is on before a test makes its first
    // transaction.
    LinkFixture() { port.setLogging(true); }
    MemoryPort port;
    PortSelection selection{"&h378"};
    SensorLink link{port, selection};
};

using SensorLinkTest = LinkFixture;

// Each bit sent takes two writes, with bit 3 holding the data and bit 7 going low and then high:
// "00 80" is a 0 and "08 88" a 1. A write sends a 1, seven address bits and eight value bits,
// highest first. So register 0x08, 0001000 in seven bits, starts "08 88", three zeros, "08 88".
TEST_F(SensorLinkTest, WritesAndReadsMakeTheWorkedWireSequences)
{
    // For each bit read, the link raises bit 7 with the data bit high and then reads the status
    // once. The two equal writes before this tail repeat the last address bit with bit 7 high: "80
    // 80" after a 0 and "88 88" after a 1.
    const std::string readTail = times(8, "08 88 R");
    const struct {
        const char* what;
        bool read;
        int address;
        int value;
        std::string expected;
    } cases[] = {
        {"writereg(0x00, 0x01)", false, 0x00, 0x01, "08 88 " + times(14, "00 80") + " 08 88"},
        {"writereg(0x08, 0x00)", false, 0x08, 0x00, "08 88 " + times(3, "00 80") + " 08 88 " + times(11, "00 80")},
        {"readreg(0x08)", true, 0x08, 0, times(4, "00 80") + " 08 88 " + times(3, "00 80") + " 80 80 " + readTail},
        {"readreg(0x02)", true, 0x02, 0, times(6, "00 80") + " 08 88 00 80 80 80 " + readTail},
        {"readreg(0x03)", true, 0x03, 0, times(6, "00 80") + " 08 88 08 88 88 88 " + readTail},
        // The direction bit is the link's: a write always sets it, a read clears it.
        {"readreg(0x88) reads register 0x08", true, 0x88, 0,
         times(4, "00 80") + " 08 88 " + times(3, "00 80") + " 80 80 " + readTail},
        {"writereg(0x88, 0x00) is writereg(0x08, 0x00)", false, 0x88, 0x00,
         "08 88 " + times(3, "00 80") + " 08 88 " + times(11, "00 80")},
        // Only the value's low byte reaches the wire.
        {"writereg(0x00, 0x101)", false, 0x00, 0x101, "08 88 " + times(14, "00 80") + " 08 88"},
        {"writereg(0x00, -1)", false, 0x00, -1, "08 88 " + times(7, "00 80") + " " + times(8, "08 88")},
    };
    for (const auto& c : cases) {
        // Starts each case with an empty log, so its sequence is compared alone.
        port.clearLog();
        if (c.read) {
            link.readreg(static_cast<std::int16_t>(c.address));
        } else {
            link.writereg(static_cast<std::int16_t>(c.address), static_cast<std::int16_t>(c.value));
        }
        EXPECT_EQ(wire(port.log()), c.expected) << c.what;
        for (const Access& a : port.log()) {
            // Data goes to the base port and the status is read from the port one above it.
            EXPECT_EQ(a.port, a.kind == Access::Kind::Write ? 0x378 : 0x379) << c.what;
        }
    }
}

TEST_F(SensorLinkTest, ReadAssemblesTheByteFromStatusBit5MostSignificantFirst)
{
    const struct {
        // One status value for each bit read: the first weighs 128 and the last 1.
        std::vector<std::uint8_t> status;
        int expected;
    } cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 255},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0},
        {{0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 128},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20}, 1},
        // Only bit 5 counts: the other status lines carry nothing.
        {{0xDF, 0xDF, 0xDF, 0xDF, 0xDF, 0xDF, 0xDF, 0xDF}, 0},
        {{0x20, 0xDF, 0x20, 0xDF, 0x20, 0xDF, 0x20, 0xDF}, 0xAA},
    };
    for (const auto& c : cases) {
        port.scriptStatus(c.status);
        EXPECT_EQ(link.readreg(0x08), c.expected);
        // Nothing may be left over, or the next case would begin with bits of this one.
        EXPECT_EQ(port.scriptLeft(), 0u);
    }
}

TEST_F(SensorLinkTest, ANewPortChoiceTakesEffectAtTheVeryNextTransaction)
{
    // Uses the first port once before the change, so a link that kept its earlier port would be
    // caught below.
    link.writereg(0x00, 0x01);
    selection.choose("&h278");
    port.clearLog();
    link.readreg(0x02);
    // A read is 16 writes for direction and address, 2 for the turnaround and 16 for the data
    // bits, plus 8 status reads: 42 accesses.
    ASSERT_EQ(port.log().size(), 42u);
    for (const Access& a : port.log()) {
        EXPECT_EQ(a.port, a.kind == Access::Kind::Write ? 0x278 : 0x279);
    }
}

TEST_F(SensorLinkTest, ASelectionThatIsNotAPortTouchesNoPort)
{
    selection.choose("&h0");
    EXPECT_THROW(link.writereg(0x00, 0x01), PortSelectionError);
    EXPECT_THROW(link.readreg(0x08), PortSelectionError);
    // The selection must be checked before the first access, for writes and reads alike, so a
    // refused transaction never stops halfway.
    EXPECT_EQ(port.accesses(), 0u);
}

}  // namespace
}  // namespace korvix
