#include "imaging/frame_capture.h"
#include "portio/memory_port.h"
#include "portio/parport_list.h"
#include "portio/port_error.h"
#include "portio/ppdev_ports.h"
#include "simsensor/simulated_sensor.h"
#include "support/fake_ppdev.h"
#include "support/pixel_canvas.h"
#include "support/port_failure.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace korvix {
namespace {

namespace fs = std::filesystem;
using testing::FakePpdev;

// A private copy of the kernel's port list, in a temporary folder.
class FakeParportList {
public:
    FakeParportList() : dir_(fs::temp_directory_path() / ("korvix-parport-" + std::to_string(::getpid())))
    {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~FakeParportList() { fs::remove_all(dir_); }

    void add(const std::string& name, const std::string& baseAddr)
    {
        fs::create_directories(dir_ / name);
        std::ofstream(dir_ / name / "base-addr") << baseAddr;
    }
    [[nodiscard]] std::string path() const { return dir_.string(); }

private:
    fs::path dir_;
};

TEST(ParportList, ReadsBaseAddressesAndDevicesInPortOrder)
{
    FakeParportList list;
    list.add("parport1", "632\t1656\n");
    list.add("parport0", "888\t1912\n");
    list.add("parport10", "956\t-1\n");
    list.add("default", "");      // the kernel's own settings, not a port
    list.add("parport2", "junk");  // unreadable: skipped
    list.add("parport3", "0\n");
    fs::create_directories(fs::path(list.path()) / "parport4");  // no base-addr
    const std::vector<ParportEntry> ports = readParportList(list.path(), "/dev");
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].base, 0x378);
    EXPECT_EQ(ports[0].device, "/dev/parport0");
    EXPECT_EQ(ports[1].base, 0x278);
    EXPECT_EQ(ports[1].device, "/dev/parport1");
    EXPECT_EQ(ports[2].base, 0x3BC);
    EXPECT_EQ(ports[2].device, "/dev/parport10");
    EXPECT_TRUE(readParportList(list.path() + "/missing").empty());
}

// The real backend, on a faked kernel, wired to the simulated sensor.
struct PpdevPortsTest : ::testing::Test {
    PpdevPortsTest() { link.writereg(0x00, 0x01); }

    static std::vector<ParportEntry> onePort() { return {{0x378, "/dev/parport0"}}; }

    template <typename F>
    static std::string failure(F action)
    {
        return testing::portFailure(action);
    }

    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    FakePpdev kernel{sensor.port()};
    PpdevPorts ports{onePort(), std::chrono::milliseconds(100)};
    PortSelection selection;
    SensorLink link{ports, selection};
};

TEST_F(PpdevPortsTest, WholeFramesRunWithOneIoctlPerPortAccess)
{
    EXPECT_EQ(kernel.opens, 1);
    EXPECT_EQ(kernel.claims, 1);
    testing::PixelCanvas area;
    ScanTracking tracking{link, area};
    FrameCapture capture{link, tracking, area};
    tracking.setscanmode(false);
    for (bool scan : {false, true}) {
        if (scan) tracking.setscanmode(true);
        area.boxes.clear();
        const long before = kernel.portIoctls;
        const FrameReport report = capture.drawframe();
        const long expected = 32 + 42 * (report.pixelReads + (scan ? 36 : 0));
        EXPECT_EQ(kernel.portIoctls - before, expected) << (scan ? "scan" : "normal");
        EXPECT_FALSE(report.looksAbsent());
        ASSERT_EQ(area.boxes.size(), 324u);
        if (!scan) {
            for (const auto& box : area.boxes) {
                const sim::SensorRegisters& chip = sensor.registers();
                const auto level = sensor.surface().level(chip.viewX() + int(box.x1), chip.viewY() + int(box.y1));
                EXPECT_EQ(box.colour, grey(level * 4u));
            }
        }
    }
    EXPECT_EQ(kernel.opens, 1) << "opened and claimed once, kept";
    EXPECT_EQ(kernel.claims, 1);
}

TEST_F(PpdevPortsTest, TheDeviceIsReleasedAndClosedAtTheEnd)
{
    {
        PpdevPorts other{onePort()};
        other.Inp32(0x379);
        EXPECT_TRUE(kernel.claimed);
    }
    EXPECT_FALSE(kernel.claimed);
    EXPECT_FALSE(kernel.isOpen);
    EXPECT_GE(kernel.releases, 1);
}

TEST_F(PpdevPortsTest, AccessesOutsideTheTwoRegistersAreRefusedWithoutASystemCall)
{
    const long before = kernel.portIoctls;
    const struct {
        bool write;
        std::int16_t port;
        const char* message;
    } cases[] = {
        {true, 0x37A, "Korvix never writes &h37A on the parallel port at &h378."},
        {false, 0x37A, "Korvix never reads &h37A on the parallel port at &h378."},
        {true, 0x379, "Korvix never writes &h379 on the parallel port at &h378."},
        {false, 0x378, "Korvix never reads &h378 on the parallel port at &h378."},
        {true, 0x278, "No parallel port at &h278; this machine has &h378 (/dev/parport0): choose it in the port list."},
        {false, 0x279, "No parallel port at &h278; this machine has &h378 (/dev/parport0): choose it in the port list."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure([&] { c.write ? ports.Out32(c.port, 0) : void(ports.Inp32(c.port)); }), c.message);
    }
    EXPECT_EQ(kernel.portIoctls, before);
    EXPECT_EQ(ports.describe(0x378), "Parallel port &h378 (/dev/parport0)");
    EXPECT_EQ(ports.describe(0x278), "No parallel port at &h278; this machine has &h378 (/dev/parport0): choose it in the port list");
}

TEST_F(PpdevPortsTest, OpeningFailuresSayWhatFailedAndHowToMendIt)
{
    const struct {
        int error;
        const char* mend;
    } cases[] = {
        {EACCES, "Add yourself to group lp"},
        {EPERM, "Add yourself to group lp"},
        {ENOENT, "Load the ppdev module"},
        {ENODEV, "Load the ppdev module"},
        {EIO, "Cannot open /dev/parport0 (&h378)"},
    };
    for (const auto& c : cases) {
        PpdevPorts fresh{onePort()};
        kernel.openError = c.error;
        const std::string message = failure([&] { fresh.Out32(0x378, 0); });
        EXPECT_NE(message.find("/dev/parport0"), std::string::npos) << message;
        EXPECT_NE(message.find(c.mend), std::string::npos) << message;
        // Mended, the next access opens it.
        kernel.openError = 0;
        EXPECT_NO_THROW(fresh.Out32(0x378, 0x88));
    }
}

TEST_F(PpdevPortsTest, APortHeldByAnotherProgramIsReportedNotWaitedForForever)
{
    for (FakePpdev::Claim held : {FakePpdev::Claim::Busy, FakePpdev::Claim::Blocks}) {
        PpdevPorts fresh{onePort(), std::chrono::milliseconds(100)};
        kernel.claim = held;
        const auto start = std::chrono::steady_clock::now();
        const std::string message = failure([&] { fresh.Inp32(0x379); });
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_NE(message.find("is held by another program"), std::string::npos) << message;
        EXPECT_FALSE(kernel.isOpen) << "the descriptor is not leaked";
        kernel.claim = FakePpdev::Claim::Granted;
        EXPECT_NO_THROW(fresh.Inp32(0x379));
    }
}

TEST_F(PpdevPortsTest, ADeviceThatVanishesMidFrameFailsTheFrameAndIsReopenedAfter)
{
    testing::PixelCanvas area;
    ScanTracking tracking{link, area};
    FrameCapture capture{link, tracking, area};
    kernel.failAfter = 1000;
    const std::string message = failure([&] { capture.drawframe(); });
    EXPECT_EQ(message,
              "The parallel port /dev/parport0 (&h378) stopped answering: No such device. "
              "Check that it is still there, then press Go again.");
    EXPECT_FALSE(kernel.isOpen);

    // Back again: the next transaction opens and claims it afresh.
    kernel.failAfter = -1;
    clock.advance(sim::SerialInterface::resyncTimeout + 1);
    link.writereg(0x00, 0x01);
    EXPECT_EQ(kernel.opens, 2);
    EXPECT_EQ(link.readreg(0x00), 0x01);
}

// Machines whose ports sit where PCI and PCIe cards put them: the card's
// port at 0xD010 (its second, high base beside it, as the kernel lists it),
// alone and beside a mainboard port at 0x378 with nothing wired to it.
struct CardMachine {
    explicit CardMachine(bool withMainboardPort)
    {
        empty.setIdleStatus(0xFF);
        if (withMainboardPort) list.add("parport0", "888\t1912\n");
        list.add(withMainboardPort ? "parport1" : "parport0", "53264\t54288\n");
        listed = readParportList(list.path(), "/dev");
        kernel.wire(listed.back().device, sensor.port(), sim::SimulatedBus::sensorBase);
    }

    FakeParportList list;
    std::vector<ParportEntry> listed;
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    MemoryPort empty;
    FakePpdev kernel{empty};
};

TEST(CardMachineTest, WholeFramesRunOnACardsPortAsOnTheMainboardOne)
{
    for (bool withMainboardPort : {false, true}) {
        SCOPED_TRACE(withMainboardPort ? "mainboard port and card" : "card alone");
        CardMachine machine{withMainboardPort};
        const std::vector<ParportEntry>& listed = machine.listed;
        sim::ManualClock& clock = machine.clock;
        FakePpdev& kernel = machine.kernel;
        ASSERT_EQ(listed.back().base, 0xD010);
        PpdevPorts ports{listed};
        PortSelection selection{"&hD010"};
        SensorLink link{ports, selection};
        testing::PixelCanvas area;
        ScanTracking tracking{link, area};
        FrameCapture capture{link, tracking, area};

        clock.advance(sim::SerialInterface::resyncTimeout + 1);
        link.writereg(0x00, 0x01);
        const long before = kernel.portIoctls;
        const FrameReport report = capture.drawframe();
        EXPECT_EQ(kernel.portIoctls - before, 32 + 42 * report.pixelReads);
        EXPECT_FALSE(report.looksAbsent());
        EXPECT_EQ(kernel.openDevices(), std::vector<std::string>{listed.back().device}) << "only the card is opened";
        EXPECT_EQ(ports.describe(portbase("&hD010")), "Parallel port &hD010 (" + listed.back().device + ")");
        EXPECT_EQ(ports.listedBases().back(), 0xD010);

        if (withMainboardPort) {
            // The mainboard port answers too, with nothing wired: all high.
            selection.choose("&h378");
            EXPECT_EQ(link.readreg(0x08), 0xFF);
        }
    }
}

TEST(CardMachineTest, ABaseWithNoPortNamesThePortsThereAre)
{
    CardMachine machine{false};
    PpdevPorts ports{machine.listed};
    const std::string help =
        "No parallel port at &h378; this machine has &hD010 (/dev/parport0): choose it in the port list";
    EXPECT_EQ(ports.describe(0x378), help);
    try {
        ports.Out32(0x378, 0x88);
        ADD_FAILURE();
    } catch (const PortError& e) {
        EXPECT_EQ(e.what(), help + ".");
    }
    PpdevPorts two{{{0x378, "/dev/parport0"}, {0xD010, "/dev/parport1"}}};
    EXPECT_EQ(two.describe(0x278), "No parallel port at &h278; this machine has &h378 (/dev/parport0) and "
                                   "&hD010 (/dev/parport1): choose one in the port list");
}

TEST(PpdevPortsNone, WithNoPortListedEveryAccessSaysHowToGetOne)
{
    PpdevPorts ports{{}};
    EXPECT_TRUE(ports.empty());
    try {
        ports.Out32(0x378, 0);
        ADD_FAILURE();
    } catch (const PortError& e) {
        EXPECT_NE(std::string(e.what()).find("No parallel port at &h378"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("modprobe parport_pc ppdev"), std::string::npos);
    }
}

}  // namespace
}  // namespace korvix
