// SPDX-License-Identifier: GPL-3.0-or-later
// The running program's cost: a window acquiring at 20 frames a second from
// the simulated sensor, or an empty Qt window to compare it with. After the
// given seconds it prints the share of one core used and its memory.
//
//   window_load korvix [seconds] [start|grid|scan|mosaic|live]
//                                         the main window, "Go" pressed, in
//                                         the starting units, the 18 x 18
//                                         grid (scan mode on and off again)
//                                         or scan mode; scan mode with the
//                                         Whole Mosaic window open, showing
//                                         the live mosaic or, Re-stitched
//                                         ticked, the live re-stitch. For
//                                         these two, also how long the
//                                         window's thread spent on the Whole
//                                         Mosaic window and the live
//                                         re-stitch's news, a frame
//   window_load empty [seconds]           a bare window
//
// bench/window_load.sh runs both and sets them side by side.
#include "simsensor/simulated_sensor.h"
#include "ui/live_restitch.h"
#include "ui/main_window.h"
#include "ui/mosaic_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Resident set size now, from the kernel's own account, in kB.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// The window's thread's own time, not the workers'.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Every event handed to the watched objects, timed: what holds the
// window's thread for them.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!watching || (receiver != view && receiver != live)) return QApplication::notify(receiver, event);
        QElapsedTimer held;
        held.start();
        const bool done = QApplication::notify(receiver, event);
        const double ms = double(held.nsecsElapsed()) * 1e-6;
        total += ms, most = std::max(most, ms);
        return done;
    }
    QObject* view = nullptr;
    QObject* live = nullptr;
    bool watching = false;
    double total = 0, most = 0;
};

}  // namespace

int main(int argc, char* argv[])
{
    TimedApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool empty = args.value(1) == QLatin1String("empty");
    const int seconds = args.value(2, QStringLiteral("10")).toInt();
    const QString view = args.value(3, QStringLiteral("start"));

    korvix::sim::SteadyClock clock;
    std::unique_ptr<korvix::sim::SimulatedSensor> sensor;
    std::unique_ptr<QWidget> window;
    if (empty) {
        window = std::make_unique<QWidget>();
        window->resize(508, 492);
        window->show();
    } else {
        sensor = std::make_unique<korvix::sim::SimulatedSensor>(clock);
        auto main = std::make_unique<korvix::ui::MainWindow>(sensor->port());
        main->show();
        auto* scanmode = main->findChild<QCheckBox*>(QStringLiteral("scanmode"));
        const bool mosaic = view == QLatin1String("mosaic") || view == QLatin1String("live");
        if (view == QLatin1String("scan") || view == QLatin1String("grid") || mosaic) scanmode->click();
        if (view == QLatin1String("grid")) scanmode->click();
        main->findChild<QPushButton*>(QStringLiteral("gobutton"))->click();
        if (mosaic) {
            main->showMosaicView();
            app.view = main->mosaicView();
            app.live = main->findChild<korvix::ui::LiveRestitch*>();
        }
        if (view == QLatin1String("live")) {
            // Ticked once the live re-stitch has begun.
            auto* toggle = main->mosaicView()->findChild<QCheckBox*>(QStringLiteral("restitchedToggle"));
            QTimer::singleShot(500, toggle, [toggle] { toggle->click(); });
        }
        window = std::move(main);
    }

    // Measured after a second of settling in.
    double cpuStart = 0, threadStart = 0;
    QElapsedTimer wall;
    QTimer::singleShot(1000, [&] {
        cpuStart = cpuSeconds();
        threadStart = threadCpuSeconds();
        wall.start();
        app.watching = app.view != nullptr;
    });
    QTimer::singleShot(1000 + seconds * 1000, [&] {
        const double cpu = cpuSeconds() - cpuStart;
        const double thread = threadCpuSeconds() - threadStart;
        const double elapsed = double(wall.elapsed()) / 1000.0;
        std::printf("%s%s: %.2f %% of one core over %.1f s (the window's thread %.2f %%), resident %ld kB\n",
                    empty ? "empty window" : "korvix, ", empty ? "" : qPrintable(view), 100.0 * cpu / elapsed, elapsed,
                    100.0 * thread / elapsed, residentKb());
        if (app.watching) {
            std::printf("  the Whole Mosaic window and the live re-stitch's news held the window's thread "
                        "%.3f ms a frame, at most %.2f ms at once\n",
                        app.total / (elapsed * 20), app.most);
        }
        std::fflush(stdout);
        // Ends the loop without closing the window first: a scan's window
        // would ask before discarding the mosaic.
        QCoreApplication::exit(0);
    });
    return QApplication::exec();
}
