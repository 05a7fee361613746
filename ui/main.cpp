#include "ui/main_window.h"
#include "sensor/port_selection.h"
#include "startup/sensor_choice.h"
#include "ui/page_file.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <optional>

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
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("The parallel port to choose at start, by its base address, such as &h378 or &hD010."),
        QStringLiteral("&hXXXX"));
    parser.addOption(portOption);
    const QCommandLineOption pageOption(
        QStringLiteral("sim-page"),
        QStringLiteral("The page the simulated sensor looks at: any image Qt reads (PNG, JPEG, ...), in grey, one "
                       "image pixel per sensor pixel. Without it, a generated page."),
        QStringLiteral("file"));
    parser.addOption(pageOption);

    korvix::SensorChoice::Mode mode = korvix::SensorChoice::Mode::Auto;
    QString startPort;
    std::optional<korvix::sim::Surface> page;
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
        const std::string sensorText = parser.value(sensorOption).toStdString();
        const auto chosen = korvix::SensorChoice::parse(sensorText);
        if (!chosen) {
            std::fprintf(stderr, "korvix: %s\n", korvix::SensorChoice::refusal(sensorText).c_str());
            return 2;
        }
        mode = *chosen;
        if (parser.isSet(portOption)) {
            try {
                startPort = QString::fromStdString(korvix::portText(parser.value(portOption).toStdString()));
            } catch (const korvix::PortSelectionError& e) {
                std::fprintf(stderr, "korvix: --port: %s\n", e.what());
                return 2;
            }
        }
        if (parser.isSet(pageOption)) {
            const QString file = parser.value(pageOption);
            if (mode == korvix::SensorChoice::Mode::Port) {
                std::fprintf(stderr, "korvix: --sim-page goes with the simulated sensor, not --sensor=port.\n");
                return 2;
            }
            QString why;
            page = korvix::ui::loadPage(file, why);
            if (!page) {
                std::fprintf(stderr, "korvix: --sim-page: cannot read %s: %s\n", qPrintable(file), qPrintable(why));
                return 2;
            }
        }
    }

    QApplication app(argc, argv);
    korvix::SensorChoice sensor{mode, korvix::defaultPortSource, std::move(page)};
    korvix::ui::MainWindow window{sensor.port(), startPort};
    window.setSimulatedSensor(sensor.simulatedSensor());
    window.show();
    return QApplication::exec();
}
