#include "simsensor/simulated_sensor.h"
#include "ui/main_window.h"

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
    }

    QApplication app(argc, argv);
    korvix::sim::SteadyClock clock;
    korvix::sim::SimulatedSensor sensor{clock};
    korvix::ui::MainWindow window{sensor.port()};
    window.show();
    return QApplication::exec();
}
