// SPDX-License-Identifier: GPL-3.0-or-later
// The window reading through a sensor board, played on a pseudo-terminal.
#include "portio/memory_port.h"
#include "support/fake_board.h"
#include "support/window_controls.h"
#include "ui/main_window.h"
#include "ui/picture_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

namespace korvix::ui {
namespace {

struct BoardWindow {
    explicit BoardWindow(testing::FakeBoard::Script script = {}) : board(std::move(script)) { window.show(); }
    ~BoardWindow() { testing::closeMessageBoxes(window); }

    QString sensorStatus() const { return window.statusBar()->findChildren<QLabel*>().first()->text(); }
    QPushButton* gobutton() const { return testing::gobutton(window); }

    testing::FakeBoard board;
    MemoryPort port;  // the parallel port, which the board's frames never touch
    MainWindow window{port};
};

TEST(BoardWindowTest, ABoardChosenAtStartIsNamedAndPaintsItsFrames)
{
    BoardWindow w;
    w.window.useBoardAtStart(w.board.device());
    const QString device = QString::fromStdString(w.board.device());
    EXPECT_EQ(w.window.findChild<QComboBox*>("portsel")->currentText(), "Serial " + device + " (serial)");
    EXPECT_EQ(w.sensorStatus(), "Sensor board on " + device);

    w.window.findChild<QCheckBox*>("scanmode")->click();
    w.gobutton()->click();
    for (int i = 0; i < 3; ++i) testing::tick(w.window);
    EXPECT_TRUE(w.window.lastFailure().isEmpty()) << w.window.lastFailure().toStdString();
    EXPECT_EQ(w.port.accesses(), 0u);
    EXPECT_EQ(w.board.requests().size(), 4u);  // the wake and three frames
    // The frames were painted: at least one frame's 324 cells, a pixel each.
    const QImage& picture = w.window.pic().picture();
    int painted = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) painted += picture.pixel(x, y) != picture.pixel(0, 0) ? 1 : 0;
    }
    EXPECT_GE(painted, 324);
}

TEST(BoardWindowTest, ABoardUnpluggedMidScanStopsItKeepingTheScanAndGoTriesAgain)
{
    testing::FakeBoard::Script script;
    script.hangUpAtFrame = 2;
    BoardWindow w{script};
    w.window.useBoardAtStart(w.board.device());
    auto* scanmode = w.window.findChild<QCheckBox*>("scanmode");
    scanmode->click();
    w.gobutton()->click();
    for (int i = 0; i < 3; ++i) testing::tick(w.window);

    EXPECT_FALSE(testing::timer1(w.window)->isActive());
    EXPECT_EQ(w.gobutton()->text(), "Go");
    const std::string device = w.board.device();
    EXPECT_EQ(w.window.lastFailure().toStdString(),
              "The sensor board on " + device + " is gone, unplugged or reset (Input/output error). "
              "Plug it in again, then press Go again.");
    EXPECT_TRUE(scanmode->isChecked());
    EXPECT_TRUE(testing::menuAction(w.window, "Save Recording…")->isEnabled());  // the two frames read are kept
    testing::closeMessageBoxes(w.window);

    // Go opens the device afresh; this one is gone for good, and says so.
    w.gobutton()->click();
    EXPECT_FALSE(testing::timer1(w.window)->isActive());
    EXPECT_TRUE(w.window.lastFailure().contains(QString::fromStdString(device))) << w.window.lastFailure().toStdString();
}

TEST(BoardWindowTest, ADeviceThatIsNotABoardIsToldInTheStatusBar)
{
    testing::FakeBoard::Script script;
    script.greeting = "korvix-bridge 2";
    BoardWindow w{script};
    w.window.useBoardAtStart(w.board.device());
    const std::string said = w.window.lastFailure().toStdString();
    EXPECT_NE(said.find("runs another version of the Korvix firmware"), std::string::npos) << said;
    EXPECT_NE(said.find("Flash "), std::string::npos) << said;
    EXPECT_EQ(w.sensorStatus(), w.window.lastFailure());
    // Go tries the board again rather than the parallel port.
    w.gobutton()->click();
    EXPECT_FALSE(testing::timer1(w.window)->isActive());
    EXPECT_EQ(w.port.accesses(), 0u);
}

}  // namespace
}  // namespace korvix::ui
