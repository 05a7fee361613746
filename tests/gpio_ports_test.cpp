// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/acquisition_session.h"
#include "app/wiring_words.h"
#include "portio/gpio_lines.h"
#include "portio/gpio_ports.h"
#include "portio/memory_port.h"
#include "portio/port_error.h"
#include "portio/ppdev_ports.h"
#include "probe/probe_options.h"
#include "probe/probe_run.h"
#include "sensor/port_selection.h"
#include "sensor/sensor_link.h"
#include "simsensor/simulated_sensor.h"
#include "app/sensor_choice.h"
#include "support/fake_gpio.h"
#include "support/manual_ticker.h"
#include "support/pixel_canvas.h"
#include "support/port_failure.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

namespace korvix {
namespace {

using testing::FakeGpio;

// Tests GPIO lines used in place of a parallel port, from the text that names them down to the
// requests a faked kernel receives. An argument such as gpiochip0:17,27,22 becomes the port list's
// text, GpioPorts resolves that to a chip and three lines, and FakeGpio passes the traffic on to a
// simulated sensor while counting requests and releases. Order matters throughout: naming and
// listing request nothing, wake requests the lines, and stop or another choice releases them. The
// failure tests break the fake in several ways and check the words that reach the user, first
// through the session and then through korvix-probe.
constexpr const char* piLines = "GPIO gpiochip0 lines 17, 27, 22";

// A Raspberry Pi 4's chips as the listing finds them.
std::vector<GpioChip> piChips()
{
    return {{"gpiochip0", "/dev/gpiochip0", "pinctrl-bcm2711", 58, true},
            {"gpiochip1", "/dev/gpiochip1", "raspberrypi-exp-gpio", 8, true}};
}

// A machine with GPIO chips and no parallel port, as a Pi is.
std::unique_ptr<GpioPorts> piPorts(std::vector<GpioChip> chips = piChips())
{
    // The empty list leaves PpdevPorts without a parallel port, so an address such as &h378 finds
    // nothing on this machine.
    return std::make_unique<GpioPorts>(std::move(chips), std::make_unique<PpdevPorts>(std::vector<ParportEntry>{}));
}

TEST(GpioLinesText, CommandLineValuesBecomeThePortListsText)
{
    const struct {
        const char* argument;
        const char* text;  // or, when refused, a part of why
        bool refused;
    } cases[] = {
        {"gpiochip0:17,27,22", piLines, false},
        {"gpiochip0", piLines, false},
        {"gpiochip2:5,6,13", "GPIO gpiochip2 lines 5, 6, 13", false},
        {"pinctrl-bcm2711:17,27,22", "GPIO pinctrl-bcm2711 lines 17, 27, 22", false},
        {"pinctrl-bcm2711:", "GPIO pinctrl-bcm2711 lines 17, 27, 22", false},
        {"INT34C6:00", "GPIO INT34C6:00 lines 17, 27, 22", false},  // a label with a colon of its own
        {"INT34C6:00:1,2,3", "GPIO INT34C6:00 lines 1, 2, 3", false},
        {"gpiochip0:17,27", "three line offsets", true},
        {"gpiochip0:17,27,22,23", "three line offsets", true},
        {"gpiochip0:17,,22", "three line offsets", true},
        {"gpiochip0:17,17,22", "three different lines", true},
        {":17,27,22", "a chip's name or label", true},
        {"my chip:17,27,22", "a chip's name or label", true},
        {"gpiochip0:99999,1,2", "three line offsets", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        if (c.refused) {
            try {
                portTextFromArgument(c.argument);
                ADD_FAILURE() << "accepted";
            } catch (const PortSelectionError& e) {
                EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
            }
            continue;
        }
        const std::string text = portTextFromArgument(c.argument);
        EXPECT_EQ(text, c.text);
        // The two conversions have to stay in step: text made from an argument is what the port
        // list shows and what is parsed when it is chosen.
        EXPECT_TRUE(gpioLinesOfChoice(text)) << "the list's text reads back";
    }
    // Addresses keep their own forms and refusals.
    EXPECT_EQ(portTextFromArgument("0x378"), "&h378");
    // Without its prefix the number is refused, not guessed to be hexadecimal or decimal.
    EXPECT_THROW(portTextFromArgument("378"), PortSelectionError);
    EXPECT_FALSE(gpioLinesOfChoice("&h378"));
}

TEST(GpioLinesText, TheListOffersTheLinesAfterTheParallelPorts)
{
    const std::vector<std::string> named{piLines};
    // 0x378 is both found and a default, and is listed once; 0xD010 is new and follows the two
    // defaults; the GPIO lines come last.
    EXPECT_EQ(portChoices({0x378, 0xD010}, named), (std::vector<std::string>{"&h378", "&h278", "&hD010", piLines}));
    EXPECT_EQ(portChoices({}, named), (std::vector<std::string>{"&h378", "&h278", piLines}))
        << "never first: the start's choice stays a parallel port";
    EXPECT_EQ(portChoices({}, {}), (std::vector<std::string>{"&h378", "&h278"}));
}

TEST(GpioLinesText, AutoTakesTheMachinesPortsOnlyForGpioLines)
{
    using Mode = SensorChoice::Mode;
    // The port's text changes the outcome for Auto alone: GPIO lines turn it into Port, while an
    // address leaves it as Auto. Sim stays Sim even when GPIO lines are named.
    EXPECT_EQ(SensorChoice::forPort(Mode::Auto, piLines), Mode::Port);
    EXPECT_EQ(SensorChoice::forPort(Mode::Auto, "&h378"), Mode::Auto);
    EXPECT_EQ(SensorChoice::forPort(Mode::Sim, piLines), Mode::Sim);
}

// A private /dev with chip nodes in it, for the listing.
struct FakeDeviceDir {
    // The process id keeps test programs running side by side out of each other's directory. The
    // directory is removed before it is made, in case an earlier run with the same id left files
    // in it.
    FakeDeviceDir() : dir(std::filesystem::temp_directory_path() / ("korvix-gpio-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // Three of these names are chips. gpiochipX and gpiochip lack a number and ttyS0 is
        // another kind of device, so the listing must pass over them. gpiochip1 is made before
        // gpiochip0 so that the order of creation is not the order expected.
        for (const char* name : {"gpiochip1", "gpiochip0", "gpiochip10", "gpiochipX", "gpiochip", "ttyS0"}) {
            std::ofstream(dir / name) << "";
        }
    }
    ~FakeDeviceDir() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST(GpioChipList, ChipsAreListedInNumberOrderWithoutRequestingALine)
{
    MemoryPort wire;
    // The nodes in the directory are empty files; the labels and line counts checked below come
    // from this fake, which knows the chips by name.
    FakeGpio kernel{wire, 0x378,
                    {{"gpiochip0", "pinctrl-bcm2711", 58}, {"gpiochip1", "raspberrypi-exp-gpio", 8},
                     {"gpiochip10", "ftdi-cbus", 4}}};
    FakeDeviceDir dev;
    const std::vector<GpioChip> chips = listGpioChips(dev.dir.string());
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0].name, "gpiochip0");
    EXPECT_EQ(chips[0].label, "pinctrl-bcm2711");
    EXPECT_EQ(chips[0].lines, 58u);
    EXPECT_EQ(chips[1].name, "gpiochip1");
    EXPECT_EQ(chips[2].name, "gpiochip10");
    EXPECT_EQ(chips[2].device, (dev.dir / "gpiochip10").string());
    EXPECT_EQ(kernel.lineRequests, 0);

    // Only chips with the default lines are offered; one that cannot be read
    // is offered, so that Go says why.
    GpioPorts ports{chips, std::make_unique<MemoryPort>()};
    EXPECT_EQ(ports.listedChoices(), std::vector<std::string>{piLines});
    kernel.openError = EACCES;
    const std::vector<GpioChip> unread = listGpioChips(dev.dir.string());
    ASSERT_EQ(unread.size(), 3u);
    EXPECT_FALSE(unread[1].read);
    GpioPorts denied{unread, std::make_unique<MemoryPort>()};
    EXPECT_EQ(denied.listedChoices().size(), 3u);
    EXPECT_EQ(kernel.lineRequests, 0);
    // A missing directory gives an empty list, not an exception.
    EXPECT_TRUE(listGpioChips((dev.dir / "missing").string()).empty());
}

// The real backend, on a faked GPIO chip, wired to the simulated sensor.
struct GpioPortsTest : ::testing::Test {
    FrameReport drawframe()
    {
        session.frame(0);
        return session.lastFrame();
    }

    // The order of these members matters. The kernel takes the sensor's port and the session
    // refers to the ports and the area, so each is built before what uses it and destroyed after
    // it.
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    FakeGpio kernel{sensor.port()};
    std::unique_ptr<GpioPorts> ports = piPorts();
    testing::PixelCanvas area;
    AcquisitionSession session{*ports, area, piLines};
};

TEST_F(GpioPortsTest, TheLinesAreRequestedAtGoWithTheClockAndDataOutAlreadyHigh)
{
    EXPECT_EQ(session.sensorInUse({}), "GPIO gpiochip0 (\"pinctrl-bcm2711\"): line 17 clock, 27 data out, 22 data in");
    EXPECT_EQ(ports->listedChoices(), std::vector<std::string>{piLines});
    EXPECT_EQ(kernel.lineRequests, 0) << "naming and listing request nothing";

    session.wake(0);
    EXPECT_EQ(kernel.lineRequests, 1);
    EXPECT_EQ(kernel.requestedLines, (std::vector<std::uint32_t>{17, 27, 22}));
    EXPECT_EQ(kernel.consumer, "korvix");
    EXPECT_EQ(kernel.outputMask, 0b011u) << "clock and data out are outputs, data in an input";
    EXPECT_EQ(kernel.startValues, 0b011u) << "both high from the start: no edge";
    ASSERT_FALSE(kernel.traffic.empty());
    EXPECT_EQ(kernel.traffic.front(), 0x08) << "the first edge is the first bit's falling clock";
}

TEST_F(GpioPortsTest, EachTransactionMakesTheParallelPortsTrafficOneRequestAnAccess)
{
    // The same transaction on an in-memory port gives the traffic expected.
    const std::function<void(SensorLink&)> transactions[] = {
        [](SensorLink& l) { l.writereg(0x00, 0x01); }, [](SensorLink& l) { l.writereg(0x08, 0x00); },
        [](SensorLink& l) { l.readreg(0x08); },        [](SensorLink& l) { l.readreg(0x02); },
        [](SensorLink& l) { l.readreg(0x03); },
    };
    PortSelection selection{piLines};
    // One link serves every transaction, which is what lets the test see that the lines are
    // requested once. The reference port is made anew each time, so its log holds a single
    // transaction.
    SensorLink gpio{*ports, selection};
    for (const auto& transaction : transactions) {
        MemoryPort memory;
        memory.setLogging(true);
        PortSelection atBase{"&h378"};
        SensorLink reference{memory, atBase};
        transaction(reference);
        std::vector<int> expected;
        for (const MemoryPort::Access& a : memory.log()) {
            // A write is kept by its value and a read as -1, the form that kernel.traffic is
            // compared in. The order and kind of the accesses are checked here, not what the reads
            // returned.
            expected.push_back(a.kind == MemoryPort::Access::Kind::Write ? a.value : -1);
        }

        kernel.traffic.clear();
        const long before = kernel.valueIoctls;
        transaction(gpio);
        EXPECT_EQ(kernel.traffic, expected);
        // The first pass also requests the lines, but that counts in lineRequests and not in
        // valueIoctls, so the two sides agree on that pass as well.
        EXPECT_EQ(kernel.valueIoctls - before, long(expected.size()));
    }
    EXPECT_EQ(kernel.lineRequests, 1) << "requested once, held";
}

TEST_F(GpioPortsTest, WholeFramesReadByteExactWithOneRequestPerPortAccess)
{
    session.wake(0);
    for (bool scan : {false, true}) {
        session.setscanmode(scan);
        // The canvas gathers boxes from frame to frame, so without this the second pass would not
        // count 324.
        area.boxes.clear();
        const long before = kernel.valueIoctls;
        const FrameReport report = drawframe();
        // For example, a report of 324 pixel reads means 32 + 42 * 324 = 13640 requests outside
        // scan mode, and 36 * 42 = 1512 more, 15152 in all, within it.
        EXPECT_EQ(kernel.valueIoctls - before, 32 + 42 * (report.pixelReads + (scan ? 36 : 0)));
        EXPECT_FALSE(report.looksAbsent());
        ASSERT_EQ(area.boxes.size(), 324u);
        if (!scan) {
            for (const auto& box : area.boxes) {
                const sim::SensorRegisters& chip = sensor.registers();
                // Outside scan mode a box's corner is a pixel's column and row, so adding the
                // sensor's view position gives the point of the surface it saw. A level of 63 is
                // drawn as grey 252.
                const auto level = sensor.surface().level(chip.viewX() + int(box.x1), chip.viewY() + int(box.y1));
                EXPECT_EQ(box.colour, grey(level * 4u));
            }
        }
    }
    EXPECT_EQ(kernel.lineRequests, 1);
}

TEST_F(GpioPortsTest, StopReleasesTheLinesAndTheNextRunRequestsThemAgain)
{
    session.wake(0);
    drawframe();
    EXPECT_TRUE(kernel.held);
    session.stop();
    EXPECT_FALSE(kernel.held);
    EXPECT_EQ(kernel.releases, 1);
    session.wake(0);
    EXPECT_FALSE(drawframe().looksAbsent());
    EXPECT_EQ(kernel.lineRequests, 2);

    // Other lines chosen mid-run take the place of the last, even where they
    // share a line with them.
    session.choosePort("GPIO gpiochip0 lines 5, 6, 22");
    EXPECT_NO_THROW(drawframe()) << "no clock reaches the sensor there, but nothing fails";
    EXPECT_EQ(kernel.requestedLines, (std::vector<std::uint32_t>{5, 6, 22}));
    session.choosePort(piLines);
    // The manual clock stands still unless it is moved, so the test itself has to step past the
    // serial interface's resync timeout before the sensor is spoken to again.
    clock.advance(sim::SerialInterface::resyncTimeout + 1);
    session.wake(0);
    EXPECT_FALSE(drawframe().looksAbsent());
    EXPECT_EQ(kernel.lineRequests, 4);
    EXPECT_EQ(kernel.releases, 3);

    // By its label, the same chip; at the end, released.
    {
        // This second backend is open beside the session's, so it names lines the session does not
        // hold. Its link and ports end with the block, which brings the fourth release.
        auto other = piPorts();
        PortSelection byLabel{"GPIO pinctrl-bcm2711 lines 5, 6, 13"};
        SensorLink link{*other, byLabel};
        link.writereg(0x00, 0x01);
        EXPECT_EQ(kernel.requestedLines, (std::vector<std::uint32_t>{5, 6, 13}));
    }
    EXPECT_EQ(kernel.releases, 4);
    EXPECT_TRUE(kernel.held) << "the session's own lines stay held";
}

TEST_F(GpioPortsTest, TheWiringCheckNamesTheLinesNotTheParallelPortsPins)
{
    // No wake comes first: the check can be run on a session that has not started.
    const WiringReport right = session.checkWiring();
    EXPECT_TRUE(right.passed());
    EXPECT_EQ(wiringSentences(right).front(),
              std::string("The data line loops back on ") + piLines + ": what line 27 sets, line 22 reads.");

    kernel.dataInLine = 23;  // data in wired to the wrong line: it floats high
    const WiringReport wrong = session.checkWiring();
    EXPECT_EQ(wrong.line.finding, LineCheck::Finding::StuckHigh);
    EXPECT_NE(wiringSentences(wrong).front().find("reads high even while line 27 drives it low: check that line 22 is "
                                             "joined to the sensor's data line"),
              std::string::npos)
        << wiringSentences(wrong).front();
}

TEST_F(GpioPortsTest, EveryFailureSaysWhatFailedAndHowToMendIt)
{
    const struct {
        const char* what;
        const char* choice;
        // breakIt is applied before the run and mend after the failure. Cases that name other
        // lines are wrong in the choice itself, so both do nothing there.
        std::function<void(FakeGpio&)> breakIt;
        std::function<void(FakeGpio&)> mend;
        // Where this is true, a frame is run after wake, so that the fake's countdown in failAfter
        // can run out while pixels are being read.
        bool duringFrame;
        const char* says;
        PortFault::Kind kind;
    } cases[] = {
        {"no such chip", "GPIO gpiochip7 lines 17, 27, 22", [](FakeGpio&) {}, [](FakeGpio&) {}, false,
         "No GPIO chip \"gpiochip7\"; this machine has gpiochip0 and gpiochip1.", PortFault::Kind::NoChip},
        {"a line past the chip's", "GPIO gpiochip1 lines 17, 27, 22", [](FakeGpio&) {}, [](FakeGpio&) {}, false,
         "The GPIO chip /dev/gpiochip1 has no line 17: its 8 lines are 0 to 7. Choose lines that the chip has.",
         PortFault::Kind::LinePastChip},
        {"a line held by another program", piLines, [](FakeGpio& k) { k.hold(27, "gpio-keys"); },
         [](FakeGpio& k) { k.letGo(); }, false,
         "Line 27 of the GPIO chip /dev/gpiochip0 is held by another program, \"gpio-keys\". Close that program",
         PortFault::Kind::LineBusy},
        {"no permission", piLines, [](FakeGpio& k) { k.openError = EACCES; },
         [](FakeGpio& k) { k.openError = 0; }, false,
         "Permission denied opening /dev/gpiochip0. Add yourself to group gpio (sudo adduser $USER gpio), then log "
         "out and in again; where there is no group gpio, a udev rule",
         PortFault::Kind::Denied},
        {"the chip's node is gone", piLines, [](FakeGpio& k) { k.openError = ENOENT; },
         [](FakeGpio& k) { k.openError = 0; }, false,
         "The GPIO chip /dev/gpiochip0 stopped answering: No such file or directory. Check that it is still there.",
         PortFault::Kind::ChipLost},
        {"a kernel before the second GPIO interface", piLines, [](FakeGpio& k) { k.secondInterface = false; },
         [](FakeGpio& k) { k.secondInterface = true; }, false,
         "Cannot request the lines of the GPIO chip /dev/gpiochip0: Inappropriate ioctl for device. Korvix needs "
         "Linux 5.10 or later for GPIO lines.",
         PortFault::Kind::RequestFailed},
        {"the chip goes away mid-frame", piLines, [](FakeGpio& k) { k.failAfter = 1000; },
         [](FakeGpio& k) { k.failAfter = -1; }, true,
         "The GPIO chip /dev/gpiochip0 stopped answering: No such device. Check that it is still there.",
         PortFault::Kind::ChipLost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeGpio& chip = kernel;
        // Each case has its own backend and session, so no request carries over from the last.
        // They are made outside the try block, since the failure is expected from wake or the
        // frame and not from building them.
        auto fresh = piPorts();
        testing::PixelCanvas canvas;
        AcquisitionSession run{*fresh, canvas, c.choice};
        c.breakIt(chip);
        try {
            run.wake(0);
            if (c.duringFrame) run.frame(0);
            ADD_FAILURE() << "no failure";
        } catch (const PortError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_EQ(e.fault().kind, c.kind);
        }
        // The fixture's own session is not woken in this test, so held speaks for this run alone.
        EXPECT_FALSE(chip.held) << "nothing is left requested";
        // These cases broke nothing in the fake, so leaving out mend does not affect the next
        // case, and their choice could not succeed on a second run.
        if (c.choice != std::string(piLines)) continue;
        // Mended, the next run requests the lines.
        c.mend(chip);
        clock.advance(sim::SerialInterface::resyncTimeout + 1);
        EXPECT_NO_THROW(run.wake(0));
        EXPECT_TRUE(chip.held);
        // Frees the lines, so that the next case starts with none held.
        run.stop();
    }

    auto none = piPorts({});
    // baseFor gives a base even when the chip does not exist; the failure comes at the first
    // access. describe, below, gives the same words without throwing and without the closing full
    // stop.
    EXPECT_EQ(testing::portFailure([&] { none->Out32(*none->baseFor(piLines), 0x88); }),
              "No GPIO chip \"gpiochip0\": the kernel lists no GPIO chips. A GPIO chip shows as /dev/gpiochipN once "
              "its driver is loaded.");
    EXPECT_EQ(none->describe(*none->baseFor(piLines)), "No GPIO chip \"gpiochip0\": the kernel lists no GPIO chips. "
                                                       "A GPIO chip shows as /dev/gpiochipN once its driver is loaded");
}

TEST_F(GpioPortsTest, TheParallelPortsStayBesideTheLines)
{
    MemoryPort wire;
    // The second argument takes whatever port serves ordinary addresses, so a plain address goes
    // to the memory port and leaves the GPIO chip alone.
    GpioPorts both{piChips(), std::make_unique<MemoryPort>()};
    const PortSelection atBase{"&h378"};
    SensorLink parallel{both, atBase};
    EXPECT_EQ(parallel.readreg(0x00), 255) << "the parallel port's, floating high";
    EXPECT_EQ(kernel.lineRequests, 0);
    EXPECT_EQ(both.describe(0x378), "Memory port");
    EXPECT_THROW(portbase("GPIO gpiochip0 lines 17, 27, 22", wire), PortSelectionError)
        << "GPIO lines on a port with none";
}

// korvix-probe on the GPIO backend: frames, and each fault in a terminal's words.
TEST(ProbeOnGpio, FramesComeAndEachFaultIsMendedInTheProbesOwnTerms)
{
    const struct {
        const char* what;
        const char* port;
        std::function<void(FakeGpio&)> breakIt;
        int exit;
        // Compared as a part of what was printed, and only where the exit code is not 0.
        const char* says;
    } cases[] = {
        {"frames", "--port=gpiochip0:17,27,22", [](FakeGpio&) {}, 0, ""},
        {"by label", "--port=pinctrl-bcm2711:", [](FakeGpio&) {}, 0, ""},
        {"no such chip", "--port=gpiochip3", [](FakeGpio&) {}, 1,
         "korvix-probe: No GPIO chip \"gpiochip3\"; this machine has gpiochip0 and gpiochip1: run it with one of "
         "them, such as --port=gpiochip0:17,27,22.\n"},
        {"held", "--port=gpiochip0", [](FakeGpio& k) { k.hold(22, "sysfs"); }, 1,
         "is held by another program, \"sysfs\". Close that program, or choose other lines, then run it again.\n"},
        {"vanished", "--port=gpiochip0", [](FakeGpio& k) { k.failAfter = 2000; }, 1,
         "Check that it is still there, then run it again.\n"},
        {"no parallel port, but GPIO lines", "--port=&h378", [](FakeGpio&) {}, 1,
         "korvix-probe: No parallel port at &h378: the kernel lists no parallel ports; this machine has GPIO lines on "
         "gpiochip0: run it with --port=gpiochip0:17,27,22.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::ManualClock clock;
        sim::SimulatedSensor sensor{clock};
        // The clock, sensor and kernel are new for each case, so a fault set by breakIt ends with
        // it and lineRequests counts from 0.
        FakeGpio kernel{sensor.port()};
        auto ports = piPorts();
        c.breakIt(kernel);
        testing::ManualTicker ticker{clock};
        std::FILE* err = std::tmpfile();
        std::FILE* out = std::tmpfile();
        probe::Console console;
        console.out = out;
        console.err = err;
        const auto parsed = probe::parseOptions({c.port, "--frames=2", "--format=csv"});
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(probe::runProbe(*parsed.options, *ports, ticker, console), c.exit);
        std::fflush(err);
        std::rewind(err);
        std::string said(4096, '\0');
        // The stream is flushed and rewound before it is read back, and the string is then cut
        // from its 4096 bytes to the number actually read.
        said.resize(std::fread(said.data(), 1, said.size(), err));
        std::fflush(out);
        // The position after the last write is the number of bytes printed, so the output need not
        // be read back.
        const long written = std::ftell(out);
        std::fclose(err);
        std::fclose(out);
        if (c.exit == 0) {
            EXPECT_GT(written, 324 * 2) << "a header and two frames";
            EXPECT_EQ(kernel.lineRequests, 1);
        } else {
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
            // The session's advice may point to the port list, which a terminal does not have, so
            // the probe's messages must not mention it.
            EXPECT_EQ(said.find("port list"), std::string::npos) << said;
        }
    }
}

}  // namespace
}  // namespace korvix
