// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"
#include "sensor/port_selection.h"
#include "startup/replay_file.h"
#include "startup/sensor_choice.h"
#include "startup/sim_flaws.h"
#include "startup/sim_page.h"
#include "ui/display_check.h"
#include "ui/local_path.h"
#include "ui/page_file.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <filesystem>
#include <string>
#include <memory>
#include <optional>

namespace {

// The value of `--name=value` or `--name value` as the bytes the program
// was given; `parsed` where it is not found that way.
std::filesystem::path rawValue(int argc, char* argv[], const std::string& name, const QString& parsed)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind(name + "=", 0) == 0) return argument.substr(name.size() + 1);
        if (argument == name && i + 1 < argc) return argv[i + 1];
    }
    return korvix::ui::localPath(parsed);
}

}  // namespace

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
        QStringLiteral("The parallel port to choose at start, by its base address: '&hD010' (quoted, for the "
                       "shell's sake) or 0xD010; or a GPIO chip's lines, clock, data out and data in: "
                       "gpiochip0:17,27,22 (or the chip's label before the colon)."),
        QStringLiteral("&hXXXX"));
    parser.addOption(portOption);
    const QCommandLineOption pageOption(
        QStringLiteral("sim-page"),
        QStringLiteral("The page the simulated sensor looks at: any image Qt reads (PNG, JPEG, ...), in grey, one "
                       "image pixel per sensor pixel; it takes the simulated sensor. Without it, a generated page."),
        QStringLiteral("file"));
    parser.addOption(pageOption);
    const QCommandLineOption replayOption(
        QStringLiteral("replay"),
        QStringLiteral("A recording (File > Save Recording..., korvix-probe --record) as the sensor: Go plays it, a "
                       "frame every 50 ms, and paints what its scan painted."),
        QStringLiteral("file"));
    parser.addOption(replayOption);
    const QCommandLineOption imperfectOption(
        QStringLiteral("sim-imperfect"),
        QStringLiteral("The simulated sensor with a real one's flaws: --sim-imperfect for all of them, or "
                       "--sim-imperfect=LIST for those listed of subpixel, noise, scale, jitter and turn. It takes the "
                       "simulated sensor."));
    parser.addOption(imperfectOption);
    const QCommandLineOption seedOption(QStringLiteral("sim-seed"),
                                        QStringLiteral("Where the flaws' randomness starts, so a run repeats; "
                                                       "default 1."),
                                        QStringLiteral("n"));
    parser.addOption(seedOption);

    korvix::SensorChoice::Mode mode = korvix::SensorChoice::Mode::Auto;
    QString startPort;
    std::optional<korvix::sim::Surface> page;
    korvix::sim::SensorFlaws flaws;
    korvix::sim::SteadyClock replayClock;
    std::shared_ptr<korvix::replay::ReplayedSensor> replayed;
    {
        // Options are read before the window system is reached, so --help,
        // --version and a mistyped option answer without a display.
        QCoreApplication commandLine(argc, argv);
        // --sim-imperfect takes its list only after "=", which Qt's parser
        // cannot say: the list is taken off here.
        QStringList arguments = QCoreApplication::arguments();
        std::optional<std::string> flawList;
        for (QString& argument : arguments) {
            if (argument != QLatin1String("--sim-imperfect") && !argument.startsWith(QLatin1String("--sim-imperfect=")))
                continue;
            flawList = argument.contains(QLatin1Char('=')) ? argument.section(QLatin1Char('='), 1).toStdString()
                                                           : std::string();
            if (argument.endsWith(QLatin1Char('='))) {
                std::fprintf(stderr, "korvix: --sim-imperfect= needs a list, or no '=' for every flaw.\n");
                return 2;
            }
            argument = QStringLiteral("--sim-imperfect");
        }
        if (!parser.parse(arguments)) {
            std::fprintf(stderr, "korvix: %s\nTry 'korvix --help'.\n", qPrintable(parser.errorText()));
            return 2;
        }
        if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) parser.showHelp();
        if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
        if (!parser.positionalArguments().isEmpty()) {
            std::fprintf(stderr, "korvix: unknown option or stray argument '%s'\nTry 'korvix --help'.\n",
                         qPrintable(parser.positionalArguments().front()));
            return 2;
        }
        const std::string sensorText = parser.value(sensorOption).toStdString();
        const auto chosen = korvix::SensorChoice::parse(sensorText);
        if (!chosen) {
            std::fprintf(stderr, "korvix: %s\n", korvix::SensorChoice::refusal(sensorText).c_str());
            return 2;
        }
        mode = *chosen;
        if (parser.isSet(portOption)) {
            try {
                startPort =
                    QString::fromStdString(korvix::portTextFromArgument(parser.value(portOption).toStdString()));
            } catch (const korvix::PortSelectionError& e) {
                std::fprintf(stderr, "korvix: --port: %s\n", e.what());
                return 2;
            }
        }
        if (flawList || parser.isSet(seedOption)) {
            std::string why;
            if (!flawList) {
                std::fprintf(stderr, "korvix: --sim-seed goes with --sim-imperfect.\n");
                return 2;
            }
            const auto chosenFlaws = korvix::flawsFromList(*flawList, why);
            if (!chosenFlaws) {
                std::fprintf(stderr, "korvix: %s.\n", why.c_str());
                return 2;
            }
            flaws = *chosenFlaws;
            if (parser.isSet(seedOption)) {
                const auto seed = korvix::seedFromText(parser.value(seedOption).toStdString(), why);
                if (!seed) {
                    std::fprintf(stderr, "korvix: %s.\n", why.c_str());
                    return 2;
                }
                flaws.seed = *seed;
            }
            if (mode == korvix::SensorChoice::Mode::Port || parser.isSet(replayOption)) {
                std::fprintf(stderr, "korvix: --sim-imperfect goes with the simulated sensor, not %s.\n",
                             parser.isSet(replayOption) ? "--replay" : "--sensor=port");
                return 2;
            }
            mode = korvix::SensorChoice::Mode::Sim;
        }
        if (parser.isSet(replayOption)) {
            if (parser.isSet(pageOption) || mode == korvix::SensorChoice::Mode::Port) {
                std::fprintf(stderr, "korvix: --replay is the sensor: it goes without --sim-page or --sensor=port.\n");
                return 2;
            }
            std::string why;
            replayed = korvix::openReplay(rawValue(argc, argv, "--replay", parser.value(replayOption)), replayClock, why);
            if (!replayed) {
                std::fprintf(stderr, "korvix: --replay: %s\n", why.c_str());
                return 2;
            }
            // The recording is the sensor: no machine port is opened for it.
            mode = korvix::SensorChoice::Mode::Sim;
        }
        if (parser.isSet(pageOption)) {
            std::string why;
            const auto forPage = korvix::sensorForPage(mode, why);
            if (!forPage) {
                std::fprintf(stderr, "korvix: %s.\n", why.c_str());
                return 2;
            }
            mode = *forPage;
            // The name as the command line gave it, byte for byte: Qt's
            // text of it has lost what was no UTF-8.
            const std::filesystem::path file = rawValue(argc, argv, "--sim-page", parser.value(pageOption));
            QString reason;
            page = korvix::ui::loadPage(file, reason);
            if (!page) {
                std::fprintf(stderr, "korvix: --sim-page: cannot read %s: %s\n", file.string().c_str(),
                             qPrintable(reason));
                return 2;
            }
        }
        mode = korvix::SensorChoice::forPort(mode, startPort.toStdString());
    }

    if (!korvix::ui::displayReachable()) {
        std::fprintf(stderr,
                     "korvix: no graphical session to open the window in (neither DISPLAY nor WAYLAND_DISPLAY is "
                     "set). Start it from a desktop, or read the sensor from this terminal with korvix-probe.\n");
        return 1;
    }
    QApplication app(argc, argv);
    korvix::SensorChoice sensor{mode, korvix::defaultPortSource, std::move(page), flaws};
    korvix::ui::MainWindow window{sensor.port(), startPort};
    window.setSimulatedSensor(sensor.simulatedSensor());
    if (replayed) window.useRecording(std::move(replayed));
    window.show();
    return QApplication::exec();
}
