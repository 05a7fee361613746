// SPDX-License-Identifier: GPL-3.0-or-later
// The window on the real parallel-port backend, over a faked kernel: every
// way the port can fail ends the tick, stops acquisition and says how to
// mend it, and the program goes on.
#include "portio/memory_port.h"
#include "portio/ppdev_ports.h"
#include "simsensor/simulated_sensor.h"
#include "support/fake_ppdev.h"
#include "support/window_controls.h"
#include "ui/main_window.h"
#include "app/sensor_choice.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace korvix::ui {
namespace {

using testing::FakePpdev;

// Runs the window on PpdevPorts while a FakePpdev answers for the kernel and a simulated sensor
// sits behind it. Tests break the port by setting the fake's fields, press the button and tick by
// hand, then read the outcome from the timer, the button's text, the status bar and lastFailure().
// The fake is declared before the ports and the window, so it is in place when they are built and
// outlives them. A second fixture has its only port at 0xD010, to check the port list and the
// choice of a starting port. The last test checks SensorChoice without a window.
struct PpdevWindowTest : ::testing::Test {
    PpdevWindowTest() { window.show(); }
    ~PpdevWindowTest() override
    {
        // The destructor's body runs before the members are destroyed, so the window is still
        // whole while its boxes are closed.
        testing::closeMessageBoxes(window);
    }

    QPushButton* gobutton() { return testing::gobutton(window); }
    QTimer* timer1() { return testing::timer1(window); }
    // Relies on the sensor's label being the first one created in the status bar.
    QString sensorStatus() { return window.statusBar()->findChildren<QLabel*>().first()->text(); }
    void tick() { testing::tick(window); }
    // Not the opposite of stopped(): each wants the timer and the button's text to agree, so a
    // state where they differ satisfies neither.
    bool running() { return timer1()->isActive() && gobutton()->text() == "Stop"; }
    bool stopped() { return !timer1()->isActive() && gobutton()->text() == "Go"; }

    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    FakePpdev kernel{sensor.port()};
    PpdevPorts ports{{{0x378, "/dev/parport0"}}, std::chrono::milliseconds(100)};
    MainWindow window{ports};
};

TEST_F(PpdevWindowTest, FramesComeInAndTheStatusBarNamesThePort)
{
    EXPECT_EQ(sensorStatus(), "Parallel port &h378 (/dev/parport0)");
    gobutton()->click();
    ASSERT_TRUE(running());
    tick();
    EXPECT_TRUE(running());
    EXPECT_TRUE(window.lastFailure().isEmpty());
    // Counted since the fixture was built, so the calls made by the start are in it as well as the
    // frame's.
    EXPECT_GT(kernel.portIoctls, 13640);
}

TEST_F(PpdevWindowTest, EveryFailureStopsAcquisitionAndSaysHowToMendIt)
{
    // Each case breaks one thing and names words the failure must contain. Where duringFrame is
    // false, pressing "Go" must already fail; where it is true, the start succeeds and the tick
    // fails.
    const struct {
        const char* what;
        std::function<void(PpdevWindowTest&)> breakIt;
        bool duringFrame;
        const char* says;
    } cases[] = {
        {"permission denied", [](PpdevWindowTest& t) { t.kernel.openError = EACCES; }, false, "group lp"},
        {"no ppdev module", [](PpdevWindowTest& t) { t.kernel.openError = ENOENT; }, false, "modprobe ppdev"},
        {"held by another program", [](PpdevWindowTest& t) { t.kernel.claim = FakePpdev::Claim::Blocks; }, false,
         "held by another program"},
        {"no port at the chosen base",
         [](PpdevWindowTest& t) { t.window.findChild<QComboBox*>("portsel")->setCurrentIndex(1); }, false,
         "No parallel port at &h278"},
        {"device vanishes mid-frame", [](PpdevWindowTest& t) { t.kernel.failAfter = 2000; }, true,
         "stopped answering"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a port that was lost, so that it is opened again.
        kernel.failAfter = 0;
        // With failAfter at 0 the next call to the kernel fails, and this access makes that call.
        // Were the port still open from the case before, an openError or a refused claim would
        // never be met.
        EXPECT_ANY_THROW(ports.Out32(0x378, 0x88));
        kernel.failAfter = -1;
        // The sensor's clock stands still unless moved, so the wait is passed by hand; the one
        // added puts it beyond the timeout, not exactly on it.
        clock.advance(sim::SerialInterface::resyncTimeout + 1);

        c.breakIt(*this);
        gobutton()->click();
        if (c.duringFrame) {
            // The 2000 calls allowed in this case must cover the start, yet they run out well
            // inside a frame, which takes at least 13640.
            ASSERT_TRUE(running());
            tick();
        }
        EXPECT_TRUE(stopped());
        EXPECT_TRUE(window.lastFailure().contains(c.says)) << window.lastFailure().toStdString();
        EXPECT_TRUE(window.isVisible());

        // Mended, "Go" works again.
        kernel.openError = 0;
        // Every switch is put back whichever one the case used, so the cases do not depend on
        // their order.
        kernel.claim = FakePpdev::Claim::Granted;
        kernel.failAfter = -1;
        // Entry 0 is &h378, the one base this fixture has a port at.
        window.findChild<QComboBox*>("portsel")->setCurrentIndex(0);
        gobutton()->click();
        EXPECT_TRUE(running());
        // Stops it again, since the button toggles: left running, the next case's click would stop
        // acquisition instead of starting it.
        gobutton()->click();
    }
}

TEST_F(PpdevWindowTest, ChoosingABaseWithNoPortSaysSoAtOnce)
{
    // "Go" is not pressed: the choice alone must change the status bar.
    window.findChild<QComboBox*>("portsel")->setCurrentIndex(1);
    EXPECT_TRUE(sensorStatus().startsWith("No parallel port at &h278;")) << sensorStatus().toStdString();
}

// A machine whose only port is a PCIe card's, at 0xD010.
struct CardWindowTest : ::testing::Test {
    // Takes the window as an argument because each test here builds its own, with different ports
    // and starting choices.
    static QStringList entries(const MainWindow& window)
    {
        QStringList texts;
        auto* list = window.findChild<QComboBox*>("portsel");
        for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
        return texts;
    }
    static QString sensorStatus(const MainWindow& window)
    {
        return window.statusBar()->findChildren<QLabel*>().first()->text();
    }

    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    FakePpdev kernel{sensor.port()};
    PpdevPorts ports{{{0xD010, "/dev/parport0"}}, std::chrono::milliseconds(100)};
};

TEST_F(CardWindowTest, TheListOffersTheCardAndTheStartSaysToChooseIt)
{
    MainWindow window{ports};
    // The two usual bases are offered even though this machine has no port there; the card's base
    // follows them.
    EXPECT_EQ(entries(window), (QStringList{"&h378", "&h278", "&hD010"}));
    // The card is offered but not chosen, which is why the start below fails.
    EXPECT_EQ(window.findChild<QComboBox*>("portsel")->currentText(), "&h378");
    const QString help =
        "No parallel port at &h378; this machine has &hD010 (/dev/parport0): choose it in the port list";
    EXPECT_EQ(sensorStatus(window), help);
    testing::gobutton(window)->click();
    // The failure is the status bar's sentence with a full stop added.
    EXPECT_EQ(window.lastFailure(), help + ".");
    testing::closeMessageBoxes(window);

    window.findChild<QComboBox*>("portsel")->setCurrentIndex(2);
    EXPECT_EQ(sensorStatus(window), "Parallel port &hD010 (/dev/parport0)");
}

TEST_F(CardWindowTest, StartingOnAPortChoosesItAndFramesRunThere)
{
    MemoryPort none;
    MainWindow sim{none, "&h3BC"};
    EXPECT_EQ(entries(sim), (QStringList{"&h378", "&h278", "&h3BC"})) << "added when the list lacks it";

    // The card's base is in the list already because the ports report it, so asking to start on it
    // must select that entry.
    MainWindow window{ports, "&hD010"};
    EXPECT_EQ(entries(window), (QStringList{"&h378", "&h278", "&hD010"})) << "not added twice";
    EXPECT_EQ(window.findChild<QComboBox*>("portsel")->currentText(), "&hD010");
    testing::gobutton(window)->click();
    ASSERT_TRUE(testing::timer1(window)->isActive()) << window.lastFailure().toStdString();
    // Taken after the start, so the difference holds the calls of one tick alone.
    const long before = kernel.portIoctls;
    testing::tick(window);
    EXPECT_GE(kernel.portIoctls - before, 13640);
    EXPECT_TRUE(window.lastFailure().isEmpty()) << window.lastFailure().toStdString();
}

TEST(SensorChoiceTest, AutoTakesTheRealPortsOnlyWhenTheKernelListsOne)
{
    namespace fs = std::filesystem;
    // The process number in the names keeps test programs running at the same time out of each
    // other's directories.
    const fs::path empty = fs::temp_directory_path() / ("korvix-empty-" + std::to_string(::getpid()));
    const fs::path listed = fs::temp_directory_path() / ("korvix-listed-" + std::to_string(::getpid()));
    fs::create_directories(empty);
    fs::create_directories(listed / "parport0");
    // 888 is 0x378 in decimal. The stream is a temporary, closed at the end of the statement, so
    // the text is in the file before anything reads it.
    std::ofstream(listed / "parport0" / "base-addr") << "888\t1912\n";

    // Only Auto depends on the list. Port stays with the real ports even when none is listed, and
    // Sim simulates even when one is.
    const struct {
        SensorChoice::Mode mode;
        fs::path list;
        bool simulated;
    } cases[] = {
        {SensorChoice::Mode::Auto, empty, true},   {SensorChoice::Mode::Auto, listed, false},
        {SensorChoice::Mode::Port, empty, false},  {SensorChoice::Mode::Port, listed, false},
        {SensorChoice::Mode::Sim, listed, true},
    };
    for (const auto& c : cases) {
        SensorChoice choice{c.mode, c.list.string()};
        EXPECT_EQ(choice.simulated(), c.simulated) << int(c.mode) << " " << c.list;
    }
    EXPECT_EQ(SensorChoice::parse("port"), SensorChoice::Mode::Port);
    // Names are matched with their case, and anything unknown gives no mode rather than a default.
    EXPECT_EQ(SensorChoice::parse("Port"), std::nullopt);
    EXPECT_EQ(SensorChoice::parse(""), std::nullopt);

    SensorChoice none{SensorChoice::Mode::Port, empty.string()};
    // Choosing the real ports where none is listed does not fail at once; the description is what
    // tells of it.
    EXPECT_EQ(none.port().describe(0x378), "No parallel port found: the kernel lists none");
    // The checks above are EXPECTs, which do not end the test, so the directories are removed even
    // after a mismatch.
    fs::remove_all(empty);
    fs::remove_all(listed);
}

}  // namespace
}  // namespace korvix::ui
