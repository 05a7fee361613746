// SPDX-License-Identifier: GPL-3.0-or-later
// The whole mosaic: what scan mode paints past the visible edge is kept,
// shown in View > Whole Mosaic, and saved by File > Save Mosaic.
#include "acquisition/acquisition_session.h"
#include "files/recording_file.h"
#include "portio/memory_port.h"
#include "ui/main_window.h"
#include "support/window_controls.h"
#include "ui/mosaic_view.h"
#include "ui/picture_box.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace korvix::ui {
namespace {

// A sensor whose every frame moves right by `dx` counts a column, with
// every pixel at level `level`.
class SlidingSensor {
public:
    void scriptFrame(MemoryPort& port, std::uint8_t dx, std::uint8_t level)
    {
        port.scriptStatus({});
        for (int c = 0; c < 18; ++c) {
            port.scriptRegisterByte(0x00);  // dy
            port.scriptRegisterByte(dx);
            for (int r = 0; r < 18; ++r) port.scriptRegisterByte(std::uint8_t(0x40 | level));
        }
    }
};

struct MosaicTest : ::testing::Test {
    MosaicTest() { window.show(); }
    ~MosaicTest() override
    {
        testing::closeMessageBoxes(window);
    }

    QAction* action(const QString& text) { return testing::menuAction(window, text); }
    void frame(std::uint8_t dx, std::uint8_t level)
    {
        sensor.scriptFrame(port, dx, level);
        testing::tick(window);
    }
    void startScanning()
    {
        window.findChild<QCheckBox*>("scanmode")->click();
        testing::gobutton(window)->click();
    }

    MemoryPort port;
    SlidingSensor sensor;
    MainWindow window{port};
};

TEST_F(MosaicTest, ScanningPastTheRightEdgeIsKeptAndSavedWholeAndCropped)
{
    QAction* saveMosaic = action("Save Mosaic…");
    EXPECT_EQ(saveMosaic->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    startScanning();
    EXPECT_FALSE(saveMosaic->isEnabled()) << "nothing painted yet";

    // Ten counts a column, 11 pixels: a frame moves the image 198 pixels to
    // the right, from the centre (246.5) far past the edge (493) to the end.
    for (int f = 0; f < 4; ++f) frame(10, std::uint8_t(20 + f));
    EXPECT_TRUE(saveMosaic->isEnabled());
    EXPECT_EQ(window.tracking().posx(), 1000) << "clamped at the far end";

    const QRect painted = window.pic().paintedRect();
    EXPECT_EQ(painted.left(), 257) << "the first column, one update (11 px) right of the centre";
    EXPECT_EQ(painted.right(), 1017);
    EXPECT_EQ(painted.top(), 202);
    EXPECT_EQ(painted.height(), 18);
    // Each column lands 11 pixels on from the one before: the last frame's
    // fifth column at 899.
    EXPECT_EQ(window.pic().wholeCanvas().pixel(899, 210), qRgb(92, 92, 92)) << "out of sight, kept";

    QTemporaryDir dir;
    const QString path = dir.filePath("mosaic.png");
    ASSERT_TRUE(window.saveMosaic(path)) << window.lastFailure().toStdString();
    const QImage saved = QImage(path, "PNG").convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(saved.size(), painted.size());
    EXPECT_GT(saved.width(), window.pic().picture().width()) << "wider than the visible area";
    // What was painted as it was painted; between the columns, transparent.
    const QImage canvas = window.pic().wholeCanvas().copy(painted);
    int unpainted = 0;
    for (int y = 0; y < saved.height(); ++y) {
        for (int x = 0; x < saved.width(); ++x) {
            if (qAlpha(saved.pixel(x, y)) == 0) {
                ++unpainted;
                EXPECT_EQ(canvas.pixel(x, y), window.pic().wholeCanvas().pixel(0, 0)) << x << "," << y;
            } else {
                ASSERT_EQ(saved.pixel(x, y), canvas.pixel(x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_GT(unpainted, 0);
    EXPECT_EQ(saved.pixel(0, 0), qRgb(80, 80, 80));

    // Save Picture still saves the visible part alone.
    ASSERT_TRUE(window.savePicture(dir.filePath("picture.png")));
    EXPECT_EQ(QImage(dir.filePath("picture.png")).size(), QSize(493, 405));
}

TEST_F(MosaicTest, AClearInBetweenStartsTheMosaicAfresh)
{
    startScanning();
    frame(10, 20);
    auto* scanmode = window.findChild<QCheckBox*>("scanmode");
    scanmode->click();  // leaving scan mode clears all of it, once the scan may go
    testing::answerQuestion(window, QMessageBox::Discard);
    EXPECT_TRUE(window.pic().paintedRect().isEmpty());
    EXPECT_FALSE(action("Save Mosaic…")->isEnabled());
    EXPECT_FALSE(window.saveMosaic(QTemporaryDir().filePath("none.png")));
    testing::closeMessageBoxes(window);

    scanmode->click();
    frame(0, 30);  // still: one frame at the centre
    const QRect painted = window.pic().paintedRect();
    EXPECT_EQ(painted, QRect(246, 202, 18, 18));
    EXPECT_EQ(window.pic().wholeCanvas().pixel(900, 210), window.pic().wholeCanvas().pixel(0, 0))
        << "what lay out of sight was cleared too";
}

TEST_F(MosaicTest, AnUnsavedScanIsNeverLostWithoutAsking)
{
    QTemporaryDir dir;
    window.setSavePathQuestion([&](const QString&, const QString&, const QString&) { return dir.filePath("scan"); });
    auto* scanmode = window.findChild<QCheckBox*>("scanmode");
    startScanning();
    frame(10, 20);
    ASSERT_TRUE(window.scanUnsaved());
    const QRect painted = window.pic().paintedRect();

    // Cancel, each way: the scan and the box stay as they were.
    window.close();
    testing::answerQuestion(window, QMessageBox::Cancel);
    EXPECT_TRUE(window.isVisible());
    scanmode->click();
    testing::answerQuestion(window, QMessageBox::Cancel);
    EXPECT_TRUE(scanmode->isChecked());
    EXPECT_EQ(window.pic().paintedRect(), painted);

    // Save: the mosaic goes to the file, with .png added, then scan mode is left.
    scanmode->click();
    testing::answerQuestion(window, QMessageBox::Save);
    EXPECT_EQ(QImage(dir.filePath("scan.png")).size(), painted.size());
    EXPECT_FALSE(scanmode->isChecked());
    EXPECT_TRUE(window.pic().paintedRect().isEmpty());
    EXPECT_FALSE(window.scanUnsaved());

    // Nothing to lose: no question.
    scanmode->click();
    EXPECT_EQ(window.findChild<QMessageBox*>("discardQuestion"), nullptr);
    EXPECT_TRUE(scanmode->isChecked());

    // Discard: the window closes.
    frame(10, 20);
    window.close();
    testing::answerQuestion(window, QMessageBox::Discard);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MosaicTest, TheRecordingIsSavedFromTheMenuOrWithTheScanBeforeItIsLost)
{
    QTemporaryDir dir;
    window.setSavePathQuestion([&](const QString&, const QString&, const QString&) { return dir.filePath("scan"); });
    EXPECT_FALSE(action("Save Recording…")->isEnabled()) << "nothing recorded before Go";
    startScanning();
    frame(10, 20);
    frame(10, 30);
    ASSERT_TRUE(action("Save Recording…")->isEnabled());
    action("Save Recording…")->trigger();
    QFile saved(dir.filePath("scan.csv"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "\".csv\" added to a bare name";
    const files::RecordingFile file = files::parseRecording(saved.readAll().toStdString());
    ASSERT_EQ(file.frames.size(), 2u);
    EXPECT_EQ(file.frames[1].dx[0], 10);
    EXPECT_EQ(file.frames[1].bytes[0], 0x40 | 30);
    EXPECT_EQ(file.header.port, "&h378");
    saved.close();
    QFile::remove(dir.filePath("scan.csv"));

    // Before a scan is lost, the question offers the recording too.
    window.findChild<QCheckBox*>("scanmode")->click();
    QCheckBox* too = window.findChild<QCheckBox*>("saveRecordingToo");
    ASSERT_NE(too, nullptr);
    EXPECT_EQ(too->text(), "Save the recording of its 2 frames too");
    EXPECT_FALSE(too->isChecked()) << "an offer, not a default";
    too->setChecked(true);
    testing::answerQuestion(window, QMessageBox::Save);
    EXPECT_TRUE(QFile::exists(dir.filePath("scan.png")));
    EXPECT_TRUE(QFile::exists(dir.filePath("scan.csv")));

    // Go again starts a new recording.
    testing::gobutton(window)->click();
    testing::gobutton(window)->click();
    EXPECT_FALSE(action("Save Recording…")->isEnabled());
}

// Stop and Go again in scan mode: the mosaic goes on, and so does its
// recording, so the two saved together always agree.
TEST_F(MosaicTest, StopAndGoInScanModeGoOnWithTheRecording)
{
    startScanning();
    frame(10, 20);
    frame(10, 30);
    testing::gobutton(window)->click();
    testing::gobutton(window)->click();
    frame(10, 40);
    QTemporaryDir dir;
    ASSERT_TRUE(window.saveRecording(dir.filePath("scan.csv")));
    QFile saved(dir.filePath("scan.csv"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const files::RecordingFile file = files::parseRecording(saved.readAll().toStdString());
    ASSERT_EQ(file.frames.size(), 3u) << "the frames before Stop and after Go";
    EXPECT_EQ(file.frames[2].bytes[0], 0x40 | 40);
    EXPECT_LE(file.frames[0].msSinceGo, file.frames[1].msSinceGo);
    EXPECT_LE(file.frames[1].msSinceGo, file.frames[2].msSinceGo) << "times from the first Go, the pause in them";

    // Outside scan mode, Go begins a new one.
    window.findChild<QCheckBox*>("scanmode")->click();
    testing::answerQuestion(window, QMessageBox::Discard);
    testing::gobutton(window)->click();
    testing::gobutton(window)->click();
    EXPECT_FALSE(action("Save Recording…")->isEnabled());
}

TEST_F(MosaicTest, AScanWhoseRecordingCouldNotBeSavedStaysUnsaved)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The mosaic can be saved; its recording cannot.
    window.setSavePathQuestion([&](const QString& title, const QString&, const QString&) {
        return title == "Save Recording" ? dir.filePath("not-a-folder/scan.csv") : dir.filePath("scan.png");
    });
    startScanning();
    frame(10, 20);
    testing::gobutton(window)->click();

    window.close();
    window.findChild<QCheckBox*>("saveRecordingToo")->setChecked(true);
    testing::answerQuestion(window, QMessageBox::Save);
    EXPECT_TRUE(QFile::exists(dir.filePath("scan.png")));
#ifdef _WIN32
    const char* const reason = "Path not found";
#else
    const char* const reason = "Not a directory";
#endif
    EXPECT_TRUE(window.lastFailure().contains(reason)) << window.lastFailure().toStdString();
    EXPECT_TRUE(window.isVisible()) << "not closed: the frames are not saved";
    EXPECT_TRUE(window.scanUnsaved());
    testing::closeMessageBoxes(window);

    // Asked again, not closed without asking.
    window.close();
    EXPECT_TRUE(window.isVisible());
    testing::answerQuestion(window, QMessageBox::Discard);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MosaicTest, SavesTakeTheirFormatFromTheNameAndAskBeforeReplacingAfterTheSuffixIsAdded)
{
    startScanning();
    frame(10, 20);
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray starts;
    } formats[] = {{"m.png", "\x89PNG"}, {"m.PGM", "P5\n# Korvix mosaic"}, {"m.jpg", "\xFF\xD8"}, {"m.bmp", "BM"}};
    for (const auto& f : formats) {
        ASSERT_TRUE(window.saveMosaic(dir.filePath(f.name))) << f.name << " " << window.lastFailure().toStdString();
        QFile saved(dir.filePath(f.name));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_TRUE(saved.readAll().startsWith(f.starts)) << f.name;
        ASSERT_TRUE(window.savePicture(dir.filePath(QStringLiteral("p-") + f.name)));
        EXPECT_EQ(QImage(dir.filePath(QStringLiteral("p-") + f.name)).size(), QSize(493, 405)) << f.name;
    }
    // A name no format takes is refused, saying which it takes.
    const struct {
        bool (MainWindow::*save)(const QString&);
        const char* name;
        const char* why;
    } refused[] = {
        {&MainWindow::savePicture, "p.tiff",
         "Korvix saves pictures as PNG, PGM, JPEG or BMP: end the name in .png, .pgm, .jpg or .bmp."},
        {&MainWindow::saveMosaic, "m.csv",
         "Korvix saves mosaics as PNG, PGM, JPEG or BMP: end the name in .png, .pgm, .jpg or .bmp."},
        {&MainWindow::saveRestitchedMosaic, "r.jpg",
         "Korvix saves re-stitched mosaics as PNG or PGM, which mark what is unpainted: end the name in .png or "
         ".pgm."},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE((window.*r.save)(dir.filePath(r.name))) << r.name;
        EXPECT_EQ(window.lastFailure(), r.why) << r.name;
        EXPECT_FALSE(QFile::exists(dir.filePath(r.name))) << r.name;
    }
    testing::closeMessageBoxes(window);

    // "scan" when scan.png is there: asked about scan.png, and "No" keeps it.
    {
        QFile earlier(dir.filePath("scan.png"));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier scan");
    }
    window.setSavePathQuestion([&](const QString&, const QString&, const QString&) { return dir.filePath("scan"); });
    QString asked;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        asked = box->text();
        box->button(QMessageBox::No)->click();
    });
    action("Save Mosaic…")->trigger();
    EXPECT_EQ(asked, "scan.png already exists. Replace it?");
    QFile kept(dir.filePath("scan.png"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the earlier scan");
    EXPECT_FALSE(QFile::exists(dir.filePath("scan")));
}

TEST_F(MosaicTest, TheWholeMosaicWindowScalesToFitAndMarksTheMainWindowsPart)
{
    startScanning();
    for (int f = 0; f < 4; ++f) frame(10, 20);
    action("Whole Mosaic")->trigger();
    MosaicView* view = window.mosaicView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    view->resize(761, 400);
    QCoreApplication::processEvents();

    // 761 x 18 canvas pixels into 761 x 400: one pixel a pixel, centred.
    const QRectF shown = view->shownRect();
    EXPECT_DOUBLE_EQ(shown.width(), 761);
    EXPECT_DOUBLE_EQ(shown.height(), 18);
    EXPECT_DOUBLE_EQ(shown.y(), (400 - 18) / 2.0);
    // The main window shows canvas x 0-493, y 0-405; the mosaic starts at 257, 202.
    const QRectF marked = view->markedFrame();
    EXPECT_DOUBLE_EQ(marked.x(), shown.x() - 257);
    EXPECT_DOUBLE_EQ(marked.y(), shown.y() - 202);
    EXPECT_DOUBLE_EQ(marked.width(), 493);
    EXPECT_DOUBLE_EQ(marked.height(), 405);

    const QImage grabbed = view->grab().toImage();
    EXPECT_EQ(grabbed.pixel(int(shown.x()), int(shown.y()) + 9), qRgb(80, 80, 80)) << "the first column, 1:1";
    EXPECT_EQ(grabbed.pixel(int(shown.x()) + 235, int(shown.y()) + 9), qRgb(255, 200, 0)) << "the marker at x 493";

    // Closed and opened again at any time.
    view->close();
    frame(0, 20);
    action("Whole Mosaic")->trigger();
    EXPECT_TRUE(window.mosaicView()->isVisible());
}

}  // namespace
}  // namespace korvix::ui

namespace korvix::ui {
namespace {

// In the area's own units, whole cells go straight to the screen and reach
// the canvas when it is read; whatever is read or shown is the same either way.
TEST(PictureBoxCells, WhatIsShownAndWhatIsReadAgreeInEveryOrderOfPainting)
{
    PictureBox pic{QSize(497, 409), 462.1875f, 379.6875f};
    pic.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pic));
    pic.setUserHeight(18);
    pic.setUserWidth(18);
    // What the window shows, read back from its own pixels, and what the box
    // paints on a device whose pixels it does not write itself (24-bit ones
    // here): both taken before the picture is read, which settles the cells.
    const auto shownMatchesPicture = [&pic] {
        pic.repaint();
        const QImage onScreen = pic.screen()->grabWindow(pic.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        QImage rendered(pic.size(), QImage::Format_RGB888);
        pic.render(&rendered);
        EXPECT_EQ(onScreen, rendered.convertToFormat(QImage::Format_RGB32));
        EXPECT_EQ(onScreen.copy(2, 2, 493, 405), pic.picture());
    };

    pic.fillBox(0, 0, 1, 1, 0xFF0000);          // a cell
    pic.fillBox(0.5f, 0.5f, 1.5f, 1.5f, 0x0000FF);  // not a cell: lands over it
    EXPECT_EQ(pic.picture().pixel(20, 15), qRgb(0, 0, 255));
    EXPECT_EQ(pic.picture().pixel(5, 5), qRgb(255, 0, 0));
    pic.fillBox(0, 0, 1, 1, 0x00FF00);          // the cell again, over both
    shownMatchesPicture();
    EXPECT_EQ(pic.picture().pixel(20, 15), qRgb(0, 255, 0));
    EXPECT_EQ(pic.picture().pixel(30, 15), qRgb(0, 0, 255)) << "beyond the cell, the box stays";

    // A whole frame of cells, then a change of units: the cells land first.
    for (int c = 0; c < 18; ++c)
        for (int r = 0; r < 18; ++r) pic.fillBox(float(c), float(r), float(c + 1), float(r + 1), grey(std::uint32_t(c * 8 + r)));
    shownMatchesPicture();
    EXPECT_EQ(pic.paintedRect(), QRect(0, 0, 493, 405));
    pic.useDevicePixels();
    EXPECT_EQ(pic.picture().pixel(492, 404), qRgb(17 * 8 + 17, 17 * 8 + 17, 17 * 8 + 17));
    pic.clear();
    EXPECT_TRUE(pic.paintedRect().isEmpty());
    shownMatchesPicture();
}

// As a session's sink the box shows each frame as it is painted: nobody
// else need tell it to.
TEST(PictureBoxCells, AsTheSessionsSinkItShowsEachFrame)
{
    PictureBox pic{QSize(497, 409), 462.1875f, 379.6875f};
    MemoryPort port;
    AcquisitionSession session{port, pic};
    session.addSink(pic);
    QSignalSpy changed(&pic, &PictureBox::canvasChanged);
    session.wake(0);
    session.frame(50);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toRect(), pic.paintedRect());
    EXPECT_FALSE(pic.paintedRect().isEmpty());
    session.frame(100);
    EXPECT_EQ(changed.count(), 2);
}

}  // namespace
}  // namespace korvix::ui
