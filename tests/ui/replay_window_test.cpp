// SPDX-License-Identifier: GPL-3.0-or-later
// A scan recorded in the window and replayed in another: the same mosaic,
// the status bar telling where the replay is, and a stop at its end.
#include "files/recording_file.h"
#include "simsensor/simulated_sensor.h"
#include "support/crafted_recording.h"
#include "ui/live_restitch.h"
#include "support/window_controls.h"
#include "ui/main_window.h"
#include "ui/mosaic_view.h"
#include "ui/picture_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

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

// `frames` ticks of the running window, the simulated sensor's clock
// moving 50 ms before each.
void ticks(MainWindow& window, sim::ManualClock& clock, int frames)
{
    for (int f = 0; f < frames; ++f) {
        clock.advance(50'000'000);
        testing::tick(window);
    }
}

// File > Save Re-stitched Mosaic… to `path`, waiting for the re-stitch to
// end: true when the mosaic was saved.
bool saveRestitched(MainWindow& window, const QString& path)
{
    QSignalSpy ended(&window, &MainWindow::restitchEnded);
    if (!window.saveRestitchedMosaic(path)) return false;
    if (ended.isEmpty() && !ended.wait(60'000)) return false;
    return ended.takeFirst().at(0).toBool();
}

// Waits until the live re-stitch has taken `frames` frames of the run.
void waitStitched(MainWindow& window, qsizetype frames)
{
    auto* live = window.findChild<LiveRestitch*>();
    ASSERT_NE(live, nullptr);
    QSignalSpy stitched(live, &LiveRestitch::stitched);
    while (stitched.isEmpty() || stitched.last().at(0).value<qsizetype>() < frames) ASSERT_TRUE(stitched.wait(60'000));
}

// The Whole Mosaic window's "Re-stitched" box clicked, and any re-stitch
// that begins waited for.
void clickRestitched(MainWindow& window, QCheckBox* toggle)
{
    QSignalSpy ended(&window, &MainWindow::restitchEnded);
    toggle->click();
    if (ended.isEmpty() && window.restitching()) ended.wait(60'000);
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
    waitStitched(window, 80);
    EXPECT_TRUE(toggle->isEnabled()) << "re-stitched live while it runs";
    EXPECT_FALSE(window.mosaicView()->showingRestitched());
    testing::gobutton(window)->click();
    ASSERT_TRUE(save->isEnabled()) << "once it has stopped";

    // The Whole Mosaic window shows it instead of the live mosaic, and back.
    ASSERT_TRUE(toggle->isEnabled());
    clickRestitched(window, toggle);
    EXPECT_TRUE(window.mosaicView()->showingRestitched());
    EXPECT_GT(window.mosaicView()->restitched().width(), 200);
    EXPECT_EQ(window.mosaicView()->shownRect().width(), 520) << "scaled to fit, as the live one is";
    toggle->click();
    EXPECT_FALSE(window.mosaicView()->showingRestitched());

    EXPECT_FALSE(window.saveRestitchedMosaic(dir.filePath("page.jpg")));
    EXPECT_NE(window.lastFailure().indexOf("PNG or PGM"), -1) << window.lastFailure().toStdString();
    testing::closeMessageBoxes(window);
    ASSERT_TRUE(saveRestitched(window, dir.filePath("page.png"))) << window.lastFailure().toStdString();
    const QImage saved(dir.filePath("page.png"));
    EXPECT_GT(saved.width(), 200);
    EXPECT_TRUE(saved.hasAlphaChannel()) << "unpainted transparent";
    EXPECT_NE(window.lastRestitch().indexOf("80 frames placed by"), -1) << window.lastRestitch().toStdString();
    testing::closeMessageBoxes(window);

    // What it found is the bar's passing message (here one that stays),
    // which hides the sensor's name: a Go and a Stop under it never lay the
    // two over each other.
    window.statusBar()->showMessage(window.lastRestitch());
    testing::gobutton(window)->click();
    testing::gobutton(window)->click();
    EXPECT_FALSE(window.statusBar()->findChildren<QLabel*>().value(0)->isVisible());

    // A new scan: the re-stitched one is gone until it stops.
    toggle->click();
    testing::gobutton(window)->click();
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_FALSE(window.mosaicView()->showingRestitched());
    testing::gobutton(window)->click();
}

// While a scan runs, every frame is also re-stitched live off the window's
// thread; ticked, the Whole Mosaic window shows that mosaic, each change
// repainting only what it covers, and the main window's scan is painted
// as ever.
TEST(ReplayWindow, AScanIsReStitchedLiveWhileItRuns)
{
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    MainWindow window{sensor.port()};
    window.show();
    window.showMosaicView();
    MosaicView* view = window.mosaicView();
    auto* toggle = view->findChild<QCheckBox*>("restitchedToggle");
    auto* live = window.findChild<LiveRestitch*>();
    ASSERT_NE(live, nullptr);
    QSignalSpy changes(live, &LiveRestitch::changed);
    scanFrames(window, clock, 20);
    waitStitched(window, 20);
    ASSERT_TRUE(toggle->isEnabled());
    toggle->click();
    EXPECT_FALSE(window.restitching()) << "the live one, no re-stitch of the recording";
    // A frame at a time, each stitched before the next: a change each.
    changes.clear();
    for (int f = 21; f <= 40; ++f) {
        ticks(window, clock, 1);
        waitStitched(window, f);
    }
    EXPECT_TRUE(view->showingLive());
    EXPECT_FALSE(view->showingRestitched());
    EXPECT_GT(view->livePainted().width(), 100) << "one sweep's worth";
    EXPECT_EQ(view->shownRect().width(), 520) << "scaled to fit, as the live one is";
    // Most changes cover a part of the mosaic, not all of it.
    int parts = 0;
    for (const QList<QVariant>& change : changes) {
        const QRect area = change.at(0).toRect(), painted = change.at(2).toRect();
        EXPECT_TRUE(painted.contains(area)) << "within what it covers";
        if (area.width() * area.height() < painted.width() * painted.height()) ++parts;
    }
    EXPECT_GT(parts, 15);
    const QImage shown = view->grab().toImage();
    const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    EXPECT_NE(middle, QColor(48, 48, 48)) << "the mosaic painted, not the surround";

    // Stopped, it stays; the box unticked and ticked again asks for the
    // recording re-stitched whole.
    testing::gobutton(window)->click();
    EXPECT_TRUE(view->showingLive());
    toggle->click();
    clickRestitched(window, toggle);
    EXPECT_TRUE(view->showingRestitched());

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

    // A field that looks like markup shows as it is, never rendered (a file
    // name may carry it too, where the system allows < and > in one).
    const QString marked = dir.filePath("marked.csv");
    QFile markup(marked);
    ASSERT_TRUE(markup.open(QIODevice::WriteOnly));
    markup.write("<h1>big<img src=bad.png>\n");
    markup.close();
    EXPECT_FALSE(window.openRecording(marked));
    ASSERT_TRUE(Qt::mightBeRichText(window.lastFailure())) << "else this tells nothing";
    QMessageBox* box = nullptr;
    for (QMessageBox* shown : window.findChildren<QMessageBox*>()) {
        if (shown->isVisible()) box = shown;
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    bool informative = false;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text().contains("<h1>")) {
            informative = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }
    EXPECT_TRUE(informative);
    for (const QLabel* label : window.statusBar()->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    testing::closeMessageBoxes(window);
}

// The user's order: Go, a while outside scan mode, then the box ticked
// and a scan. The replay does the same at the same frame.
TEST(ReplayWindow, AReplayEntersScanModeWhereTheRecordingDid)
{
    QTemporaryDir dir;
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    MainWindow live{sensor.port()};
    live.show();
    testing::gobutton(live)->click();
    ticks(live, clock, 12);
    live.findChild<QCheckBox*>("scanmode")->click();
    ticks(live, clock, 40);
    testing::gobutton(live)->click();
    ASSERT_TRUE(live.saveRecording(dir.filePath("scan.csv")));
    ASSERT_TRUE(live.saveMosaic(dir.filePath("live.png")));

    sim::ManualClock otherClock;
    sim::SimulatedSensor other{otherClock};
    MainWindow window{other.port()};
    window.show();
    ASSERT_TRUE(window.openRecording(dir.filePath("scan.csv")));
    auto* scanmode = window.findChild<QCheckBox*>("scanmode");
    EXPECT_FALSE(scanmode->isChecked()) << "as the recording begins";
    EXPECT_FALSE(scanmode->isEnabled()) << "the recording sets it";
    testing::gobutton(window)->click();
    testing::tick(window);
    for (int f = 1; f < 12; ++f) testing::tick(window);
    EXPECT_FALSE(scanmode->isChecked());
    EXPECT_FALSE(window.tracking().scanning());
    testing::tick(window);
    EXPECT_TRUE(scanmode->isChecked()) << "at the 13th frame, as the box was ticked";
    EXPECT_TRUE(window.tracking().scanning());
    while (testing::gobutton(window)->text() == "Stop") testing::tick(window);
    EXPECT_EQ(replayStatus(window), "Recording scan.csv has ended: all 52 frames replayed; Go plays it again");
    ASSERT_TRUE(window.saveMosaic(dir.filePath("replayed.png")));
    EXPECT_EQ(contents(dir.filePath("replayed.png")), contents(dir.filePath("live.png")));
    // What it replayed is its recording again, flags and all.
    ASSERT_TRUE(window.saveRecording(dir.filePath("again.csv")));
    const auto flags = [&](const char* name) {
        std::vector<bool> scanning;
        for (const RecordedFrame& f : files::parseRecording(contents(dir.filePath(name)).toStdString()).frames) {
            scanning.push_back(f.scanning);
        }
        return scanning;
    };
    EXPECT_EQ(flags("again.csv"), flags("scan.csv"));
    EXPECT_EQ(flags("scan.csv").size(), 52u);

    // Go plays it again from its own start: outside scan mode.
    testing::gobutton(window)->click();
    EXPECT_FALSE(scanmode->isChecked());
    testing::gobutton(window)->click();
    testing::closeMessageBoxes(window);
    testing::closeMessageBoxes(live);
}

// After a replay, the port list's sensors again, without a restart: by
// choosing a port, or by Sensor > Live Sensor.
TEST(ReplayWindow, AfterAReplayThePortListsSensorsComeBack)
{
    QTemporaryDir dir;
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    MainWindow window{sensor.port()};
    window.show();
    QAction* liveSensor = testing::menuAction(window, "Live Sensor");
    ASSERT_NE(liveSensor, nullptr);
    EXPECT_FALSE(liveSensor->isEnabled()) << "already live";
    scanFrames(window, clock, 30);
    testing::gobutton(window)->click();
    ASSERT_TRUE(window.saveRecording(dir.filePath("scan.csv")));
    ASSERT_TRUE(window.saveMosaic(dir.filePath("scan.png")));

    // The Whole Mosaic window's re-stitched scan is the last sensor's: gone
    // with Open Recording.
    window.showMosaicView();
    auto* toggle = window.mosaicView()->findChild<QCheckBox*>("restitchedToggle");
    clickRestitched(window, toggle);
    ASSERT_TRUE(window.mosaicView()->showingRestitched());
    ASSERT_TRUE(window.openRecording(dir.filePath("scan.csv")));
    EXPECT_FALSE(window.mosaicView()->showingRestitched());
    EXPECT_FALSE(toggle->isEnabled()) << "until the replay has run";
    EXPECT_TRUE(window.mosaicView()->restitched().isNull());

    auto* portsel = window.findChild<QComboBox*>("portsel");
    auto* sensorLabel = window.statusBar()->findChildren<QLabel*>().value(0);
    EXPECT_TRUE(liveSensor->isEnabled());
    testing::gobutton(window)->click();
    while (testing::gobutton(window)->text() == "Stop") ticks(window, clock, 1);
    ASSERT_TRUE(replayStatus(window).contains("has ended"));

    // &h278 in the list: its sensor, once the replayed scan may go, and Go reads it.
    portsel->setCurrentText("&h278");
    testing::answerQuestion(window, QMessageBox::Discard);
    EXPECT_EQ(window.recording(), nullptr);
    EXPECT_EQ(portsel->currentText(), "&h278");
    EXPECT_FALSE(liveSensor->isEnabled());
    EXPECT_TRUE(window.findChild<QCheckBox*>("scanmode")->isEnabled());
    EXPECT_EQ(replayStatus(window), "") << "the replay's words are gone";
    EXPECT_EQ(sensorLabel->text(), "Simulated empty port");
    EXPECT_TRUE(window.pic().paintedRect().isEmpty()) << "the replay's mosaic is cleared";
    testing::gobutton(window)->click();
    EXPECT_EQ(testing::gobutton(window)->text(), "Stop");
    ticks(window, clock, 1);
    EXPECT_EQ(replayStatus(window), "No sensor answering on &h278: check wiring and power");
    testing::gobutton(window)->click();

    // Again, back by the menu to the list's first port, where the simulated
    // sensor answers.
    ASSERT_TRUE(window.openRecording(dir.filePath("scan.csv")));
    testing::gobutton(window)->click();
    ticks(window, clock, 5);
    liveSensor->trigger();  // mid-replay: its mosaic is in its file, yet asked for as any scan
    testing::answerQuestion(window, QMessageBox::Discard);
    EXPECT_EQ(window.recording(), nullptr);
    EXPECT_EQ(testing::gobutton(window)->text(), "Go") << "the replay stopped";
    EXPECT_EQ(portsel->currentText(), "&h378");
    EXPECT_EQ(testing::portsBesideSerialDevices(*portsel), (QStringList{"&h378", "&h278"}));
    EXPECT_EQ(sensorLabel->text(), "Simulated sensor");
    EXPECT_FALSE(testing::menuAction(window, "Save Recording…")->isEnabled()) << "the replay's frames went with it";
    testing::gobutton(window)->click();
    ticks(window, clock, 25);
    EXPECT_EQ(replayStatus(window), "Starting…") << "a sensor answers";
    EXPECT_TRUE(testing::menuAction(window, "Save Recording…")->isEnabled());
    EXPECT_EQ(window.findChildren<QMessageBox*>().size(), 0) << "no failure";
    testing::gobutton(window)->click();
    testing::closeMessageBoxes(window);
}

TEST(ReplayWindow, TheRecordingDialogsOfferRecordings)
{
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    MainWindow window{sensor.port()};
    window.show();
    scanFrames(window, clock, 2);
    testing::gobutton(window)->click();
    const auto filtersOffered = [](QAction* action) {
        QStringList offered;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            offered = dialog->nameFilters();
            dialog->reject();
        });
        action->trigger();
        return offered;
    };
    EXPECT_EQ(filtersOffered(testing::menuAction(window, "Save Recording…")), QStringList{"Recordings (*.csv)"});
    EXPECT_EQ(filtersOffered(testing::menuAction(window, "Open Recording…")),
              (QStringList{"Recordings (*.csv)", "All files (*)"}));
    EXPECT_EQ(filtersOffered(testing::menuAction(window, "Save Mosaic…")).value(0), "PNG images (*.png)");
    testing::closeMessageBoxes(window);
}

// A scan long enough that its re-stitch is still under way when the window
// is closed, or the application quits, from within it.
struct RestitchQuitTest : ::testing::Test {
    RestitchQuitTest()
    {
        window.show();
        scanFrames(window, clock, 120);
        testing::gobutton(window)->click();
    }

    QTemporaryDir dir;
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    MainWindow window{sensor.port()};
};

TEST_F(RestitchQuitTest, ClosingTheWindowDuringARestitchGivesItUp)
{
    ASSERT_TRUE(window.saveMosaic(dir.filePath("scan.png")));  // nothing unsaved to ask about
    // Posted now, so handled while the re-stitch runs, before the worker's
    // end, which is posted after it.
    QMetaObject::invokeMethod(&window, [this] { window.close(); }, Qt::QueuedConnection);
    EXPECT_FALSE(saveRestitched(window, dir.filePath("page.png")));
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(QFile::exists(dir.filePath("page.png"))) << "its result is not saved";
}

TEST_F(RestitchQuitTest, QuittingTheApplicationDuringARestitchGivesItUp)
{
    // The scan is unsaved: quitting asks first, and the answer lets it quit.
    bool saved = true;
    QMetaObject::invokeMethod(&window, [&] {
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        QMetaObject::invokeMethod(&window, [this] { testing::answerQuestion(window, QMessageBox::Discard); },
                                  Qt::QueuedConnection);
        saved = saveRestitched(window, dir.filePath("page.png"));
    }, Qt::QueuedConnection);
    QApplication::exec();
    EXPECT_FALSE(saved);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(QFile::exists(dir.filePath("page.png"))) << "its result is not saved";
}

// The re-stitch, the painting of its mosaic and the encoding of the file
// are done on the re-stitcher's thread, never the window's; its progress
// reaches the dialog's bar in order; a second one while it runs is refused;
// and Cancel gives one up, saving nothing.
TEST(ReplayWindow, AReStitchIsDoneOffTheWindowsThreadOneAtATime)
{
    QTemporaryDir dir;
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    MainWindow window{sensor.port()};
    window.show();
    scanFrames(window, clock, 80);
    testing::gobutton(window)->click();
    std::vector<std::pair<RestitchStage, QThread*>> stages;  // read once the re-stitch has ended
    window.watchRestitchStages(
        [&stages](RestitchStage stage) { stages.emplace_back(stage, QThread::currentThread()); });

    QSignalSpy ended(&window, &MainWindow::restitchEnded);
    ASSERT_TRUE(window.saveRestitchedMosaic(dir.filePath("page.png")));
    EXPECT_TRUE(window.restitching());
    EXPECT_FALSE(window.saveRestitchedMosaic(dir.filePath("again.png"))) << "one at a time";
    auto* bar = window.findChild<QProgressDialog*>("restitchProgress")->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    QSignalSpy shown(bar, &QProgressBar::valueChanged);
    ASSERT_TRUE(ended.wait(60'000));
    EXPECT_TRUE(ended.at(0).at(0).toBool()) << window.lastFailure().toStdString();
    EXPECT_FALSE(window.restitching());
    EXPECT_TRUE(QFile::exists(dir.filePath("page.png")));
    EXPECT_FALSE(QFile::exists(dir.filePath("again.png")));
    ASSERT_FALSE(shown.isEmpty());
    for (qsizetype k = 1; k < shown.size(); ++k) EXPECT_GT(shown.at(k).at(0).toInt(), shown.at(k - 1).at(0).toInt());
    EXPECT_EQ(shown.last().at(0).toInt(), 100);
    const std::vector<RestitchStage> order{RestitchStage::Placing,
                                                      RestitchStage::Painting,
                                                      RestitchStage::Encoding};
    ASSERT_EQ(stages.size(), order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        EXPECT_EQ(stages[k].first, order[k]);
        EXPECT_NE(stages[k].second, QThread::currentThread()) << "stage " << k << " on the window's thread";
    }
    testing::closeMessageBoxes(window);

    // Cancelled at once: whatever the worker has done by then is dropped.
    ended.clear();
    ASSERT_TRUE(window.saveRestitchedMosaic(dir.filePath("cancelled.png")));
    window.findChild<QProgressDialog*>("restitchProgress")->findChild<QPushButton*>()->click();
    ASSERT_EQ(ended.size(), 1);
    EXPECT_FALSE(ended.at(0).at(0).toBool());
    EXPECT_FALSE(window.restitching());
    // The next one runs, and the cancelled one's outcome never lands.
    ASSERT_TRUE(saveRestitched(window, dir.filePath("next.png")));
    EXPECT_FALSE(QFile::exists(dir.filePath("cancelled.png")));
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
    clickRestitched(window, toggle);
    EXPECT_TRUE(window.lastFailure().startsWith("The frames spread over ")) << window.lastFailure().toStdString();
    EXPECT_FALSE(window.mosaicView()->showingRestitched());
    EXPECT_FALSE(toggle->isChecked()) << "not had";
    testing::closeMessageBoxes(window);
    EXPECT_FALSE(saveRestitched(window, dir.filePath("page.png")));
    EXPECT_NE(window.lastFailure().indexOf("past the 2036 x 2036 a re-stitched mosaic may have"), -1)
        << window.lastFailure().toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("page.png")));
    testing::closeMessageBoxes(window);
}

}  // namespace
}  // namespace korvix::ui
