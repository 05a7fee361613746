// SPDX-License-Identifier: GPL-3.0-or-later
// The window on the simulated sensor, beside the console front end on a
// second one that sits in the same place at the same time.
#include "probe/probe_run.h"
#include "simsensor/simulated_sensor.h"
#include "support/manual_ticker.h"
#include "ui/main_window.h"
#include "support/window_controls.h"
#include "ui/picture_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace korvix::ui {
namespace {

// Drives the real main window over a simulated sensor whose time the tests move by hand, and reads
// results back from its widgets and its picture. The clock, the sensor and the window are each
// built from the one before, so their declaration order matters: the window goes first at the end,
// while the sensor it reads still exists. Message boxes are closed in the destructor body, which
// runs before any member is destroyed. One test compares the painted picture with a probe's CSV
// row, the others check the wiring report and the status bar.
struct SensorWindowTest : ::testing::Test {
    SensorWindowTest() { window.show(); }
    ~SensorWindowTest() override
    {
        testing::closeMessageBoxes(window);
    }

    QPushButton* gobutton() { return testing::gobutton(window); }
    QTimer* timer1() { return testing::timer1(window); }
    QAction* action(const QString& text) { return testing::menuAction(window, text); }

    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    MainWindow window{sensor.port()};
};

TEST_F(SensorWindowTest, AProbeCsvFrameIsWhatTheWindowPaints)
{
    // The 18 x 18 grid, so each cell is a block of pixels whose centre tells its grey.
    auto* scanmode = window.findChild<QCheckBox*>("scanmode");
    scanmode->click();
    scanmode->click();
    gobutton()->click();
    clock.advance(50'000'000);  // the first tick comes one interval after "Go"
    testing::tick(window);

    // The probe gets its own clock and sensor, so its run cannot move the time or the state that
    // the window's frame depended on.
    sim::ManualClock probeClock;
    sim::SimulatedSensor probeSensor{probeClock};
    testing::ManualTicker ticker{probeClock};
    probe::ProbeOptions options;
    options.format = probe::Format::Csv;
    probe::Console console;
    console.out = std::tmpfile();
    ASSERT_EQ(probe::runProbe(options, probeSensor.port(), ticker, console), 0);
    std::rewind(console.out);
    // Room for 4095 characters, about 12 for each of the 324 values. The second fgets overwrites
    // the header with the first frame.
    char line[4096];
    ASSERT_NE(std::fgets(line, sizeof line, console.out), nullptr);  // the header
    ASSERT_NE(std::fgets(line, sizeof line, console.out), nullptr);
    std::fclose(console.out);

    std::istringstream levels(line);
    const QImage& picture = window.pic().picture();
    std::string value;
    // Levels come row by row: value 19 is row 1, column 1. A row that is too short stops the test
    // at getline.
    for (int i = 0; i < 324; ++i) {
        ASSERT_TRUE(std::getline(levels, value, ','));
        const int row = i / 18, column = i % 18;
        const int g = std::stoi(value) * 4;
        // Cells are about 27.4 x 22.5 pixels. Column 17 gives 17.5 * 493 / 18 = 479 and row 17
        // gives 393, well inside the last cell.
        const QPoint centre(int((column + 0.5) * 493 / 18), int((row + 0.5) * 405 / 18));
        EXPECT_EQ(picture.pixel(centre), qRgb(g, g, g)) << "row " << row << ", column " << column;
    }
}

TEST_F(SensorWindowTest, CheckWiringStopsAcquisitionAndSaysWhatItFound)
{
    gobutton()->click();
    ASSERT_TRUE(timer1()->isActive());
    action("Check Wiring")->trigger();
    EXPECT_FALSE(timer1()->isActive());
    EXPECT_EQ(gobutton()->text(), "Go");
    // The report does not block: trigger() has returned while the box is still open.
    auto* box = window.findChild<QMessageBox*>("wiringReport");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "The sensor on &h378 is wired right.");
    EXPECT_TRUE(box->informativeText().contains("The sensor answers on &h378")) << box->informativeText().toStdString();
    // The next report is looked up by the same object name, so a first box left open could be
    // found in its place.
    box->close();
    QCoreApplication::processEvents();

    window.findChild<QComboBox*>("portsel")->setCurrentIndex(1);
    action("Check Wiring")->trigger();
    box = window.findChild<QMessageBox*>("wiringReport");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_TRUE(box->informativeText().contains("pin 12")) << box->informativeText().toStdString();
}

TEST_F(SensorWindowTest, TheStatusBarGivesTheFramesFigures)
{
    // Named so that it lasts until the test ends; an unnamed temporary would be gone before "Go"
    // is clicked.
    const testing::RealTimer1 running;
    gobutton()->click();
    // Frames come in on the running timer; after a second the figures show.
    const auto status = [this] { return window.statusBar()->findChildren<QLabel*>().last()->text(); };
    for (int waited = 0; waited < 3000 && !status().contains("sharpness"); waited += 50) {
        // Real waiting does not move the manual clock, so it is advanced by the same 50 ms, for 60
        // rounds at most.
        clock.advance(50'000'000);
        QTest::qWait(50);
    }
    EXPECT_TRUE(status().contains(" frames/s, ")) << status().toStdString();
    EXPECT_TRUE(status().contains("% reads invalid · levels ")) << status().toStdString();
    EXPECT_TRUE(status().contains(", mean ")) << status().toStdString();
}

}  // namespace
}  // namespace korvix::ui
