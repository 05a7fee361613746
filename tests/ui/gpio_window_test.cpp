// SPDX-License-Identifier: GPL-3.0-or-later
// The window on the GPIO backend, over a faked GPIO chip: the lines are in
// the port list, requested at Go and let go at Stop, and every way they can
// fail stops acquisition and says how to mend it.
#include "portio/gpio_ports.h"
#include "portio/ppdev_ports.h"
#include "simsensor/simulated_sensor.h"
#include "support/fake_gpio.h"
#include "support/window_controls.h"
#include "ui/main_window.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace korvix::ui {
namespace {

using testing::FakeGpio;

// Serves both as the choice handed to the window at start and as the text expected in the list, so
// it must match the backend's wording exactly.
const QString piLines = QStringLiteral("GPIO gpiochip0 lines 17, 27, 22");

// Both chips exist on the faked machine, but the tests expect the list to offer lines of gpiochip0
// alone; gpiochip1 turns up only in the message about a chip that is missing. With no argument the
// machine has no parallel ports.
std::unique_ptr<GpioPorts> piPorts(std::vector<ParportEntry> parallel = {})
{
    return std::make_unique<GpioPorts>(
        std::vector<GpioChip>{{"gpiochip0", "/dev/gpiochip0", "pinctrl-bcm2711", 58, true},
                              {"gpiochip1", "/dev/gpiochip1", "raspberrypi-exp-gpio", 8, true}},
        std::make_unique<PpdevPorts>(std::move(parallel)));
}

QStringList entries(const MainWindow& window)
{
    QStringList texts;
    auto* list = window.findChild<QComboBox*>("portsel");
    for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
    return texts;
}

// Each member is built on the ones above it: the sensor on the clock, the faked kernel on the
// sensor's port, the window on the ports. Destruction runs in reverse, so the window goes first,
// while what it refers to still exists. Keep this order.
struct GpioWindowTest : ::testing::Test {
    GpioWindowTest() { window.show(); }
    ~GpioWindowTest() override { testing::closeMessageBoxes(window); }

    QPushButton* gobutton() { return testing::gobutton(window); }
    QString sensorStatus() { return window.statusBar()->findChildren<QLabel*>().first()->text(); }
    // Timer and caption must agree. If they ever differ, running() and stopped() are both false,
    // and a test of either one fails.
    bool running() { return testing::timer1(window)->isActive() && gobutton()->text() == "Stop"; }
    bool stopped() { return !testing::timer1(window)->isActive() && gobutton()->text() == "Go"; }

    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    FakeGpio kernel{sensor.port()};
    std::unique_ptr<GpioPorts> ports = piPorts();
    MainWindow window{*ports, piLines};
};

TEST_F(GpioWindowTest, OnABoardWithNoParallelPortTheListOffersTheLinesAndTheStartSaysToChooseThem)
{
    // The start stays on &h378: lines are driven only when chosen.
    MainWindow plain{*ports};
    EXPECT_EQ(entries(plain), (QStringList{"&h378", "&h278", piLines}));
    EXPECT_EQ(plain.findChild<QComboBox*>("portsel")->currentText(), "&h378");
    EXPECT_EQ(plain.statusBar()->findChildren<QLabel*>().first()->text().toStdString(),
              "No parallel port at &h378: the kernel lists no parallel ports; this machine has GPIO lines on "
              "gpiochip0: choose its lines in the port list");
    // Index 2 is the GPIO entry, as the list checked above shows. Choosing it changes the status
    // text at once, without a press of Go.
    plain.findChild<QComboBox*>("portsel")->setCurrentIndex(2);
    EXPECT_EQ(plain.statusBar()->findChildren<QLabel*>().first()->text().toStdString(),
              "GPIO gpiochip0 (\"pinctrl-bcm2711\"): line 17 clock, 27 data out, 22 data in");

    // Named at start, they are chosen; nothing is requested before Go.
    EXPECT_EQ(entries(window), (QStringList{"&h378", "&h278", piLines}));
    EXPECT_EQ(window.findChild<QComboBox*>("portsel")->currentText(), piLines);
    // Covers both windows: the one that was given the lines at start and the one where they were
    // picked from the list.
    EXPECT_EQ(kernel.lineRequests, 0) << "listing and choosing request no line";

    gobutton()->click();
    ASSERT_TRUE(running()) << window.lastFailure().toStdString();
    EXPECT_TRUE(kernel.held);
    EXPECT_EQ(kernel.startValues, 0b011u);
    // Taken after Go, so that the calls made while starting are not counted as part of the frame.
    const long before = kernel.valueIoctls;
    testing::tick(window);
    EXPECT_TRUE(running());
    EXPECT_TRUE(window.lastFailure().isEmpty()) << window.lastFailure().toStdString();
    // A frame takes 13640 port accesses on the memory port, and here each needs at least one call
    // on the lines. It is a lower bound, as an access may take more than one.
    EXPECT_GE(kernel.valueIoctls - before, 13640);

    gobutton()->click();
    EXPECT_TRUE(stopped());
    EXPECT_FALSE(kernel.held) << "Stop lets the lines go";
    gobutton()->click();
    EXPECT_TRUE(kernel.held);
    // One request for each Go: Stop gave the lines back, so the second start had to ask for them
    // again.
    EXPECT_EQ(kernel.lineRequests, 2);
}

TEST_F(GpioWindowTest, EveryFailureStopsAcquisitionAndSaysHowToMendIt)
{
    // `duringFrame` tells where the failure shows: false when Go itself fails, true when Go
    // succeeds and the next tick fails. The count of 2000 is set before Go, so it has to outlast
    // the start and still run out within one frame.
    const struct {
        const char* what;
        std::function<void(FakeGpio&)> breakIt;
        bool duringFrame;
        const char* says;
    } cases[] = {
        {"no permission", [](FakeGpio& k) { k.openError = EACCES; }, false, "group gpio"},
        {"a line held by another program", [](FakeGpio& k) { k.hold(17, "pwm"); }, false,
         "held by another program, \"pwm\". Close that program, or choose other lines, then press Go again."},
        {"the chip goes away mid-frame", [](FakeGpio& k) { k.failAfter = 2000; }, true,
         "stopped answering: No such device. Check that it is still there, then press Go again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The clock moves only by hand. Going one past the timeout lets the simulated sensor drop
        // a transaction that an earlier case broke off, which would otherwise garble the next one.
        clock.advance(sim::SerialInterface::resyncTimeout + 1);
        c.breakIt(kernel);
        gobutton()->click();
        if (c.duringFrame) {
            // Without a successful start the tick would prove nothing about a failure in
            // mid-frame.
            ASSERT_TRUE(running());
            testing::tick(window);
        }
        EXPECT_TRUE(stopped());
        EXPECT_TRUE(window.lastFailure().contains(c.says)) << window.lastFailure().toStdString();
        EXPECT_FALSE(kernel.held);
        testing::closeMessageBoxes(window);

        // Mended, "Go" works again.
        kernel.openError = 0;
        // All three ways of breaking are undone whichever case ran, so the cases don't depend on
        // their order.
        kernel.failAfter = -1;
        kernel.letGo();
        clock.advance(sim::SerialInterface::resyncTimeout + 1);
        gobutton()->click();
        EXPECT_TRUE(running()) << window.lastFailure().toStdString();
        // The button toggles, so this stops acquisition; left running, the next case's first click
        // would stop it instead of starting it.
        gobutton()->click();
    }
}

TEST(GpioWindowStart, LinesNamedAtStartAreChosenAndAChipThatIsNotThereIsSaidAtOnce)
{
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    FakeGpio kernel{sensor.port()};
    auto ports = piPorts({{0x378, "/dev/parport0"}});

    MainWindow beside{*ports};
    // The same list as with no parallel port at all: a port the kernel does list adds no entry and
    // does not move the lines up.
    EXPECT_EQ(entries(beside), (QStringList{"&h378", "&h278", piLines})) << "after the parallel ports";

    // The missing chip's lines stay chosen, rather than giving way to another entry, so the
    // messages can name what was asked for.
    MainWindow window{*ports, QStringLiteral("GPIO gpiochip7 lines 17, 27, 22")};
    EXPECT_EQ(window.findChild<QComboBox*>("portsel")->currentText(), "GPIO gpiochip7 lines 17, 27, 22");
    EXPECT_EQ(window.statusBar()->findChildren<QLabel*>().first()->text().toStdString(),
              "No GPIO chip \"gpiochip7\"; this machine has gpiochip0 and gpiochip1: choose the lines of one in the "
              "port list");
    testing::gobutton(window)->click();
    // The same words as in the status bar, but as a full sentence with its closing stop.
    EXPECT_EQ(window.lastFailure(), "No GPIO chip \"gpiochip7\"; this machine has gpiochip0 and gpiochip1: choose "
                                    "the lines of one in the port list.");
    testing::closeMessageBoxes(window);
    EXPECT_EQ(kernel.lineRequests, 0);
}

}  // namespace
}  // namespace korvix::ui
