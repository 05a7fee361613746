// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows backend over the port-access library, on the tests' stand-in
// for it (fake_inpout*.dll beside this program), under Wine or on Windows.
#include "acquisition/acquisition_session.h"
#include "portio/inpout_ports.h"
#include "portio/lpt_list.h"
#include "portio/port_error.h"
#include "app/sensor_choice.h"
#include "support/pixel_canvas.h"
#include "support/port_failure.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace korvix {
namespace {

// How many accesses reached the stand-in library so far.
long libraryAccesses()
{
    // GetModuleHandleA finds a library that is already loaded and never loads it, so counting does
    // not disturb what is being tested.
    HMODULE library = GetModuleHandleA("fake_inpout.dll");
    if (!library) return 0;
    using Count = long(__stdcall*)();
    const auto count = reinterpret_cast<Count>(reinterpret_cast<void*>(GetProcAddress(library, "FakeInpoutAccesses")));
    // -1 marks a loaded library that lacks the counter, as distinct from 0 for one that is not
    // loaded yet.
    return count ? count() : -1;
}

using testing::portFailure;

TEST(InpoutPorts, WholeFramesRunThroughTheLibraryOneCallAnAccess)
{
    InpoutPorts ports{{}, "fake_inpout.dll"};
    ASSERT_TRUE(ports.ready());
    testing::PixelCanvas area;
    AcquisitionSession session{ports, area};
    session.wake(0);
    for (bool scan : {false, true}) {
        if (scan) session.setscanmode(true);
        // Taken after wake and the mode change, so accesses made by either stay out of the frame's
        // count.
        const long before = libraryAccesses();
        session.frame(0);
        const FrameReport& report = session.lastFrame();
        // A fixed 32 accesses, then 42 for each pixel read, with 36 more reads' worth in scan
        // mode. A frame of 324 pixel reads would make 32 + 42 * 324 = 13640 accesses, or 15152
        // with scan mode on.
        EXPECT_EQ(libraryAccesses() - before, 32 + 42 * (report.pixelReads + (scan ? 36 : 0)));
        EXPECT_FALSE(report.looksAbsent());
        EXPECT_LT(report.invalidReads, report.pixelReads);
    }
}

TEST(InpoutPorts, EachWayTheLibraryFailsSaysHowToMendIt)
{
    const struct {
        const char* library;
        const char* says;
    } cases[] = {
        {"no_such_inpout.dll", "Cannot load the port-access library no_such_inpout.dll. Put it beside the program "
                               "(or in a folder on PATH)"},
        {"fake_inpout_without_inp32.dll", "fake_inpout_without_inp32.dll has no Inp32: it is not the port-access "
                                          "library Korvix needs."},
        {"fake_inpout_driver_closed.dll", "The port-access library's driver is not running. "
                                          "fake_inpout_driver_closed.dll installs its driver the first time it is "
                                          "used with administrator rights"},
    };
    for (const auto& c : cases) {
        // A library that cannot be used does not make the constructor throw: ready() turns false,
        // and the explanation comes with the first access.
        InpoutPorts ports{{}, c.library};
        EXPECT_FALSE(ports.ready()) << c.library;
        for (int attempt = 0; attempt < 2; ++attempt) {  // each "Go" tries again
            const std::string message = portFailure([&] { ports.Out32(0x378, 0x88); });
            // Position 0 means the message starts with this text; more may follow it.
            EXPECT_EQ(message.find(c.says), 0u) << message;
        }
    }
}

TEST(InpoutPorts, OnlyTheDataAndStatusRegistersOfKnownPortsAreTouched)
{
    // 0xD010 does not fit a signed 16-bit port number and becomes negative once cast, yet the
    // messages below must still show it as &hD010.
    InpoutPorts ports{{{0xD010, "LPT2"}}, "fake_inpout.dll"};
    ASSERT_TRUE(ports.ready());
    const long before = libraryAccesses();
    const struct {
        bool write;
        std::int16_t port;
        const char* message;
    } refused[] = {
        {true, 0x37A, "Korvix never writes &h37A on the parallel port at &h378."},
        {false, 0x378, "Korvix never reads &h378 on the parallel port at &h378."},
        {true, static_cast<std::int16_t>(0xD011), "Korvix never writes &hD011 on the parallel port at &hD010."},
        {true, 0x3BC, "No parallel port at &h3BC; this machine has &hD010 (LPT2)."},
    };
    for (const auto& c : refused) {
        // Out32 returns nothing, so Inp32's result is cast to void to give both arms of the
        // conditional the same type.
        EXPECT_EQ(portFailure([&] { c.write ? ports.Out32(c.port, 0) : void(ports.Inp32(c.port)); }), c.message);
    }
    // The checks come before the library call, so a refused access leaves the count unchanged.
    EXPECT_EQ(libraryAccesses(), before) << "nothing refused reached the library";

    // A listed port's registers above &h7FFF, and the two standard bases.
    ports.Out32(static_cast<std::int16_t>(0xD010), 0x88);
    ports.Inp32(static_cast<std::int16_t>(0xD011));
    // &h278 and &h378 are accepted although the list holds LPT2 alone, whereas &h3BC was refused
    // above for not being listed.
    ports.Out32(0x278, 0x88);
    ports.Inp32(0x379);
    EXPECT_EQ(libraryAccesses() - before, 4);
}

TEST(InpoutPorts, ThePortListAndWhatTheStatusBarSays)
{
    // Wine's machine has no LPT port.
    EXPECT_TRUE(readLptList().empty());
    InpoutPorts none{readLptList(), "fake_inpout.dll"};
    EXPECT_TRUE(none.listedBases().empty());
    EXPECT_EQ(none.describe(0x378), "Port &h378 through fake_inpout.dll (Windows lists no LPT port there)");
    // With an empty list the refusal says that Windows lists no port, instead of naming the ports
    // the machine has.
    EXPECT_EQ(portFailure([&] { none.Out32(0x3BC, 0); }), "No parallel port at &h3BC: Windows lists no LPT port.");

    InpoutPorts two{{{0x378, "LPT1"}, {0xD010, "LPT2"}}, "fake_inpout.dll"};
    EXPECT_EQ(two.describe(0x378), "Parallel port LPT1 &h378");
    EXPECT_EQ(two.describe(static_cast<std::int16_t>(0xD010)), "Parallel port LPT2 &hD010");
    // Bases are 32-bit here, so 0xD010 stays positive, unlike in the 16-bit port arguments.
    EXPECT_EQ(two.listedBases(), (std::vector<std::int32_t>{0x378, 0xD010}));
}

TEST(InpoutPorts, AutoTakesTheLibraryOnlyWhenItsDriverIsOpen)
{
    // Auto falls back to the simulated sensor both when the driver is closed and when the library
    // cannot be loaded.
    EXPECT_FALSE(SensorChoice(SensorChoice::Mode::Auto, "fake_inpout.dll").simulated());
    EXPECT_TRUE(SensorChoice(SensorChoice::Mode::Auto, "fake_inpout_driver_closed.dll").simulated());
    EXPECT_TRUE(SensorChoice(SensorChoice::Mode::Auto, "no_such_inpout.dll").simulated());
    // Port mode never falls back: the choice itself succeeds with a missing library, and the load
    // error surfaces at the first access.
    SensorChoice port{SensorChoice::Mode::Port, "no_such_inpout.dll"};
    EXPECT_FALSE(port.simulated());
    EXPECT_NE(portFailure([&] { port.port().Out32(0x378, 0x88); }).find("Cannot load"), std::string::npos);
}

}  // namespace
}  // namespace korvix
