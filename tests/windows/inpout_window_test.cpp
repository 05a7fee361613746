// SPDX-License-Identifier: GPL-3.0-or-later
// The window on the Windows backend, through the tests' stand-in for the
// port-access library: frames come in on a listed LPT port, and each way
// the library fails is told as the probe tells it, with the window's own
// remedies, and "Go" tries again.
#include "portio/inpout_ports.h"
#include "portio/port_error.h"
#include "probe/probe_remedies.h"
#include "support/port_failure.h"
#include "support/window_controls.h"
#include "ui/main_window.h"

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace korvix::ui {
namespace {

TEST(InpoutWindow, FramesComeInOnAListedLptPort)
{
    InpoutPorts ports{{{0xD010, "LPT2"}}, "fake_inpout.dll"};
    MainWindow window{ports};
    window.show();
    auto* portsel = window.findChild<QComboBox*>("portsel");
    ASSERT_GE(portsel->findText("&hD010"), 0) << "the machine's LPT port is in the list";
    portsel->setCurrentText("&hD010");
    testing::gobutton(window)->click();
    testing::tick(window);
    EXPECT_TRUE(window.lastFailure().isEmpty()) << window.lastFailure().toStdString();
    EXPECT_EQ(testing::gobutton(window)->text(), "Stop");
    testing::closeMessageBoxes(window);
}

TEST(InpoutWindow, EachWayTheLibraryFailsIsToldAsTheProbeTellsIt)
{
    const struct {
        const char* library;
        const char* window;
        const char* probe;
    } cases[] = {
        {"no_such_inpout.dll", "Or start Korvix with --sensor=sim.", "Or run it with --sensor=sim."},
        {"fake_inpout_without_inp32.dll", "Replace it with the InpOut32 package's inpoutx64.dll.",
         "Replace it with the InpOut32 package's inpoutx64.dll."},
        {"fake_inpout_driver_closed.dll", ": start Korvix once with \"Run as administrator\", then press Go again.",
         ": run korvix-probe once from a command prompt started with \"Run as administrator\", then run it again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        InpoutPorts ports{{}, c.library};
        std::string probeSays;
        try {
            ports.Out32(0x378, 0x88);
        } catch (const PortError& e) {
            probeSays = explain(e, probe::probeRemedies());
        }
        MainWindow window{ports};
        window.show();
        for (int attempt = 0; attempt < 2; ++attempt) {  // "Go" tries again
            testing::gobutton(window)->click();
            const std::string said = window.lastFailure().toStdString();
            EXPECT_NE(said.find(c.window), std::string::npos) << said;
            EXPECT_EQ(testing::gobutton(window)->text(), "Go");
            // The same fault, up to the remedies each front end adds.
            const std::string fault = said.substr(0, said.find(c.window));
            EXPECT_EQ(probeSays.substr(0, fault.size()), fault) << probeSays;
            EXPECT_NE(probeSays.find(c.probe), std::string::npos) << probeSays;
            testing::closeMessageBoxes(window);
        }
    }
}

}  // namespace
}  // namespace korvix::ui
