// SPDX-License-Identifier: GPL-3.0-or-later
// The window reading through the sensor board's firmware as built, run in
// simavr with the simulated chip on its pins (bridge_sim), beside a window
// reading the same chip straight through its parallel port: the chip's
// motion follows the frames read (PacedSensor), so both must record and
// paint the very same frames, byte for byte.
#include "paced_sensor.h"

#include "files/recording_file.h"
#include "portio/memory_port.h"
#include "app/command_line.h"
#include "app/sensor_options.h"
#include "support/window_controls.h"
#include "ui/main_window.h"
#include "ui/picture_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvix::ui {
namespace {

// The harness, started on the firmware as built; its terminal's path is
// the first line it prints, read as soon as it comes. Killing it is the
// board unplugged.
class SimulatedBoard {
public:
    SimulatedBoard()
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string harness = BRIDGE_SIM;
        std::string firmware = BRIDGE_FIRMWARE;
        char* argv[] = {harness.data(), firmware.data(), nullptr};
        if (posix_spawn(&pid_, harness.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
        for (char c = 0;;) {
            const ssize_t got = ::read(out_, &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || c == '\n') break;
            device_ += c;
        }
    }
    ~SimulatedBoard()
    {
        unplug();
        if (out_ >= 0) ::close(out_);
    }
    SimulatedBoard(const SimulatedBoard&) = delete;
    SimulatedBoard& operator=(const SimulatedBoard&) = delete;

    // Empty if the harness named no terminal.
    [[nodiscard]] const std::string& device() const { return device_; }

    // Returns once the harness is gone, its side of the terminal closed.
    void unplug()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string device_;
};

QString sensorStatus(const MainWindow& window)
{
    return window.statusBar()->findChildren<QLabel*>().first()->text();
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

files::RecordingFile savedRecording(MainWindow& window, const QString& path)
{
    EXPECT_TRUE(window.saveRecording(path)) << window.lastFailure().toStdString();
    const QByteArray text = contents(path);
    return files::parseRecording(std::string_view(text.constData(), std::size_t(text.size())));
}

constexpr int normalFrames = 4;
constexpr int scanFrames = 12;

// Go, frames in normal mode, then scan mode entered while running and
// frames in it, through the window's own timer path: the picture as the
// normal frames left it. Still running afterwards.
QImage readFrames(MainWindow& window)
{
    testing::gobutton(window)->click();
    for (int i = 0; i < normalFrames; ++i) testing::tick(window);
    QImage normal = window.pic().picture().copy();
    window.findChild<QCheckBox*>("scanmode")->click();
    for (int i = 0; i < scanFrames; ++i) testing::tick(window);
    return normal;
}

TEST(FirmwareWindow, FramesAndAScanThroughTheFirmwareAreTheChipsReadDirectlyAndItsUnpluggingIsTold)
{
    SimulatedBoard board;
    ASSERT_EQ(board.device().rfind("/dev/", 0), 0u) << "the harness named no terminal: " << board.device();
    const QString device = QString::fromStdString(board.device());

    // As `korvix --port=/dev/pts/N` chooses the board.
    std::string why;
    const auto split = cli::splitArguments({"--port=" + board.device()}, sensorOptionRules, why);
    ASSERT_TRUE(split) << why;
    const auto chosen = sensorOptions(*split, why);
    ASSERT_TRUE(chosen) << why;
    ASSERT_EQ(chosen->mode, SensorChoice::Mode::Board);
    MemoryPort port;  // the parallel port, which the board's frames never touch
    MainWindow window{port, chosen->port ? QString::fromStdString(*chosen->port) : QString()};
    window.show();
    window.useBoardAtStart(chosen->serialDevice);
    ASSERT_TRUE(window.lastFailure().isEmpty()) << window.lastFailure().toStdString();
    EXPECT_EQ(sensorStatus(window), "Sensor board on " + device);
    EXPECT_TRUE(window.findChild<QComboBox*>("portsel")->currentText().contains(device));

    // The same chip, the same motion, read straight through its port.
    sim::ManualClock lineClock;
    bridge::PacedSensor chip{lineClock};
    MainWindow direct{chip.port()};
    direct.show();

    const QImage normal = readFrames(window);
    ASSERT_TRUE(window.lastFailure().isEmpty()) << window.lastFailure().toStdString();
    EXPECT_TRUE(testing::timer1(window)->isActive());
    EXPECT_EQ(port.accesses(), 0u);
    const QImage normalDirect = readFrames(direct);
    EXPECT_TRUE(normal == normalDirect) << "the normal frames' picture differs from the chip read directly";

    QTemporaryDir dir;
    ASSERT_TRUE(window.saveMosaic(dir.filePath("board.pgm"))) << window.lastFailure().toStdString();
    ASSERT_TRUE(direct.saveMosaic(dir.filePath("direct.pgm")));
    EXPECT_EQ(contents(dir.filePath("board.pgm")), contents(dir.filePath("direct.pgm")))
        << "the scan's mosaic differs from the chip read directly";

    // Every frame's figures but its time.
    const files::RecordingFile recorded = savedRecording(window, dir.filePath("board.csv"));
    const files::RecordingFile expected = savedRecording(direct, dir.filePath("direct.csv"));
    EXPECT_EQ(recorded.header.port, board.device());
    ASSERT_EQ(expected.frames.size(), std::size_t(normalFrames + scanFrames));
    ASSERT_EQ(recorded.frames.size(), expected.frames.size());
    for (std::size_t i = 0; i < expected.frames.size(); ++i) {
        const RecordedFrame& got = recorded.frames[i];
        const RecordedFrame& want = expected.frames[i];
        EXPECT_EQ(want.scanning, i >= std::size_t(normalFrames)) << "frame " << i;
        EXPECT_FALSE(want.silent) << "frame " << i;
        EXPECT_EQ(got.scanning, want.scanning) << "frame " << i;
        EXPECT_EQ(got.silent, want.silent) << "frame " << i;
        EXPECT_EQ(got.dy, want.dy) << "frame " << i;
        EXPECT_EQ(got.dx, want.dx) << "frame " << i;
        EXPECT_EQ(got.bytes, want.bytes) << "frame " << i;
    }
    // The chip moved during the scan: the counts compared were not all 0.
    EXPECT_TRUE(std::any_of(expected.frames.begin(), expected.frames.end(), [](const RecordedFrame& f) {
        return std::any_of(f.dx.begin(), f.dx.end(), [](std::int8_t d) { return d != 0; });
    }));

    // The board gone mid-scan: told, acquisition stopped, the scan kept.
    board.unplug();
    testing::tick(window);
    EXPECT_FALSE(testing::timer1(window)->isActive());
    EXPECT_TRUE(window.lastFailure().contains("The sensor board on " + device + " is gone, unplugged or reset"))
        << window.lastFailure().toStdString();
    EXPECT_EQ(savedRecording(window, dir.filePath("kept.csv")).frames.size(), expected.frames.size());
    testing::closeMessageBoxes(window);
}

}  // namespace
}  // namespace korvix::ui
