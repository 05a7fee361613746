// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/acquisition_session.h"
#include "portio/memory_port.h"
#include "portio/parport_list.h"
#include "portio/port_error.h"
#include "portio/ppdev_ports.h"
#include "probe/probe_options.h"
#include "probe/probe_run.h"
#include "simsensor/simulated_sensor.h"
#include "support/fake_ppdev.h"
#include "support/manual_ticker.h"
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
    // The process number keeps test programs that run side by side apart, and a folder left by an
    // earlier process with the same number is cleared first. Two lists alive at once in one
    // process would share the folder, so a test keeps one at a time.
    FakeParportList() : dir_(fs::temp_directory_path() / ("korvix-parport-" + std::to_string(::getpid())))
    {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~FakeParportList() { fs::remove_all(dir_); }

    // The text is written just as given, so the caller supplies the tab and newline of the
    // kernel's format: base, tab, high base.
    void add(const std::string& name, const std::string& baseAddr)
    {
        fs::create_directories(dir_ / name);
        std::ofstream(dir_ / name / "base-addr") << baseAddr;
    }
    [[nodiscard]] std::string path() const { return dir_.string(); }

private:
    fs::path dir_;
};

// Decimal text becomes the base: 888 is 0x378, 632 is 0x278 and 956 is 0x3BC. Of the entries made
// here, just three name a usable port; a base of 0 is left out like the unreadable ones.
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
    // Stops here on a wrong count, as the lines below index up to ports[2].
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].base, 0x378);
    EXPECT_EQ(ports[0].device, "/dev/parport0");
    EXPECT_EQ(ports[1].base, 0x278);
    EXPECT_EQ(ports[1].device, "/dev/parport1");
    EXPECT_EQ(ports[2].base, 0x3BC);
    EXPECT_EQ(ports[2].device, "/dev/parport10");
    // A folder that is not there gives an empty list, not an exception.
    EXPECT_TRUE(readParportList(list.path() + "/missing").empty());
}

// The real backend, on a faked kernel, wired to the simulated sensor.
struct PpdevPortsTest : ::testing::Test {
    // Waking the session makes the first port access, so each test starts with the device already
    // opened and claimed once.
    PpdevPortsTest() { session.wake(0); }

    // The report is returned by value, so it keeps its numbers when a later frame is run.
    FrameReport drawframe()
    {
        session.frame(0);
        return session.lastFrame();
    }

    static std::vector<ParportEntry> onePort() { return {{0x378, "/dev/parport0"}}; }

    template <typename F>
    static std::string failure(F action)
    {
        return testing::portFailure(action);
    }

    // The order of these members matters: the kernel is given the sensor's port, and the session
    // is given ports and area. Members are destroyed in reverse, so the session and the ports go
    // while the fake kernel still exists to take their release and close.
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    FakePpdev kernel{sensor.port()};
    PpdevPorts ports{onePort(), std::chrono::milliseconds(100)};
    testing::PixelCanvas area;
    AcquisitionSession session{ports, area};
};

// Pins the cost of a frame: 32 calls, 42 more for each pixel read, and in scan mode 36 further
// groups of 42. With 324 pixel reads that is 32 + 42 * 324 = 13640 calls in normal mode and 32 +
// 42 * 360 = 15152 in scan mode. One system call too many per access would break the sum.
TEST_F(PpdevPortsTest, WholeFramesRunWithOneIoctlPerPortAccess)
{
    EXPECT_EQ(kernel.opens, 1);
    EXPECT_EQ(kernel.claims, 1);
    session.setscanmode(false);
    for (bool scan : {false, true}) {
        if (scan) session.setscanmode(true);
        // The canvas gathers boxes from frame to frame; without this the count of 324, one for
        // each pixel of 18 by 18, would fail on the second round.
        area.boxes.clear();
        // Taken after the mode is set, so calls made by setscanmode do not count towards the
        // frame.
        const long before = kernel.portIoctls;
        const FrameReport report = drawframe();
        const long expected = 32 + 42 * (report.pixelReads + (scan ? 36 : 0));
        EXPECT_EQ(kernel.portIoctls - before, expected) << (scan ? "scan" : "normal");
        EXPECT_FALSE(report.looksAbsent());
        ASSERT_EQ(area.boxes.size(), 324u);
        if (!scan) {
            for (const auto& box : area.boxes) {
                const sim::SensorRegisters& chip = sensor.registers();
                // The view's corner plus the box's own corner is the point of the surface that
                // this pixel shows. The test leaves the clock alone between frame and check, so
                // the view is still where it was read. Level 10 must be drawn as grey 40, and
                // level 63 as 252.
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
        // The inner block ends this object's life, which is what has to release and close the
        // device.
        PpdevPorts other{onePort()};
        // The constructor alone opens nothing; the first access does, so one is needed before
        // there is a claim to give back.
        other.Inp32(0x379);
        EXPECT_TRUE(kernel.claimed);
    }
    EXPECT_FALSE(kernel.claimed);
    EXPECT_FALSE(kernel.isOpen);
    EXPECT_GE(kernel.releases, 1);
}

// On a base of 0x378 only writing 0x378 and reading 0x379 are allowed, so each other pairing is
// refused by name. For an address of a port that is not there, the message gives the base and not
// the register: 0x279 is reported as &h278.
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
        {true, 0x278, "No parallel port at &h278; this machine has &h378 (/dev/parport0)."},
        {false, 0x279, "No parallel port at &h278; this machine has &h378 (/dev/parport0)."},
    };
    for (const auto& c : cases) {
        // Out32 returns nothing, so the read is cast to void to give both arms of the choice the
        // same type.
        EXPECT_EQ(failure([&] { c.write ? ports.Out32(c.port, 0) : void(ports.Inp32(c.port)); }), c.message);
    }
    // An unchanged count proves that the refusals came before the kernel was asked.
    EXPECT_EQ(kernel.portIoctls, before);
    EXPECT_EQ(ports.describe(0x378), "Parallel port &h378 (/dev/parport0)");
    EXPECT_EQ(ports.describe(0x278), "No parallel port at &h278; this machine has &h378 (/dev/parport0)");
}

// EACCES and EPERM share one remedy, ENOENT and ENODEV another; EIO has none of its own and is
// checked only for the general sentence.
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
        // A new object for each row: the fixture's own has had its device open since the
        // constructor, so an opening error would not reach it.
        PpdevPorts fresh{onePort()};
        // Set after construction and still in time, because the device is opened at the first
        // access.
        kernel.openError = c.error;
        const std::string message = failure([&] { fresh.Out32(0x378, 0); });
        EXPECT_NE(message.find("/dev/parport0"), std::string::npos) << message;
        EXPECT_NE(message.find(c.mend), std::string::npos) << message;
        // Mended, the next access opens it.
        kernel.openError = 0;
        // The same object is used again: a failed opening must not be remembered.
        EXPECT_NO_THROW(fresh.Out32(0x378, 0x88));
    }
}

// A claim that is refused at once and one that blocks must end in the same words. For the blocking
// one, the short time given to the constructor is what brings the call back.
TEST_F(PpdevPortsTest, APortHeldByAnotherProgramIsReportedNotWaitedForForever)
{
    for (FakePpdev::Claim held : {FakePpdev::Claim::Busy, FakePpdev::Claim::Blocks}) {
        PpdevPorts fresh{onePort(), std::chrono::milliseconds(100)};
        kernel.claim = held;
        const auto start = std::chrono::steady_clock::now();
        const std::string message = failure([&] { fresh.Inp32(0x379); });
        // Far above the 100 ms asked for, so a slow machine does not fail the test, yet low enough
        // to catch a wait without end.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_NE(message.find("is held by another program"), std::string::npos) << message;
        EXPECT_FALSE(kernel.isOpen) << "the descriptor is not leaked";
        kernel.claim = FakePpdev::Claim::Granted;
        // Once the other program lets go, the same object must get the port on its next access.
        EXPECT_NO_THROW(fresh.Inp32(0x379));
    }
}

TEST_F(PpdevPortsTest, ADeviceThatVanishesMidFrameFailsTheFrameAndIsReopenedAfter)
{
    // A frame of 324 pixels takes well over 1000 port calls, so the device goes away in the middle
    // of it and not between frames.
    kernel.failAfter = 1000;
    const std::string message = failure([&] { drawframe(); });
    EXPECT_EQ(message,
              "The parallel port /dev/parport0 (&h378) stopped answering: No such device. "
              "Check that it is still there.");
    // The failed device has to be closed at once; only then can the next access open a new
    // descriptor.
    EXPECT_FALSE(kernel.isOpen);

    // Back again: the next transaction opens and claims it afresh.
    kernel.failAfter = -1;
    // The broken frame may have left the sensor halfway through a transaction. Moving the clock
    // just past its timeout lets the serial interface start over before the session wakes it.
    clock.advance(sim::SerialInterface::resyncTimeout + 1);
    session.wake(0);
    // The first opening was the fixture's, the second comes from this wake.
    EXPECT_EQ(kernel.opens, 2);
    EXPECT_FALSE(drawframe().looksAbsent());
}

// Machines whose ports sit where PCI and PCIe cards put them: the card's
// port at 0xD010 (its second, high base beside it, as the kernel lists it),
// alone and beside a mainboard port at 0x378 with nothing wired to it.
struct CardMachine {
    // The card is added last and has the highest port number, so listed.back() is the card with or
    // without the mainboard port. In the list's decimal text 53264 is 0xD010, and 54288 is its
    // high base 0xD410.
    explicit CardMachine(bool withMainboardPort)
    {
        // Nothing is wired to this port, so its status reads all high.
        empty.setIdleStatus(0xFF);
        if (withMainboardPort) list.add("parport0", "888\t1912\n");
        list.add(withMainboardPort ? "parport1" : "parport0", "53264\t54288\n");
        listed = readParportList(list.path(), "/dev");
        // Ties the card's device to the sensor's port. The sensor keeps its own base, while the
        // program addresses the card at 0xD010.
        kernel.wire(listed.back().device, sensor.port(), sim::SimulatedBus::sensorBase);
    }

    FakeParportList list;
    std::vector<ParportEntry> listed;
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    MemoryPort empty;
    // Devices fall to the empty port unless wire() says otherwise. It comes after the sensor and
    // the empty port because it is given both.
    FakePpdev kernel{empty};
};

// The same count of calls as on 0x378 shows that a high base costs nothing extra, even though it
// is negative in a signed 16-bit port.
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
        testing::PixelCanvas area;
        AcquisitionSession session{ports, area, "&hD010"};

        clock.advance(sim::SerialInterface::resyncTimeout + 1);
        session.wake(0);
        // Read after the wake, so only the frame's own calls are counted.
        const long before = kernel.portIoctls;
        session.frame(0);
        const FrameReport& report = session.lastFrame();
        EXPECT_EQ(kernel.portIoctls - before, 32 + 42 * report.pixelReads);
        EXPECT_FALSE(report.looksAbsent());
        EXPECT_EQ(kernel.openDevices(), std::vector<std::string>{listed.back().device}) << "only the card is opened";
        EXPECT_EQ(ports.describe(portbase("&hD010")), "Parallel port &hD010 (" + listed.back().device + ")");
        EXPECT_EQ(ports.listedBases().back(), 0xD010);

        if (withMainboardPort) {
            // The mainboard port answers too, with nothing wired: all high.
            session.choosePort("&h378");
            session.frame(0);
            // The mainboard port opens without an error and yet has no sensor; the report tells
            // this by every bit read being one.
            EXPECT_TRUE(session.lastFrame().allOnes);
        }
    }
}

TEST(CardMachineTest, ABaseWithNoPortNamesThePortsThereAre)
{
    CardMachine machine{false};
    PpdevPorts ports{machine.listed};
    const std::string help = "No parallel port at &h378; this machine has &hD010 (/dev/parport0)";
    EXPECT_EQ(ports.describe(0x378), help);
    try {
        ports.Out32(0x378, 0x88);
        ADD_FAILURE();
    } catch (const PortError& e) {
        // The exception is the same sentence that describe gives, closed with a full stop, so the
        // two cannot drift apart.
        EXPECT_EQ(e.what(), help + ".");
        // The fault also carries its kind and the machine's ports as data, so a front end can word
        // its own advice without taking the text apart.
        EXPECT_EQ(e.fault().kind, PortFault::Kind::NoPort);
        ASSERT_EQ(e.fault().machinePorts.size(), 1u) << "the front end words the choice";
        EXPECT_EQ(e.fault().machinePorts[0].base, 0xD010);
    }
    ASSERT_TRUE(ports.missing(0x378));
    // 0xD010 does not fit a signed 16-bit number as it stands, so the cast picks the negative
    // value with the same bits.
    EXPECT_FALSE(ports.missing(static_cast<std::int16_t>(0xD010)));
    // With two ports the sentence joins them with "and".
    PpdevPorts two{{{0x378, "/dev/parport0"}, {0xD010, "/dev/parport1"}}};
    EXPECT_EQ(two.describe(0x278), "No parallel port at &h278; this machine has &h378 (/dev/parport0) and "
                                   "&hD010 (/dev/parport1)");
}

// korvix-probe on the real backend: each fault told with a terminal's
// remedies, and nothing of the window's buttons or list.
TEST(ProbeOnPpdev, EachFaultIsMendedInTheProbesOwnTerms)
{
    // Each row lists the machine's ports, breaks the fake kernel in one way and gives the words
    // expected on standard error. Rows without arguments use the default port, &h378, which is why
    // a machine that has only &hD010 fails.
    const struct {
        const char* what;
        std::vector<ParportEntry> listed;
        std::function<void(FakePpdev&)> breakIt;
        std::vector<std::string> arguments;
        const char* says;
    } cases[] = {
        {"permission denied", {{0x378, "/dev/parport0"}}, [](FakePpdev& k) { k.openError = EACCES; }, {},
         "korvix-probe: Permission denied opening /dev/parport0 (&h378). Add yourself to group lp (sudo adduser "
         "$USER lp), then log out and in again.\n"},
        {"vanished mid-frame", {{0x378, "/dev/parport0"}}, [](FakePpdev& k) { k.failAfter = 2000; }, {},
         "korvix-probe: The parallel port /dev/parport0 (&h378) stopped answering: No such device. Check that it is "
         "still there, then run it again.\n"},
        {"held by another program", {{0x378, "/dev/parport0"}}, [](FakePpdev& k) { k.claim = FakePpdev::Claim::Busy; },
         {}, "then run it again.\n"},
        {"no port at the base", {{0xD010, "/dev/parport0"}}, [](FakePpdev&) {}, {},
         "korvix-probe: No parallel port at &h378; this machine has &hD010 (/dev/parport0): run it with "
         "--port='&hD010'.\n"},
        {"none at the base of two", {{0xD010, "/dev/parport0"}, {0xCC00, "/dev/parport1"}}, [](FakePpdev&) {},
         {"--port=&h278"}, "(/dev/parport1): run it with one of them, such as --port='&hD010'.\n"},
        {"none listed", {}, [](FakePpdev&) {}, {},
         "korvix-probe: No parallel port at &h378: the kernel lists no parallel ports. Load the parport_pc and ppdev "
         "modules (sudo modprobe parport_pc ppdev), or run it with --sensor=sim.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::ManualClock clock;
        sim::SimulatedSensor sensor{clock};
        FakePpdev kernel{sensor.port()};
        PpdevPorts ports{c.listed, std::chrono::milliseconds(100)};
        // Has to come before runProbe: the device is opened at the first access, and a fault set
        // later would miss it.
        c.breakIt(kernel);
        testing::ManualTicker ticker{clock};
        std::FILE* err = std::tmpfile();
        std::FILE* out = std::tmpfile();
        probe::Console console;
        console.out = out;
        console.err = err;
        std::vector<std::string> arguments = c.arguments;
        // Bounds the run, so a row whose fault is not noticed ends with a wrong exit status and
        // does not go on.
        arguments.push_back("--frames=2");
        EXPECT_EQ(probe::runProbe(*probe::parseOptions(arguments).options, ports, ticker, console), 1);
        std::fflush(err);
        std::rewind(err);
        std::string said(4096, '\0');
        // fread returns how many bytes there were, and the string is cut to that, so no zero bytes
        // are left at its end.
        said.resize(std::fread(said.data(), 1, said.size(), err));
        std::fclose(err);
        std::fclose(out);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        // Words of the window, such as its button and its list of ports, must not reach a
        // terminal.
        EXPECT_EQ(said.find("Go"), std::string::npos) << said;
        EXPECT_EQ(said.find("port list"), std::string::npos) << said;
    }
}

TEST(PpdevPortsNone, WithNoPortListedEveryAccessSaysHowToGetOne)
{
    // An empty list is a valid state: construction succeeds, and the explanation comes with the
    // first access.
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
