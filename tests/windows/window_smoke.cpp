// SPDX-License-Identifier: GPL-3.0-or-later
// The window on Windows's own platform, as a user starts it: shown, "Go"
// pressed, frames read from the simulated sensor (or, with "port", through
// the port-access library beside the program) until the status bar shows
// their rate and at least SECONDS have passed, then that rate, and how long
// the window took to appear. A failure the window reports ends it at once.
//   window_smoke [SECONDS] [sim|port]
// Exit status 0 when the window was shown and frames came in.
#include "app/sensor_choice.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char* argv[])
{
    QElapsedTimer started;
    started.start();
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 3;
    const bool port = argc > 2 && std::string(argv[2]) == "port";
    QApplication app(argc, argv);
    korvix::SensorChoice sensor{port ? korvix::SensorChoice::Mode::Port : korvix::SensorChoice::Mode::Sim};
    korvix::ui::MainWindow window{sensor.port()};
    window.setSimulatedSensor(sensor.simulatedSensor());
    window.show();

    const auto shownRate = [&] {
        for (const QLabel* label : window.statusBar()->findChildren<QLabel*>()) {
            if (label->text().contains(QStringLiteral("frames/s"))) return label->text();
        }
        return QString();
    };
    qint64 shownAfter = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (shownAfter < 0) {
            if (window.windowHandle() && window.windowHandle()->isExposed()) {
                shownAfter = started.elapsed();
                window.findChild<QPushButton*>("gobutton")->click();
            }
        } else if (!window.lastFailure().isEmpty() ||
                   (!shownRate().isEmpty() && started.elapsed() - shownAfter >= seconds * 1000)) {
            app.quit();
        }
    });
    watch.start(5);
    // Only a window that never shows, or frames that never come, get here:
    // no machine is that slow.
    QTimer::singleShot((seconds + 300) * 1000, &app, &QApplication::quit);
    app.exec();

    const QString rate = shownRate();
    std::printf("platform %s, window shown after %lld ms, %s: %s\n", qPrintable(QApplication::platformName()),
                static_cast<long long>(shownAfter), port ? "port-access library" : "simulated sensor",
                (rate.isEmpty() ? window.lastFailure() : rate).toUtf8().constData());
    return shownAfter >= 0 && !rate.isEmpty() ? 0 : 1;
}
