// SPDX-License-Identifier: GPL-3.0-or-later
// A scan recorded in the window and replayed in another: the same mosaic,
// the status bar telling where the replay is, and a stop at its end.
#include "files/recording_file.h"
#include "simsensor/simulated_sensor.h"
#include "support/crafted_recording.h"
#include "support/window_controls.h"
#include "ui/main_window.h"
#include "ui/mosaic_view.h"

#include <QCheckBox>
#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace korvix::ui {
namespace {

// What the status bar's right-hand part, the rate's, says.
QString replayStatus(const MainWindow& window)
{
    return window.statusBar()->findChildren<QLabel*>().value(1)->text();
}

// Scan mode on, "Go", and `frames` ticks of the simulated sensor: still
// running afterwards.
void scanFrames(MainWindow& window, sim::ManualClock& clock, int frames)
{
    window.findChild<QCheckBox*>("scanmode")->click();
    testing::gobutton(window)->click();
    for (int f = 0; f < frames; ++f) {
        clock.advance(50'000'000);
        testing::tick(window);
    }
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ReplayWindow, AReplayedScanPaintsWhatTheScanPaintedAndStopsAtItsEnd)
{
    QTemporaryDir dir;
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    MainWindow live{sensor.port()};
    live.show();
    scanFrames(live, clock, 60);
    ASSERT_TRUE(live.saveRecording(dir.filePath("scan.csv")));
    ASSERT_TRUE(live.saveMosaic(dir.filePath("live.png")));

    sim::ManualClock otherClock;
    sim::SimulatedSensor other{otherClock};
    MainWindow window{other.port()};
    window.show();
    ASSERT_TRUE(window.openRecording(dir.filePath("scan.csv")));
    EXPECT_TRUE(window.findChild<QCheckBox*>("scanmode")->isChecked()) << "the scan mode it was recorded in";
    EXPECT_EQ(replayStatus(window), "Recording scan.csv, frame 0 of 60");
    testing::gobutton(window)->click();
    testing::tick(window);
    EXPECT_EQ(replayStatus(window), "Recording scan.csv, frame 1 of 60");
    int ticks = 1;
    while (testing::gobutton(window)->text() == "Stop" && ticks < 100) {
        testing::tick(window);
        ++ticks;
    }
    EXPECT_EQ(ticks, 60) << "acquisition stops at the recording's end";
    EXPECT_EQ(replayStatus(window), "Recording scan.csv has ended: all 60 frames replayed; Go plays it again");
    ASSERT_TRUE(window.saveMosaic(dir.filePath("replayed.png")));
    EXPECT_EQ(contents(dir.filePath("replayed.png")), contents(dir.filePath("live.png")));

    // Go plays it again from the start, on a clear area.
    testing::gobutton(window)->click();
    testing::tick(window);
    EXPECT_EQ(replayStatus(window), "Recording scan.csv, frame 1 of 60");
    testing::closeMessageBoxes(window);
    testing::closeMessageBoxes(live);
}

TEST(ReplayWindow, AStoppedScanIsSavedReStitched)
{
    QTemporaryDir dir;
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    MainWindow window{sensor.port()};
    window.show();
    QAction* save = testing::menuAction(window, "Save Re-stitched Mosaic…");
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled()) << "nothing scanned yet";
    window.showMosaicView();
    auto* toggle = window.mosaicView()->findChild<QCheckBox*>("restitchedToggle");
    ASSERT_NE(toggle, nullptr);
    scanFrames(window, clock, 80);
    EXPECT_FALSE(save->isEnabled()) << "not while the scan runs";
    EXPECT_FALSE(toggle->isEnabled());
    testing::gobutton(window)->click();
    ASSERT_TRUE(save->isEnabled()) << "once it has stopped";

    // The Whole Mosaic window shows it instead of the live mosaic, and back.
    ASSERT_TRUE(toggle->isEnabled());
    toggle->click();
    EXPECT_TRUE(window.mosaicView()->showingRestitched());
    EXPECT_GT(window.mosaicView()->restitched().width(), 200);
    EXPECT_EQ(window.mosaicView()->shownRect().width(), 520) << "scaled to fit, as the live one is";
    toggle->click();
    EXPECT_FALSE(window.mosaicView()->showingRestitched());

    EXPECT_FALSE(window.saveRestitchedMosaic(dir.filePath("page.jpg")));
    EXPECT_NE(window.lastFailure().indexOf("PNG or PGM"), -1) << window.lastFailure().toStdString();
    testing::closeMessageBoxes(window);
    ASSERT_TRUE(window.saveRestitchedMosaic(dir.filePath("page.png"))) << window.lastFailure().toStdString();
    const QImage saved(dir.filePath("page.png"));
    EXPECT_GT(saved.width(), 200);
    EXPECT_TRUE(saved.hasAlphaChannel()) << "unpainted transparent";
    EXPECT_NE(window.lastRestitch().indexOf("80 frames placed by"), -1) << window.lastRestitch().toStdString();
    testing::closeMessageBoxes(window);

    // A new scan: the re-stitched one is gone until it stops.
    toggle->click();
    testing::gobutton(window)->click();
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_FALSE(window.mosaicView()->showingRestitched());
    testing::gobutton(window)->click();
}

TEST(ReplayWindow, AFileThatIsNoRecordingIsRefusedAndNothingChanges)
{
    QTemporaryDir dir;
    QFile bad(dir.filePath("bad.csv"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("# Korvix recording, format 1\nframe,t_ms\n");
    bad.close();
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    MainWindow window{sensor.port()};
    window.show();
    const QString before = replayStatus(window);
    EXPECT_FALSE(window.openRecording(dir.filePath("bad.csv")));
    EXPECT_NE(window.lastFailure().indexOf("bad.csv is not a recording Korvix reads: line 2: the header row"), -1)
        << window.lastFailure().toStdString();
    EXPECT_FALSE(window.openRecording(dir.filePath("missing.csv")));
    EXPECT_NE(window.lastFailure().indexOf("cannot read"), -1) << window.lastFailure().toStdString();
    EXPECT_EQ(window.recording(), nullptr);
    EXPECT_EQ(replayStatus(window), before);
    testing::closeMessageBoxes(window);
}

// A crafted recording whose counts would spread the re-stitched mosaic over
// gigabytes replays, and its re-stitch is refused with how far it spreads,
// in the Whole Mosaic window and on saving; the window goes on.
TEST(ReplayWindow, ARecordingThatSpreadsPastAnyMosaicIsRefusedItsRestitch)
{
    QTemporaryDir dir;
    const std::string text = files::recordingText({}, testing::craftedRecording(20, 127, -128));
    QFile crafted(dir.filePath("crafted.csv"));
    ASSERT_TRUE(crafted.open(QIODevice::WriteOnly));
    crafted.write(text.data(), qint64(text.size()));
    crafted.close();
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    MainWindow window{sensor.port()};
    window.show();
    ASSERT_TRUE(window.openRecording(dir.filePath("crafted.csv"))) << window.lastFailure().toStdString();
    testing::gobutton(window)->click();
    for (int ticks = 0; testing::gobutton(window)->text() == "Stop" && ticks < 100; ++ticks) testing::tick(window);
    ASSERT_EQ(testing::gobutton(window)->text(), "Go") << "the replay ends";

    window.showMosaicView();
    auto* toggle = window.mosaicView()->findChild<QCheckBox*>("restitchedToggle");
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(toggle->isEnabled());
    toggle->click();
    EXPECT_TRUE(window.lastFailure().startsWith("The frames spread over ")) << window.lastFailure().toStdString();
    EXPECT_FALSE(window.mosaicView()->showingRestitched());
    EXPECT_FALSE(toggle->isChecked()) << "not had";
    testing::closeMessageBoxes(window);
    EXPECT_FALSE(window.saveRestitchedMosaic(dir.filePath("page.png")));
    EXPECT_NE(window.lastFailure().indexOf("past the 2036 x 2036 a re-stitched mosaic may have"), -1)
        << window.lastFailure().toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("page.png")));
    testing::closeMessageBoxes(window);
}

}  // namespace
}  // namespace korvix::ui
