// SPDX-License-Identifier: GPL-3.0-or-later
// The running program's cost: a window acquiring at 20 frames a second from
// the simulated sensor, or an empty Qt window to compare it with. After the
// given seconds it prints the share of one core used and its memory.
//
//   window_load korvix [seconds] [start|grid|scan]
//                                         the main window, "Go" pressed, in
//                                         the starting units, the 18 x 18
//                                         grid (scan mode on and off again)
//                                         or scan mode
//   window_load empty [seconds]           a bare window
//
// bench/window_load.sh runs both and sets them side by side.
#include "simsensor/simulated_sensor.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>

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

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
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
        if (view == QLatin1String("scan") || view == QLatin1String("grid")) scanmode->click();
        if (view == QLatin1String("grid")) scanmode->click();
        main->findChild<QPushButton*>(QStringLiteral("gobutton"))->click();
        window = std::move(main);
    }

    // Measured after a second of settling in.
    double cpuStart = 0;
    QElapsedTimer wall;
    QTimer::singleShot(1000, [&] {
        cpuStart = cpuSeconds();
        wall.start();
    });
    QTimer::singleShot(1000 + seconds * 1000, [&] {
        const double cpu = cpuSeconds() - cpuStart;
        const double elapsed = double(wall.elapsed()) / 1000.0;
        std::printf("%s%s: %.2f %% of one core over %.1f s, resident %ld kB\n", empty ? "empty window" : "korvix, ",
                    empty ? "" : qPrintable(view), 100.0 * cpu / elapsed, elapsed, residentKb());
        std::fflush(stdout);
        // Ends the loop without closing the window first: a scan's window
        // would ask before discarding the mosaic.
        QCoreApplication::exit(0);
    });
    return QApplication::exec();
}
