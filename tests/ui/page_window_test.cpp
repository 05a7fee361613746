// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated sensor steered by hand over a page of one's own.
#include "portio/port_io.h"
#include "sensor/sensor_link.h"
#include "simsensor/simulated_sensor.h"
#include "ui/main_window.h"
#include "support/window_controls.h"
#include "ui/local_path.h"
#include "app/sim_page.h"
#include "ui/page_window.h"

#include <QCheckBox>
#include <QImage>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace korvix::ui {
namespace {

// Moves a simulated sensor by key, by mouse and by direct calls, and checks that its position, the
// footprint drawn in the page window and the counts read through the sensor's registers agree. The
// link and the window share the sensor's one port, so what the view does to the sensor is read
// back as a driver would read it. Time passes only when a test advances the clock, so distances
// measured without that come from the input alone. The clock and sensor are declared first because
// the members below are built on them. The last tests load a page from an image file and check the
// menu entry that opens the page window.
struct PageWindowTest : ::testing::Test {
    PageWindowTest()
    {
        window.setSimulatedSensor(&sensor);
        window.show();
        window.showPageWindow();
        link.writereg(0x00, 0x01);
    }

    // Looked up anew at each call, so a test may close the page window and open it again without
    // keeping a stale pointer.
    PageView& view() { return window.pageWindow()->view(); }
    QCheckBox* glide() { return window.pageWindow()->findChild<QCheckBox*>("glide"); }
    // The counts since the last read, signed, as the chip reports them.
    std::pair<int, int> counts()
    {
        // A raw byte holds two's complement: 246 becomes -10, while 127 stays 127.
        const auto signedCount = [](int raw) { return raw > 127 ? raw - 256 : raw; };
        // The vertical count comes from the lower register, yet the pair is returned with the
        // horizontal one first.
        const int dy = signedCount(link.readreg(0x02));
        const int dx = signedCount(link.readreg(0x03));
        return {dx, dy};
    }

    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    PortSelection selection;
    SensorLink link{sensor.port(), selection};
    MainWindow window{sensor.port()};
};

TEST_F(PageWindowTest, TheArrowKeysNudgeTheSensorAndItsCountsFollow)
{
    // Eleven pixels are ten counts of 1.1 pixels; up is a positive vertical count.
    const struct {
        Qt::Key key;
        double dx, dy;
        std::pair<int, int> counts;
    } cases[] = {
        {Qt::Key_Right, 11, 0, {10, 0}},
        {Qt::Key_Left, -11, 0, {-10, 0}},
        {Qt::Key_Up, 0, -11, {0, 10}},
        {Qt::Key_Down, 0, 11, {0, -10}},
    };
    for (const auto& c : cases) {
        // Reading clears the counts, so what an earlier case or the setup left cannot add to this
        // one.
        counts();  // cleared
        const sim::ViewPosition before = sensor.position();
        const QRectF footprintBefore = view().footprint();
        // Ten pixels are 9.09 counts and one is 0.91. Rounding each move down would give 9 and 0,
        // so the expected ten need the fraction kept between the moves.
        QTest::keyClick(&view(), c.key, Qt::ShiftModifier);  // ten pixels
        QTest::keyClick(&view(), c.key);                     // and one
        EXPECT_DOUBLE_EQ(sensor.position().x - before.x, c.dx) << c.key;
        EXPECT_DOUBLE_EQ(sensor.position().y - before.y, c.dy) << c.key;
        EXPECT_EQ(counts(), c.counts) << c.key;
        // The sensor moves in page pixels and the footprint in view pixels, hence the factor of
        // the scale.
        EXPECT_NEAR(view().footprint().x() - footprintBefore.x(), c.dx * view().scale(), 1e-9) << c.key;
        EXPECT_NEAR(view().footprint().y() - footprintBefore.y(), c.dy * view().scale(), 1e-9) << c.key;
    }
}

TEST_F(PageWindowTest, DraggingTheFootprintMovesTheSensorByAsMuch)
{
    window.pageWindow()->resize(560, 600);
    // The new size has to reach the view before the scale is read, or the distances below would be
    // worked out with the old one.
    QCoreApplication::processEvents();
    const double scale = view().scale();
    const sim::ViewPosition before = sensor.position();
    const QPoint grab = view().footprint().center().toPoint();
    QTest::mousePress(&view(), Qt::LeftButton, {}, grab);
    QTest::mouseMove(&view(), grab + QPoint(30, -15));
    QTest::mouseRelease(&view(), Qt::LeftButton, {}, grab + QPoint(30, -15));
    // The drag is in view pixels: at a scale of 2, 30 across and 15 up would move the sensor 15
    // and 7.5 page pixels.
    EXPECT_NEAR(sensor.position().x - before.x, 30 / scale, 1e-9);
    EXPECT_NEAR(sensor.position().y - before.y, -15 / scale, 1e-9);
    EXPECT_FALSE(glide()->isChecked());

    // A press off the footprint takes no hold.
    QTest::mousePress(&view(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseMove(&view(), QPoint(60, 60));
    // Still the distance of the first drag, measured from the same starting point.
    EXPECT_NEAR(sensor.position().x - before.x, 30 / scale, 1e-9);
}

TEST_F(PageWindowTest, AMoveTooFastForTheCountsSaturatesThemAndTheRestIsLost)
{
    counts();
    sensor.moveBy(300, 0);  // 272.7 counts at once
    EXPECT_EQ(counts(), std::make_pair(127, 0));
    // The first read reports 127 of the 272 whole counts; the other 145 must not turn up in a
    // second one.
    EXPECT_EQ(counts(), std::make_pair(0, 0)) << "read and cleared: the excess is lost";
}

TEST_F(PageWindowTest, TheGlideStopsAtTheFirstKeyAndResumesFromWhereTheSensorStands)
{
    ASSERT_TRUE(glide()->isChecked());
    // The clock counts nanoseconds, so this is half a second.
    clock.advance(500'000'000);
    const sim::ViewPosition gliding = sensor.position();
    clock.advance(500'000'000);
    EXPECT_NE(sensor.position().x, gliding.x) << "the glide moves it";

    QTest::keyClick(&view(), Qt::Key_Right);
    EXPECT_FALSE(glide()->isChecked());
    EXPECT_FALSE(sensor.gliding());
    const sim::ViewPosition held = sensor.position();
    clock.advance(2'000'000'000);
    EXPECT_EQ(sensor.position().x, held.x) << "still while nobody moves it";
    EXPECT_EQ(sensor.position().y, held.y);

    // Closed and opened again, it keeps its place.
    window.pageWindow()->close();
    window.showPageWindow();
    EXPECT_FALSE(glide()->isChecked());
    EXPECT_EQ(sensor.position().x, held.x);

    glide()->setChecked(true);
    EXPECT_TRUE(sensor.gliding());
    EXPECT_DOUBLE_EQ(sensor.position().x, held.x) << "resumes from where it stands";
    clock.advance(1'000'000'000);
    const sim::GlidePath path;
    // Three seconds have passed before the glide resumes, one gliding and two held. The expected
    // distance is that of the path's first second, so the path starts over from time 0 and is laid
    // from the held position.
    EXPECT_DOUBLE_EQ(sensor.position().x - held.x, path.at(1'000'000'000).x - path.at(0).x);
}

TEST(PageFile, APageComesFromAnImageFileInGrey)
{
    QTemporaryDir dir;
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(qRgb(200, 200, 200));
    image.setPixel(3, 2, qRgb(0, 0, 0));
    // The corner opposite the origin shows that the last row and column are read too.
    image.setPixel(39, 29, qRgb(255, 255, 255));
    image.setPixel(10, 10, qRgb(255, 0, 0));  // a colour becomes a grey
    const QString path = dir.filePath("page.png");
    ASSERT_TRUE(image.save(path));

    std::string why;
    const std::optional<sim::Surface> page = loadPage(localPath(path), why);
    ASSERT_TRUE(page) << why;
    EXPECT_EQ(page->width(), 40);
    EXPECT_EQ(page->height(), 30);
    // Grey values of 0 to 255 become levels of 0 to 63 by whole division by four: 200 gives 50 and
    // 255 gives 63.
    EXPECT_EQ(page->level(0, 0), 200 / 4);
    EXPECT_EQ(page->level(3, 2), 0);
    EXPECT_EQ(page->level(39, 29), 63);
    // Only bounds are checked, not the weighting of the colours: red must come out lighter than
    // the black pixel and darker than the fill's 50.
    EXPECT_GT(page->level(10, 10), 0);
    EXPECT_LT(page->level(10, 10), 50);

    // The simulated sensor looks at it, one page pixel a sensor pixel.
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock, *page};
    EXPECT_EQ(sensor.surface().level(3, 2), 0);

    EXPECT_FALSE(loadPage(localPath(dir.filePath("missing.png")), why));
#ifdef _WIN32
    // Windows words it in its own language and version ("The system cannot
    // find the file specified", "File not found" under Wine).
    EXPECT_FALSE(why.empty());
    // Searching backwards from position 0 can match only at the very start, so this rejects a bare
    // error number in place of words.
    EXPECT_NE(why.rfind("error ", 0), 0u) << why;
#else
    EXPECT_EQ(why, "No such file or directory");
#endif
    EXPECT_FALSE(loadPage(localPath(dir.path()), why));
    EXPECT_EQ(why, "Is a directory");
}

TEST(PageMenu, SimulatedPageIsOnlyThereForTheSimulatedSensor)
{
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    // The window gets the sensor's port but not the sensor itself, and the port alone must not
    // enable the entry.
    MainWindow window{sensor.port()};
    QAction* page = testing::menuAction(window, "Simulated Page…");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->isEnabled());
    window.setSimulatedSensor(&sensor);
    EXPECT_TRUE(page->isEnabled());
}

}  // namespace
}  // namespace korvix::ui
