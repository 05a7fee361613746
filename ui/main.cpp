#include "ui/main_window.h"
#include "ui/sensor_choice.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication::setApplicationName(QStringLiteral("korvix"));
    QApplication::setApplicationVersion(QStringLiteral(KORVIX_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows live what an optical mouse sensor wired to a parallel port sees."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption sensorOption(
        QStringLiteral("sensor"),
        QStringLiteral("The sensor to use: auto (the parallel ports if the kernel lists any, else the simulated "
                       "sensor), port (the parallel ports) or sim (the simulated sensor)."),
        QStringLiteral("auto|port|sim"), QStringLiteral("auto"));
    parser.addOption(sensorOption);

    korvix::ui::SensorChoice::Mode mode = korvix::ui::SensorChoice::Mode::Auto;
    {
        // Options are read before the window system is reached, so --help,
        // --version and a mistyped option answer without a display.
        QCoreApplication commandLine(argc, argv);
        if (!parser.parse(QCoreApplication::arguments())) {
            std::fprintf(stderr, "korvix: %s\nTry 'korvix --help'.\n", qPrintable(parser.errorText()));
            return 2;
        }
        if (parser.isSet(QStringLiteral("help"))) parser.showHelp();
        if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
        const auto chosen = korvix::ui::SensorChoice::parse(parser.value(sensorOption).toStdString());
        if (!chosen) {
            std::fprintf(stderr, "korvix: --sensor takes auto, port or sim, not '%s'.\n",
                         qPrintable(parser.value(sensorOption)));
            return 2;
        }
        mode = *chosen;
    }

    QApplication app(argc, argv);
    korvix::ui::SensorChoice sensor{mode};
    korvix::ui::MainWindow window{sensor.port()};
    window.show();
    return QApplication::exec();
}
