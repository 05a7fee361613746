// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"
#include "app/command_line.h"
#include "app/sensor_options.h"
#include "app/sensor_source.h"
#include "ui/display_check.h"
#include "ui/local_path.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The arguments after the program's name as the program was given them: the
// bytes themselves on Linux, so a file name that is no UTF-8 survives; on
// Windows Qt's (UTF-16) text of them in UTF-8, as filePath() takes it back.
std::vector<std::string> givenArguments(int argc, char* argv[])
{
#ifdef _WIN32
    (void)argc;
    (void)argv;
    std::vector<std::string> arguments;
    // Qt gives these only while an application object exists, so the caller must have made one.
    // Index 0 is the program's name and is skipped.
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i) arguments.push_back(all[i].toStdString());
    return arguments;
#else
    // With argc 3 this copies argv[1] and argv[2].
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

// The way back from givenArguments(): on Windows its UTF-8 is turned into the system's form,
// elsewhere the bytes are used as they came. openSensorSource() is handed this function for the
// file names among the options.
std::filesystem::path filePath(const std::string& given)
{
#ifdef _WIN32
    return korvix::ui::localPath(QString::fromStdString(given));
#else
    return given;
#endif
}

// Prints the complaint to stderr and gives back the exit status, so main() can return the result
// directly.
int usageError(const std::string& why)
{
    std::fputs(korvix::cli::usageError("korvix", why).c_str(), stderr);
    return 2;
}

}  // namespace

// Exits with 2 for a bad command line or a sensor source that cannot be opened, with 1 when there
// is no display, and otherwise with what the event loop returns.
int main(int argc, char* argv[])
{
    // Both are static and may be set before an application object exists; they have to be in place
    // before the version is printed.
    QApplication::setApplicationName(QStringLiteral("korvix"));
    QApplication::setApplicationVersion(QStringLiteral(KORVIX_VERSION));

    // Used for the wording of the help and version output. The values are taken from
    // splitArguments() further down, so an option added only here would be listed in the help
    // without being read; it needs a rule as well.
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows live what an optical mouse sensor wired to a parallel port sees."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption sensorOption(
        QStringLiteral("sensor"),
        QStringLiteral("The sensor to use: auto (the parallel ports if the kernel lists any, else the simulated "
                       "sensor; it opens no serial device), port (the parallel ports), board (the first USB serial "
                       "device that greets as a Korvix sensor board) or sim (the simulated sensor)."),
        QStringLiteral("auto|port|board|sim"), QStringLiteral("auto"));
    parser.addOption(sensorOption);
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("The parallel port to choose at start, by its base address: '&hD010' (quoted, for the "
                       "shell's sake) or 0xD010; a GPIO chip's lines, clock, data out and data in: "
                       "gpiochip0:17,27,22 (or the chip's label before the colon); or a sensor board's serial "
                       "device: /dev/ttyACM0, COM3."),
        QStringLiteral("&hXXXX|lines|device"));
    parser.addOption(portOption);
    const QCommandLineOption pageOption(
        QStringLiteral("sim-page"),
        QStringLiteral("The page the simulated sensor looks at: a PNG, JPEG, BMP or PGM, in grey, "
                       "one image pixel per sensor pixel; it takes the simulated sensor. Without it, a generated page."),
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

    QString startPort;
    // Declared outside the block so that it outlives it, and before app and window so that it is
    // destroyed after them: the window is given this source's port and recording.
    std::unique_ptr<korvix::SensorSource> source;
    {
        // Options are read before the window system is reached, so --help,
        // --version and a mistyped option answer without a display. Qt's
        // parser words the help; the options are read by the rules
        // korvix-probe reads its own by, so both say a mistake alike.
        QCoreApplication commandLine(argc, argv);
        std::vector<korvix::cli::OptionRule> rules(std::begin(korvix::sensorOptionRules),
                                                   std::end(korvix::sensorOptionRules));
        rules.insert(rules.end(), std::begin(korvix::cli::helpAndVersionRules),
                     std::end(korvix::cli::helpAndVersionRules));
        // Qt's parser adds this option by itself where addHelpOption() is called, but the rules
        // know nothing of it unless it is listed here.
        rules.push_back({"help-all", korvix::cli::Takes::Nothing});
        std::string why;
        const std::optional<korvix::cli::GivenOptions> split =
            korvix::cli::splitArguments(givenArguments(argc, argv), rules, why);
        // An empty result means the arguments could not be split, and why then holds the reason.
        // This comes before the help is looked at, so such a command line gets the complaint even
        // if it also asks for help.
        if (!split) return usageError(why);
        const korvix::cli::GivenOptions& given = *split;
        // process() prints the long help and ends the program, so the lines after it are not
        // reached in this case.
        if (given.has("help-all")) {
            // Qt's own options too, which only its parser can list.
            parser.process(QStringList{QCoreApplication::arguments().value(0), QStringLiteral("--help-all")});
        }
        // showHelp() and showVersion() both end the program with success. Help therefore wins when
        // both are given, and neither request goes on to open a sensor.
        if (given.has("help")) parser.showHelp();
        if (given.has("version")) parser.showVersion();

        // Splitting only separates names from values; this step judges what they mean together,
        // and reports a mistake through the same why.
        const auto chosen = korvix::sensorOptions(given, why);
        if (!chosen) return usageError(why);
        if (chosen->port) startPort = QString::fromStdString(*chosen->port);
        // Opened before the display is checked, so a source that cannot be opened is reported even
        // on a machine without one.
        source = korvix::openSensorSource(*chosen, why, filePath);
        if (!source) {
            std::fprintf(stderr, "korvix: %s\n", why.c_str());
            return 2;
        }
    }

    if (!korvix::ui::displayReachable()) {
        std::fprintf(stderr,
                     "korvix: no graphical session to open the window in (neither DISPLAY nor WAYLAND_DISPLAY is "
                     "set). Start it from a desktop, or read the sensor from this terminal with korvix-probe.\n");
        // A status other than 2 lets a script tell a missing display from a mistake in the
        // options.
        return 1;
    }
    // Only one application object may exist at a time, so this has to wait until the block above
    // has ended and destroyed its QCoreApplication. It must also come before the window, since
    // widgets cannot be made without it.
    QApplication app(argc, argv);
    // The live sensor is made once the window system is up; a recording stands in front of it.
    korvix::ui::MainWindow window{source->live().port(), startPort};
    window.setSimulatedSensor(source->simulatedSensor());
    // The recording may be null, in which case the window stays with the live port it was
    // constructed with.
    if (source->recording()) window.useRecording(source->recording());
    window.show();
    if (source->boardChosen()) window.useBoardAtStart(source->boardDevice());
    // Runs until the application quits, by default when its last window is closed. The window, the
    // application object and the source are then destroyed in that order.
    return QApplication::exec();
}
