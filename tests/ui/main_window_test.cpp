// SPDX-License-Identifier: GPL-3.0-or-later
#include "portio/memory_port.h"
#include "portio/port_error.h"
#include "support/window_controls.h"
#include "ui/main_window.h"
#include "ui/picture_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace korvix::ui {
namespace {

// The in-memory port, which can also be told to fail, and which notes for
// each write whether acquisition was running at that moment.
class WatchedPort : public MemoryPort {
public:
    // The check comes first, so a write that fails is neither noted in `timerWasActive` nor passed
    // on to the memory port.
    void Out32(std::int16_t port, std::int16_t value) override
    {
        check();
        if (watch) timerWasActive.push_back(watch());
        MemoryPort::Out32(port, value);
    }
    // Reads count towards `failAfter` like writes, but leave no entry in `timerWasActive`.
    std::int16_t Inp32(std::int16_t port) override
    {
        check();
        return MemoryPort::Inp32(port);
    }

    int failAfter = -1;  // accesses until a failure; -1 never
    std::function<bool()> watch;
    std::vector<bool> timerWasActive;

private:
    // With `failAfter` at 500, 500 accesses pass and the 501st throws. The count then stays at 0,
    // so every later access throws too, until a test sets it again. A negative value is never
    // counted down.
    void check()
    {
        if (failAfter == 0) {
            // The device, reason and hint come back word for word in the window's message, which
            // the test of a failing port compares in full.
            PortFault gone;
            gone.kind = PortFault::Kind::Vanished;
            gone.device = "/dev/parport0 (&h378)";
            gone.reason = "No such device";
            gone.hint = "Check that it is still there";
            throw PortError(gone);
        }
        if (failAfter > 0) --failAfter;
    }
};

struct MainWindowTest : ::testing::Test {
    MainWindowTest()
    {
        // The window is already built when this body runs, so the log holds nothing from its
        // construction.
        port.setLogging(true);
        window.show();
    }

    template <typename T>
    T* child(const char* name)
    {
        T* found = window.findChild<T*>(name);
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. A missing child therefore comes back as null, and callers that use it
        // directly would crash after the message.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton* gobutton() { return child<QPushButton>("gobutton"); }
    QCheckBox* scanmode() { return child<QCheckBox>("scanmode"); }
    QTimer* timer1() { return child<QTimer>("Timer1"); }
    // One tick of the running timer, delivered now.
    void frame()
    {
        // Invoking the signal by hand would run its slots even on a stopped timer, so this check
        // keeps a test from drawing frames while acquisition is off. A failure leaves only
        // frame(), not the test that called it.
        ASSERT_TRUE(timer1()->isActive());
        ASSERT_TRUE(QMetaObject::invokeMethod(timer1(), "timeout", Qt::DirectConnection));
    }

    // Declared before the window, which is built on it, so that it also outlives it.
    WatchedPort port;
    MainWindow window{port};
};

TEST_F(MainWindowTest, ControlsStandWhereTheLayoutPutsThem)
{
    EXPECT_EQ(window.windowTitle(), "Korvix");
    EXPECT_EQ(window.centralWidget()->size(), QSize(508, 451));
    // Positions are relative to the central widget. A null text marks a widget without a caption,
    // whose text is not compared.
    const struct {
        const char* name;
        QRect geometry;
        const char* text;
    } cases[] = {
        {"Label1", {16, 16, 57, 17}, "Port:"},  {"portsel", {72, 8, 81, 21}, "&h378"},
        {"gobutton", {160, 8, 41, 17}, "Go"},   {"dxdy", {216, 8, 41, 17}, "dxdy"},
        {"scanmode", {304, 8, 97, 25}, "Scan mode"}, {"pic", {8, 40, 497, 409}, nullptr},
    };
    for (const auto& c : cases) {
        QWidget* w = child<QWidget>(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.geometry) << c.name;
        EXPECT_EQ(w->parentWidget(), window.centralWidget()) << c.name;
        if (!c.text) continue;
        QString text;
        // At most one of the three casts succeeds for a given widget. The check box and the push
        // buttons share QAbstractButton, so one cast serves both.
        if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
        if (auto* list = qobject_cast<QComboBox*>(w)) text = list->currentText();
        EXPECT_EQ(text, c.text) << c.name;
    }
    auto* portsel = child<QComboBox>("portsel");
    EXPECT_FALSE(portsel->isEditable());
    // Serial devices depend on the machine running the test, so they are left out of the
    // comparison.
    EXPECT_EQ(testing::portsBesideSerialDevices(*portsel), (QStringList{"&h378", "&h278"}));
    EXPECT_FALSE(scanmode()->isChecked());
    EXPECT_FALSE(timer1()->isActive());
    EXPECT_EQ(timer1()->interval(), 50);
    // The starting units are 15/16 of the pixel counts: 493 * 15 / 16 = 462.1875 and 405 * 15 / 16
    // = 379.6875. A float holds both exactly, so plain equality works.
    EXPECT_EQ(window.pic().width(), 462.1875f);
    EXPECT_EQ(window.pic().height(), 379.6875f);
    EXPECT_EQ(window.pic().picture().size(), QSize(493, 405));

    // Tab order: portsel, pic, gobutton, scanmode (the labels take no focus).
    const auto nextTabStop = [](QWidget* w) {
        // Steps on before it tests, so the starting widget itself is not the answer unless the
        // circular chain comes all the way round. Widgets that Tab skips, such as labels, are
        // passed over.
        do w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        return w;
    };
    EXPECT_EQ(nextTabStop(portsel), child<QWidget>("pic"));
    EXPECT_EQ(nextTabStop(child<QWidget>("pic")), gobutton());
    EXPECT_EQ(nextTabStop(gobutton()), scanmode());

    // Resizing moves nothing.
    window.resize(window.size() + QSize(200, 150));
    // Lets pending resize and layout events run first; otherwise a widget that does move might not
    // have moved yet.
    QCoreApplication::processEvents();
    for (const auto& c : cases) EXPECT_EQ(child<QWidget>(c.name)->geometry(), c.geometry) << c.name;
    EXPECT_EQ(window.statusBar()->findChild<QLabel*>()->text(), "Memory port");
}

TEST_F(MainWindowTest, GoWritesTheConfigurationThenStartsTheTimerAndStopSendsNothing)
{
    // Asked at every write, so the order of configuration and timer start can be checked
    // afterwards. It must be set before the click that starts acquisition.
    port.watch = [this] { return timer1()->isActive(); };
    QTest::mouseClick(gobutton(), Qt::LeftButton);
    EXPECT_EQ(gobutton()->text(), "Stop");
    EXPECT_TRUE(timer1()->isActive());
    // writereg(0x00, 0x01): 32 writes, all before the timer started.
    ASSERT_EQ(port.timerWasActive, std::vector<bool>(32, false));
    // Starting only writes, so Go succeeds even with no sensor attached; that shows only once a
    // frame is read.
    EXPECT_EQ(port.reads(), 0u);

    port.clearLog();
    QTest::mouseClick(gobutton(), Qt::LeftButton);
    EXPECT_EQ(gobutton()->text(), "Go");
    EXPECT_FALSE(timer1()->isActive());
    EXPECT_TRUE(port.log().empty());

    // Each start writes the register again.
    QTest::mouseClick(gobutton(), Qt::LeftButton);
    // Two starts of 32 writes each. The count is a running total, which clearLog() does not reset.
    EXPECT_EQ(port.writes(), 64u);
}

TEST_F(MainWindowTest, ATickDrawsASmallImageAtTheTopLeftBeforeScanModeIsFirstUsed)
{
    QTest::mouseClick(gobutton(), Qt::LeftButton);
    // Leaves out the 32 writes Go has just made.
    const std::size_t before = port.accesses();
    frame();
    EXPECT_EQ(port.accesses() - before, 13640u);
    const QImage& picture = window.pic().picture();
    const QRgb white = qRgb(252, 252, 252);  // the idle port reads 0xFF
    EXPECT_EQ(picture.pixel(0, 0), white);
    // A frame is 18 units wide, and before scan mode is used that makes 18 * 493 / 462.1875 = 19.2
    // pixels. Pixel 18 is therefore the last one painted along the diagonal, and 19 is already
    // outside.
    EXPECT_EQ(picture.pixel(18, 18), white);
    EXPECT_NE(picture.pixel(19, 19), white);
    EXPECT_NE(picture.pixel(250, 200), white);
}

TEST_F(MainWindowTest, TheScanModeBoxSwitchesUnitsAndOffsetAndClears)
{
    QTest::mouseClick(gobutton(), Qt::LeftButton);
    frame();
    // Far outside the small frame at the top left, so this is the colour of an area no frame has
    // painted.
    const QRgb background = window.pic().picture().pixel(300, 300);

    scanmode()->click();
    EXPECT_TRUE(window.tracking().scanning());
    // In scan mode a unit is a pixel, so the area measures 493 by 405.
    EXPECT_EQ(window.pic().width(), 493.0f);
    EXPECT_EQ(window.pic().height(), 405.0f);
    // The start is the middle of the area, but only x keeps its half: 493 / 2 = 246.5, while y is
    // 202 and not 202.5.
    EXPECT_EQ(window.tracking().posx(), 246.5);
    EXPECT_EQ(window.tracking().posy(), 202);
    EXPECT_EQ(window.pic().picture().pixel(0, 0), background) << "cleared";

    scanmode()->click();
    EXPECT_FALSE(window.tracking().scanning());
    // Leaving scan mode does not bring back the starting 462.1875 units. The area is now 18 units
    // wide, just one frame, so the next frame fills it where the first one covered only a corner.
    EXPECT_EQ(window.pic().width(), 18.0f);
    EXPECT_EQ(window.tracking().posx(), 0);
    frame();
    // Now one frame fills the whole area.
    EXPECT_EQ(window.pic().picture().pixel(492, 404), qRgb(252, 252, 252));
    EXPECT_TRUE(timer1()->isActive()) << "switching mode leaves acquisition alone";
}

TEST_F(MainWindowTest, ThePictureSurvivesARepaint)
{
    scanmode()->click();
    QTest::mouseClick(gobutton(), Qt::LeftButton);
    frame();
    const QImage before = window.pic().picture().copy();
    // Hiding, showing and repainting make the widget draw itself again with no new frame, so what
    // appears can only come from the stored picture.
    window.hide();
    window.show();
    window.pic().repaint();
    // The widget is 497 by 409 and the picture 493 by 405, which leaves a border of 2 pixels on
    // each side to cut off. The format is converted because images in different formats don't
    // compare equal.
    const QImage shown = window.pic().grab().toImage().copy(2, 2, 493, 405).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, before);
    EXPECT_EQ(window.pic().picture(), before);
}

TEST_F(MainWindowTest, SavePictureWritesThePictureAsAPng)
{
    QTest::mouseClick(gobutton(), Qt::LeftButton);
    frame();
    QTemporaryDir dir;
    const QString path = dir.filePath("frame.png");
    ASSERT_TRUE(window.savePicture(path));
    QImage saved(path, "PNG");
    // The format of an image loaded from a file need not be the picture's own, so it is converted
    // before comparing.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), window.pic().picture());
    EXPECT_TRUE(window.lastFailure().isEmpty());
}

TEST_F(MainWindowTest, AFailedSaveSaysWhyAndLeavesEverythingAsItWas)
{
    QTemporaryDir dir;
    // A path under a plain file can never be created, even by root.
    QFile blocker(dir.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(window.savePicture(dir.filePath("not-a-folder/frame.png")));
    EXPECT_FALSE(window.lastFailure().isEmpty());
    // savePicture() has already returned with the box still open, so the message doesn't hold up
    // the caller.
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains("not-a-folder"));
    box->close();
    // Only the blocking file is there: the failed save left no partial or temporary file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"not-a-folder"});
}

TEST_F(MainWindowTest, AFailingPortStopsAcquisitionWithoutACrashAndGoTriesAgain)
{
    QTest::mouseClick(gobutton(), Qt::LeftButton);
    // Set after Go, so the configuration writes don't use any of it up. A frame needs 13640
    // accesses, so it breaks off early.
    port.failAfter = 500;  // part-way through a frame
    frame();
    EXPECT_FALSE(timer1()->isActive());
    EXPECT_EQ(gobutton()->text(), "Go");
    EXPECT_EQ(window.lastFailure(), "The parallel port /dev/parport0 (&h378) stopped answering: No such device. "
                                    "Check that it is still there, then press Go again.");
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    box->close();

    // Still failing: Go tries, says so, and stays stopped.
    QTest::mouseClick(gobutton(), Qt::LeftButton);
    // The count is still 0, so the very first write of this start throws, before the timer is
    // started.
    EXPECT_EQ(gobutton()->text(), "Go");
    EXPECT_FALSE(timer1()->isActive());

    // Mended: Go starts again.
    port.failAfter = -1;
    QTest::mouseClick(gobutton(), Qt::LeftButton);
    EXPECT_TRUE(timer1()->isActive());
}

TEST_F(MainWindowTest, AChoiceInThePortListTakesEffectAtTheNextTransaction)
{
    QTest::mouseClick(gobutton(), Qt::LeftButton);
    child<QComboBox>("portsel")->setCurrentIndex(1);
    // Drops the configuration writes, which went to &h378 before the choice changed; what remains
    // belongs to the frame alone.
    port.clearLog();
    frame();
    ASSERT_FALSE(port.log().empty());
    // The frame begins with a write to the data register at the base address and ends with a read
    // of the status register, one above it: 0x278 + 1 = 0x279.
    EXPECT_EQ(port.log().front().port, 0x278);
    EXPECT_EQ(port.log().back().port, 0x279);
}

TEST_F(MainWindowTest, TheStatusBarWarnsWhileNoSensorAnswersAndClearsWhenOneDoes)
{
    // The last label carries the rate and the warnings; the first names what is in use.
    const auto status = [this] { return window.statusBar()->findChildren<QLabel*>().last()->text(); };
    QTest::mouseClick(gobutton(), Qt::LeftButton);
    frame();  // the idle memory port reads 0xFF everywhere
    EXPECT_EQ(status(), "No sensor answering on &h378: check wiring and power");

    port.scriptStatus({});
    // One byte for each of the frame's 18 * 18 = 324 cells, and unlike the 0xFF of an idle port,
    // so the frame counts as answered.
    for (int k = 0; k < 324; ++k) port.scriptRegisterByte(0x55);
    frame();
    // One answered frame is enough to lift the warning, but no rate is shown yet.
    EXPECT_EQ(status(), "Starting…");
    QTest::mouseClick(gobutton(), Qt::LeftButton);
    EXPECT_EQ(status(), "");
}

// What is in use is named on the left while stopped; running, the rate needs
// the bar, and the name moves into the rate's tooltip until "Stop".
TEST_F(MainWindowTest, WhatIsInUseGivesWayToTheRateWhileRunning)
{
    const auto labels = [this] { return window.statusBar()->findChildren<QLabel*>(); };
    QLabel* inUse = labels().first();
    QLabel* rate = labels().last();
    const QString named = inUse->text();
    // An empty name would make the tooltip check below pass whatever the tooltip said, since every
    // string contains the empty one.
    ASSERT_FALSE(named.isEmpty());
    EXPECT_TRUE(inUse->toolTip().contains(named)) << inUse->toolTip().toStdString();
    EXPECT_TRUE(rate->toolTip().isEmpty());

    QTest::mouseClick(gobutton(), Qt::LeftButton);
    EXPECT_EQ(inUse->text(), "");
    EXPECT_EQ(rate->text(), "Starting…");
    // While running, the first label is blank, so the name can be read only by pointing at the
    // rate. Stop takes the tooltip away again along with the rate.
    EXPECT_EQ(rate->toolTip(), inUse->toolTip());

    QTest::mouseClick(gobutton(), Qt::LeftButton);
    EXPECT_EQ(inUse->text(), named);
    EXPECT_EQ(rate->text(), "");
    EXPECT_TRUE(rate->toolTip().isEmpty());
}

}  // namespace
}  // namespace korvix::ui
