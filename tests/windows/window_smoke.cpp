// SPDX-License-Identifier: GPL-3.0-or-later
// The window on Windows's own platform, as a user starts it: shown, "Go"
// pressed, frames read for a few seconds from the simulated sensor (or, with
// "port", through the port-access library beside the program), then the
// rate the status bar shows, and how long the window took to appear.
//   window_smoke [SECONDS] [sim|port]
// Exit status 0 when the window was shown and frames came in.
#include "startup/sensor_choice.h"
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

    qint64 shownAfter = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (shownAfter < 0 && window.windowHandle() && window.windowHandle()->isExposed()) {
            shownAfter = started.elapsed();
            window.findChild<QPushButton*>("gobutton")->click();
            QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
        }
    });
    watch.start(5);
    QTimer::singleShot((seconds + 20) * 1000, &app, &QApplication::quit);  // never shown: give up
    app.exec();

    QString rate;
    for (const QLabel* label : window.statusBar()->findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("frames/s"))) rate = label->text();
    }
    std::printf("platform %s, window shown after %lld ms, %s: %s\n", qPrintable(QApplication::platformName()),
                static_cast<long long>(shownAfter), port ? "port-access library" : "simulated sensor",
                (rate.isEmpty() ? window.lastFailure() : rate).toUtf8().constData());
    return shownAfter >= 0 && !rate.isEmpty() ? 0 : 1;
}
