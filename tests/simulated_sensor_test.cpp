// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/acquisition_session.h"
#include "simsensor/sensor_registers.h"
#include "simsensor/serial_interface.h"
#include "simsensor/simulated_bus.h"
#include "portio/port_error.h"
#include "support/pixel_canvas.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvix::sim {
namespace {

using korvix::testing::PixelCanvas;

constexpr std::int64_t frameInterval = 50'000'000;

// A straight slide at a steady speed, in sensor pixels per frame interval,
// from (x, y) at time `from`.
class SlidePath : public SensorPath {
public:
    [[nodiscard]] ViewPosition at(std::int64_t ns) const override
    {
        const double frames = double(ns - from_) / frameInterval;
        return {x_ + vx_ * frames, y_ + vy_ * frames};
    }
    void set(double x, double y, double perFrameX, double perFrameY, std::int64_t from = 0)
    {
        x_ = x, y_ = y, vx_ = perFrameX, vy_ = perFrameY, from_ = from;
    }

private:
    double x_ = 300, y_ = 300, vx_ = 0, vy_ = 0;
    std::int64_t from_ = 0;
};

const Surface& page()
{
    static const Surface surface;
    return surface;
}

// The simulated chip on the bus, driven by the program's own acquisition
// session, and by a sensor link of its own for single registers.
struct SimulatedSensorTest : ::testing::Test {
    explicit SimulatedSensorTest(PixelReadiness readiness = {})
        : registers(page(), path, clock, readiness), serial(registers, clock), bus(serial)
    {
        session.wake(0);  // as "Go" does
    }

    void nextFrameTime() { clock.advance(frameInterval); }
    FrameReport drawframe()
    {
        session.frame(0);
        return session.lastFrame();
    }

    ManualClock clock;
    SlidePath path;  // resting at (300, 300)
    SensorRegisters registers;
    SerialInterface serial;
    SimulatedBus bus;
    PortSelection selection{"&h378"};
    SensorLink link{bus, selection};
    PixelCanvas area;
    AcquisitionSession session{bus, area, "&h378"};
};

TEST_F(SimulatedSensorTest, RegistersRoundTripThroughTheSensorLink)
{
    EXPECT_EQ(link.readreg(0x00), 0x01);
    link.writereg(0x00, 0x03);
    EXPECT_EQ(link.readreg(0x00), 0x03);
    // Registers the program does not use read as 0, whatever was written.
    for (std::int16_t address : {std::int16_t{0x01}, std::int16_t{0x04}, std::int16_t{0x09}, std::int16_t{0x7F}}) {
        link.writereg(address, 0xA5);
        EXPECT_EQ(link.readreg(address), 0) << address;
    }
}

TEST_F(SimulatedSensorTest, AFrameShowsTheViewUprightInItsCellsWithItsGreys)
{
    session.setscanmode(false);  // the 18 x 18 grid: cell (c, r) is box (c, r)
    area.boxes.clear();
    const FrameReport report = drawframe();
    ASSERT_EQ(area.boxes.size(), 324u);
    EXPECT_FALSE(report.looksAbsent());
    EXPECT_EQ(registers.viewX(), 300);
    for (const PixelCanvas::Box& box : area.boxes) {
        const int c = int(box.x1), r = int(box.y1);
        const std::uint32_t level = page().level(300 + c, 300 + r);
        EXPECT_EQ(box.colour, grey(level * 4)) << c << "," << r;
    }
}

TEST_F(SimulatedSensorTest, TheFirstPixelOfADumpIsMarkedAndTheDumpRestartsOnWrite)
{
    const std::int16_t first = link.readreg(0x08);
    EXPECT_EQ(first & 0xC0, 0xC0);
    EXPECT_EQ(first & 0x3F, page().level(300, 317));  // column 0, bottom row
    const std::int16_t second = link.readreg(0x08);
    EXPECT_EQ(second & 0xC0, 0x40);
    EXPECT_EQ(second & 0x3F, page().level(300, 316));
    link.writereg(0x08, 0x00);
    EXPECT_EQ(link.readreg(0x08), first);
}

TEST_F(SimulatedSensorTest, NotReadyReadsMakeTheRetryRunWithoutMovingTheDump)
{
    // Every seventh pixel read is not ready: the frame needs one extra read
    // for each six good ones, and still paints the true view.
    session.setscanmode(false);
    area.boxes.clear();
    const FrameReport report = drawframe();
    EXPECT_GT(report.invalidReads, 40);
    EXPECT_EQ(report.pixelReads, 324 + report.invalidReads);
    for (const PixelCanvas::Box& box : area.boxes) {
        EXPECT_EQ(box.colour, grey(page().level(300 + int(box.x1), 300 + int(box.y1)) * 4u));
    }
}

struct NeverReadySensorTest : SimulatedSensorTest {
    NeverReadySensorTest() : SimulatedSensorTest(PixelReadiness{0, true}) {}
};

TEST_F(NeverReadySensorTest, EveryPixelCostsTheWholeRetryBudget)
{
    const FrameReport report = drawframe();
    EXPECT_EQ(report.pixelReads, 3240);
    EXPECT_EQ(report.invalidReads, 3240);
    EXPECT_EQ(area.boxes.size(), 324u);
}

TEST_F(SimulatedSensorTest, ADozingChipHasNoPixelsToGive)
{
    link.writereg(0x00, 0x00);
    EXPECT_EQ(link.readreg(0x08) & 0x40, 0);
    link.writereg(0x00, 0x01);
    EXPECT_EQ(link.readreg(0x08) & 0x40, 0x40);
}

TEST_F(SimulatedSensorTest, TheEmptyPortReadsAllOnes)
{
    selection.choose("&h278");
    session.choosePort("&h278");
    for (std::int16_t address : {std::int16_t{0x00}, std::int16_t{0x02}, std::int16_t{0x03}, std::int16_t{0x08}}) {
        EXPECT_EQ(link.readreg(address), 255);
    }
    session.setscanmode(false);
    area.boxes.clear();
    const FrameReport report = drawframe();
    EXPECT_TRUE(report.looksAbsent());
    for (const PixelCanvas::Box& box : area.boxes) EXPECT_EQ(box.colour, 0xFCFCFCu);
}

TEST_F(SimulatedSensorTest, PortsTheProgramNeverUsesAreRefused)
{
    EXPECT_THROW(bus.Out32(0x37A, 0), PortError);  // control register
    EXPECT_THROW(bus.Inp32(0x378), PortError);     // the data register is only written
    EXPECT_THROW(bus.Out32(0x3BC, 0), PortError);
    EXPECT_THROW(bus.Inp32(0x3BD), PortError);
    try {
        bus.Inp32(0x3BD);
    } catch (const PortError& e) {
        EXPECT_STREQ(e.what(), "No parallel port at &h3BC.") << "the base, as every backend says it";
    }
}

TEST_F(SimulatedSensorTest, MotionCountsFollowTheSlideAndClearWhenRead)
{
    const struct {
        double perFrameX, perFrameY;
        int dx, dy;
    } cases[] = {
        {11, 0, 10, 0},    // right: positive horizontal
        {-11, 0, -10, 0},
        {0, -11, 0, 10},   // up the page: positive vertical
        {0, 5.5, 0, -5},   // down the page: negative vertical
        {500, 500, 127, -128},  // a slide too fast saturates
    };
    for (const auto& c : cases) {
        const std::int64_t now = clock.nanoseconds();
        path.set(300, 300, 0, 0, now);
        link.readreg(0x02);
        link.readreg(0x03);
        path.set(300, 300, c.perFrameX, c.perFrameY, now);
        clock.advance(frameInterval);
        EXPECT_EQ(static_cast<std::int8_t>(link.readreg(0x03)), c.dx) << c.perFrameX;
        EXPECT_EQ(static_cast<std::int8_t>(link.readreg(0x02)), c.dy) << c.perFrameY;
        EXPECT_EQ(link.readreg(0x03), 0) << "a read clears the count";
        EXPECT_EQ(link.readreg(0x02), 0);
    }
}

TEST_F(SimulatedSensorTest, FractionsOfACountCarryOverSoNoDriftBuildsUp)
{
    path.set(300, 300, 0.3, 0);
    link.readreg(0x03);
    int total = 0;
    for (int i = 0; i < 110; ++i) {
        clock.advance(frameInterval);
        total += static_cast<std::int8_t>(link.readreg(0x03));
    }
    EXPECT_EQ(total, 30);  // 33 pixels are 30 counts
}

TEST_F(SimulatedSensorTest, ScanModeBuildsAMosaicOfTheSurface)
{
    // Slide right and up the page, then down: 11 pixels a frame is exactly
    // 10 counts, so the program's own rounding adds nothing.
    session.setscanmode(true);
    const int startX = 300, startY = 300;
    const double posx0 = session.tracking().posx();
    const int posy0 = session.tracking().posy();
    path.set(startX, startY, 11, -11);
    link.readreg(0x02);
    link.readreg(0x03);
    for (int frame = 0; frame < 12; ++frame) {
        drawframe();
        nextFrameTime();
    }
    EXPECT_EQ(session.tracking().posx(), posx0 + 11 * 11 * 1.1 * (10.0 / 11));
    EXPECT_EQ(session.tracking().posy(), posy0 - 121);

    // Every painted pixel shows the surface point under it.
    const int originX = int(posx0) - startX;  // surface x of area pixel 0
    const int originY = posy0 - startY;
    int painted = 0;
    for (int y = 0; y < 405; ++y) {
        for (int x = 0; x < 493; ++x) {
            const Rgb24 colour = area.at(x, y);
            if (colour == PixelCanvas::background) continue;
            ++painted;
            ASSERT_EQ(colour, grey(page().level(x - originX, y - originY) * 4u)) << x << "," << y;
        }
    }
    // Twelve 18 x 18 views, overlapping by 7 on each axis.
    EXPECT_EQ(painted, 12 * 18 * 18 - 11 * 7 * 7);
}

TEST_F(SimulatedSensorTest, ABrokenTransactionIsForgottenAfterAPause)
{
    const std::int16_t config = link.readreg(0x00);
    // Half an address byte, then stray values on the unused data lines.
    for (int v : {0x00, 0x80, 0x08, 0x88, 0x00, 0x80, 0x7F, 0xFF, 0x01}) bus.Out32(0x378, static_cast<std::int16_t>(v));
    // Without a pause the chip is still mid-transaction: this read is garbled.
    EXPECT_NE(link.readreg(0x00), config);
    // After the time-out, the next transaction starts afresh.
    clock.advance(SerialInterface::resyncTimeout + 1);
    EXPECT_EQ(link.readreg(0x00), config);
}

TEST_F(SimulatedSensorTest, NoHostBehaviourWedgesTheChip)
{
    std::srand(7);
    for (int round = 0; round < 50; ++round) {
        const int n = std::rand() % 200;
        for (int i = 0; i < n; ++i) {
            bus.Out32(0x378, static_cast<std::int16_t>(std::rand() & 0xFF));
            if (std::rand() % 3 == 0) bus.Inp32(0x379);
        }
        clock.advance(SerialInterface::resyncTimeout + 1);
        link.writereg(0x00, 0x01);
        ASSERT_EQ(link.readreg(0x00), 0x01) << "round " << round;
        clock.advance(SerialInterface::resyncTimeout + 1);
    }
}

}  // namespace
}  // namespace korvix::sim
