// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/recording_file.h"
#include "files/safe_writer.h"
#include "portio/memory_port.h"
#include "probe/probe_options.h"
#include "probe/probe_run.h"
#include "probe/terminal.h"
#include "replay/replayed_sensor.h"
#include "simsensor/simulated_sensor.h"
#include "app/sensor_options.h"
#include "app/sim_page.h"
#include "support/crafted_recording.h"
#include "support/manual_ticker.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace korvix::probe {
namespace {

namespace fs = std::filesystem;

// A refused command line gives no options and one sentence that names the option at fault. The
// rows hold parts of that sentence, so wording around them may change without breaking the test.
TEST(ProbeOptions, UsageErrorsSayWhatIsWrong)
{
    // Numbers are tried just past their limits: 2147483648 is one more than a 32-bit int holds,
    // and 18446744073709551616 is 2 to the power 64, one more than a 64-bit seed holds. Those are
    // told as out of range, while text such as "x" or "-3" is told as no number of the right kind.
    // Rows with two options check pairs that exclude or need each other.
    const struct {
        std::vector<std::string> arguments;
        const char* says;
    } cases[] = {
        {{"--frames=0"}, "--frames takes a whole number of frames from 1 up, not \"0\""},
        {{"--frames=-3"}, "not \"-3\""},
        {{"--frames=99999999999999999999"},
         "--frames takes a whole number of frames from 1 to 2147483647: \"99999999999999999999\" is out of range"},
        {{"--frames=2147483648"}, "\"2147483648\" is out of range"},
        {{"--format=png"}, "--format takes text, csv or pgm, not \"png\""},
        {{"--sensor=card"}, "--sensor takes auto, port, board or sim, not \"card\""},
        {{"--sensor=\x1b]0;title\x07"}, "not \"\\x1b]0;title\\x07\""},
        {{"--port=&h10000"}, "--port: \"&h10000\" is not a parallel port address: too many digits"},
        {{"--scan"}, "--scan needs --output=FILE.png or --output=FILE.pgm"},
        {{"--scan", "--output=m.jpg"},
         "--output: \"m.jpg\" names no format korvix-probe writes: end it in .png or .pgm"},
        {{"--scan", "--output=mosaic"}, "end it in .png or .pgm"},
        {{"--scan", "--output=m.pgm", "--frames=3"}, "it takes no --frames or --format"},
        {{"--output=m.pgm"}, "--output goes with --scan"},
        {{"--record=r.csv"}, "--record goes with --scan"},
        {{"--scan", "--record="}, "--record needs a file name"},
        {{"--scan", "--output="}, "--output needs a file name"},
        {{"--seconds=3"}, "--seconds goes with --scan"},
        {{"--scan", "--output=m.pgm", "--seconds=0"}, "--seconds takes a number of seconds above 0"},
        {{"--check-wiring", "--frames=2"}, "--check-wiring goes with --sensor and --port alone"},
#ifndef _WIN32
        {{"--port=/dev/ttyACM0", "--sensor=sim"},
         "--port=/dev/ttyACM0 is a sensor board's serial device: it goes without --sensor=sim"},
        {{"--port=/dev/ttyACM0", "--sim-page=p.png"}, "--sim-page is for the simulated sensor, not a sensor board"},
#else
        {{"--port=COM3", "--sensor=port"}, "--port=COM3 is a sensor board's serial device: it goes without --sensor=port"},
#endif
        {{"--sensor=board", "--replay=r.csv"}, "--replay is for the simulated sensor, not a sensor board"},
        {{"--sensor=board", "--check-wiring"}, "--check-wiring checks a parallel port's wiring"},
        {{"--frames"}, "--frames needs a value"},
        {{"--scan=yes"}, "--scan takes no value"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--colour"}, "unknown option \"--colour\""},
        {{"--frame=5"}, "unknown option \"--frame=5\""},
        {{"frames"}, "unknown option or stray argument \"frames\" (options begin with --: \"--frames\")"},
        {{"stray"}, "unknown option or stray argument \"stray\""},
        {{"--"}, "unknown option or stray argument \"--\""},
        // One dash: an option all the same, said with the two it needs.
        {{"-x"}, "unknown option \"-x\""},
        {{"-sensor=sim"}, "unknown option \"-sensor=sim\" (options begin with --: \"--sensor=sim\")"},
        // What a shell leaves of an unquoted --port=&hD010.
        {{"--port="}, "--port: no address given: quote it, as in --port='&hD010'"},
        {{"--port=0xZ10"}, "expected \"0x\" and one to four hexadecimal digits"},
        {{"--port=0x0"}, "--port: \"0x0\" is not a parallel port address: outside the range 0x1 to 0xFFFE"},
        {{"--port=&hFFFF"}, "outside the range &h1 to &hFFFE"},
        {{"--sim-page="}, "--sim-page needs a file name"},
        {{"--sensor=port", "--sim-page=page.png"}, "--sim-page goes with the simulated sensor, not --sensor=port"},
        {{"--replay=scan.csv", "--sensor=port"}, "--replay is the sensor: it goes without --sensor=port"},
        {{"--replay=scan.csv", "--sim-page=page.png"}, "--replay is the sensor: it goes without --sim-page"},
        {{"--replay="}, "--replay needs a file name"},
        {{"--sim-imperfect=noise,blur"}, "--sim-imperfect takes subpixel, noise, scale, jitter or turn"},
        {{"--sim-imperfect="}, "--sim-imperfect= needs a list, or no '=' for every flaw"},
        {{"--sim-imperfect", "noise"}, "(--sim-imperfect takes its list after \"=\": \"--sim-imperfect=noise\")"},
        {{"--sim-imperfect", "--sensor=port"}, "--sim-imperfect goes with the simulated sensor, not --sensor=port"},
        {{"--sim-imperfect", "--replay=scan.csv"}, "--sim-imperfect goes with the simulated sensor, not --replay"},
        {{"--sim-seed=4"}, "--sim-seed goes with --sim-imperfect"},
        {{"--restitch", "--replay=scan.csv"}, "--restitch writes its mosaic to --output=FILE.png or FILE.pgm"},
        {{"--restitch", "--output=m.png"}, "--restitch goes with --scan or --replay"},
        {{"--restitch", "--replay=scan.csv", "--output=m.png", "--frames=3"}, "--restitch writes a mosaic: it takes no"},
        {{"--sim-imperfect", "--sim-seed=-1"}, "--sim-seed takes a whole number from 0 up, not \"-1\""},
        {{"--sim-imperfect", "--sim-seed=18446744073709551616"},
         "--sim-seed takes a whole number from 0 to 18446744073709551615: \"18446744073709551616\" is out of range"},
        // The last of a repeated option counts, a mistaken one too.
        {{"--frames=3", "--frames=x"}, "not \"x\""},
        {{"--sensor=sim", "--sensor=port", "--sim-page=page.png"}, "--sim-page goes with the simulated sensor"},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = parseOptions(c.arguments);
        EXPECT_FALSE(parsed.options) << c.says;
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
    }
}

// "--sensor sim" and "--sensor=sim" mean the same, and both styles may be mixed in one command
// line. A port given in any accepted spelling is stored in its normal form.
TEST(ProbeOptions, ValuesComeWithAnEqualsSignOrAfterTheOption)
{
    const ParsedOptions parsed =
        parseOptions({"--sensor", "sim", "--port=&hd010", "--frames", "100", "--format=csv"});
    // Stops before the optional is dereferenced, and shows the parser's own sentence when it does.
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->sensor, SensorChoice::Mode::Sim);
    EXPECT_EQ(parsed.options->port, "&hD010");
    EXPECT_EQ(parsed.options->frames, 100);
    EXPECT_EQ(parsed.options->format, Format::Csv);

    const ParsedOptions scan = parseOptions({"--scan", "--seconds=2.5", "--output", "m.PNG"});
    // "m.PNG" in capitals has to pass as a name for a scan's output.
    ASSERT_TRUE(scan.options) << scan.error;
    // 2.5 has an exact binary value, so comparing for equality is sound here.
    EXPECT_EQ(scan.options->seconds, 2.5);

    EXPECT_EQ(parseOptions({"--port=0xd010"}).options->port, "&hD010") << "C-style hexadecimal too";
    EXPECT_TRUE(parseOptions({"-h"}).options->help);
}

TEST(ProbeOptions, TheLastOfARepeatedOptionCounts)
{
    // When parsing fails the helper records it and hands back default options, so the rest of the
    // checks still run and no empty optional is read.
    const auto parsed = [](std::vector<std::string> arguments) {
        const ParsedOptions options = parseOptions(arguments);
        EXPECT_TRUE(options.options) << options.error;
        return options.options.value_or(ProbeOptions{});
    };
    EXPECT_EQ(parsed({"--port=&h278", "--port", "0xd010"}).port, "&hD010");
    EXPECT_EQ(parsed({"--port=&h10000", "--port=&h278"}).port, "&h278") << "the first is not read";
    EXPECT_EQ(parsed({"--sensor=port", "--sensor=sim"}).sensor, SensorChoice::Mode::Sim);
    EXPECT_EQ(parsed({"--frames=3", "--frames", "5"}).frames, 5);
    EXPECT_EQ(parsed({"--format=pgm", "--format=csv"}).format, Format::Csv);
    EXPECT_EQ(parsed({"--replay=first.csv", "--replay=second.csv"}).replay, "second.csv");
    EXPECT_EQ(parsed({"--sim-page=first.png", "--sim-page=second.png"}).simPage, "second.png");
    EXPECT_EQ(parsed({"--scan", "--output=a.png", "--output=b.pgm"}).output, "b.pgm");
    // The bare option turns on every flaw, and the list after it replaces that set instead of
    // adding to it. So subpixel is off again, and only the noise and the later seed, 9, remain.
    const ProbeOptions noise = parsed({"--sim-imperfect", "--sim-imperfect=noise", "--sim-seed=3", "--sim-seed=9"});
    EXPECT_FALSE(noise.flaws.subpixel) << "the list given last";
    EXPECT_EQ(noise.flaws.noiseLevels, 2);
    EXPECT_EQ(noise.flaws.seed, 9u);
    EXPECT_TRUE(parsed({"--sim-imperfect=noise", "--sim-imperfect"}).flaws.subpixel) << "every flaw, given last";
}

// An error message repeats what the user typed, so that text has to be cut to a bounded length and
// its control bytes written out before it goes to a terminal.
TEST(ProbeOptions, ARefusedValueIsShownShortAndEscaped)
{
    // Fifty million characters: a message that copied the value whole would be impossible to miss.
    const std::string huge(50'000'000, 'x');
    const std::vector<std::string> cases[] = {
        {"--sensor=" + huge}, {"--format=" + huge}, {"--port=&h" + huge}, {"--frames=" + huge},
        {"--frames=" + std::string(100'000, '9')}, {"--" + huge}, {huge}, {"-" + huge},
        {"--scan", "--output=" + huge}, {"--sim-imperfect=" + huge}, {"--sim-imperfect", "--sim-seed=" + huge},
    };
    for (const auto& arguments : cases) {
        const ParsedOptions parsed = parseOptions(arguments);
        ASSERT_FALSE(parsed.options);
        // A file's name is kept to the longest path Windows takes; any other value shorter.
        EXPECT_LT(parsed.error.size(), 400u) << parsed.error.substr(0, 400);
        // The size in bytes has to stand in the message, which tells the reader that the value was
        // cut.
        EXPECT_NE(parsed.error.find("bytes)"), std::string::npos) << parsed.error.substr(0, 300);
    }
    // A terminal's escapes are shown, never sent to it.
    for (const std::string& value : {std::string("\x1b[2J\x1b]0;title\x07"), std::string("a\0b", 3),
                                     std::string("\xc2\x9b" "31m")}) {
        // The empty prefix makes the value a stray argument, and the dashes make it an unknown
        // option, so each way into the error text is tried. One value holds a zero byte and needs
        // its length of 3 given. Another has U+009B, a control character that needs no ESC; its
        // literal is split because "31" would otherwise be read as part of the hexadecimal escape.
        for (const std::string option : {"--sensor=", "--format=", "--port=", "--", "-", ""}) {
            const ParsedOptions parsed = parseOptions({option + value});
            ASSERT_FALSE(parsed.options) << option;
            // The length of 4 keeps the zero byte in the set to look for; without it the set would
            // end after two characters and miss 0x9B as well.
            EXPECT_EQ(parsed.error.find_first_of(std::string("\x1b\x07\0\x9b", 4)), std::string::npos)
                << parsed.error;
        }
    }
}

// Two outputs that are one file would keep one of them, and an output that
// is a file read would replace it: both are refused before the scan.
TEST(ProbeOptions, FilesThatAreOneAreRefused)
{
    // A random number in the name gives each run its own folder.
    const fs::path dir = fs::temp_directory_path() / ("korvix-same-" + std::to_string(std::random_device{}()));
    // The folder "sub" has to exist for paths through "sub/.." to lead back to the same place.
    fs::create_directories(dir / "sub");
    const auto at = [&](const char* name) { return (dir / name).string(); };
    // scan.csv and m.png exist while o.png does not, so the check has to work both for files on
    // disk and for names yet to be written.
    std::ofstream(at("scan.csv")) << "a recording";
    std::ofstream(at("m.png")) << "a mosaic";
    // No cleaning up of the path can show that hard.csv and scan.csv are one file; the file system
    // itself has to be asked.
    fs::create_hard_link(dir / "scan.csv", dir / "hard.csv");
    // Not every system lets a user make symlinks (Wine does not): those rows
    // are left out there.
    std::error_code noLinks;
    // The target is relative, so it is looked up from the link's own folder and not from where the
    // test runs.
    fs::create_symlink("scan.csv", dir / "link.csv", noLinks);
    // Points to a file that does not exist yet. It is tried only when the first link could be
    // made, and its result then decides whether the link rows run.
    if (!noLinks) fs::create_symlink("new.png", dir / "dangling.png", noLinks);
    // The rows cover two outputs with one name, an output that is the file being read, and
    // accepted pairs beside each, so that a check that refuses too much fails as well.
    const struct {
        std::vector<std::string> arguments;
        std::string says;  // empty: accepted
        bool throughLinks = false;
    } cases[] = {
        {{"--scan", "--output=" + at("o.png"), "--record=" + at("o.png")},
         "--output \"" + at("o.png") + "\" and --record \"" + at("o.png") + "\" are one file: give each its own name"},
        {{"--scan", "--output=" + at("m.png"), "--record=" + at("sub/../m.png")}, "are one file"},
        {{"--scan", "--output=" + at("sub/../o.png"), "--record=" + at("./o.png")}, "are one file"},
        {{"--scan", "--output=o.png", "--record=./o.png"}, "are one file"},
        {{"--scan", "--output=" + at("m.png"), "--record=" + at("o.csv")}, ""},
        {{"--scan", "--replay=" + at("scan.csv"), "--record=" + at("scan.csv")},
         "--record \"" + at("scan.csv") + "\" would replace the file --replay reads, \"" + at("scan.csv") +
             "\": give it another name"},
        {{"--scan", "--replay=" + at("scan.csv"), "--record=" + at("hard.csv")},
         "would replace the file --replay reads"},
        {{"--scan", "--replay=" + at("link.csv"), "--record=" + at("./scan.csv")}, "would replace", true},
        {{"--scan", "--replay=" + at("scan.csv"), "--record=" + at("scan2.csv")}, ""},
        // A symlink to a file yet to be written is written through.
        {{"--scan", "--output=" + at("dangling.png"), "--record=" + at("new.png")}, "are one file", true},
        {{"--scan", "--output=" + at("dangling.png"), "--record=" + at("new.csv")}, "", true},
        {{"--restitch", "--replay=" + at("m.png"), "--output=" + at("m.png")},
         "--output \"" + at("m.png") + "\" would replace the file --replay reads"},
        {{"--scan", "--sim-page=" + at("m.png"), "--output=" + at("m.png")}, "would replace the file --sim-page reads"},
    };
    for (const auto& c : cases) {
        if (c.throughLinks && noLinks) continue;
        const ParsedOptions parsed = parseOptions(c.arguments);
        // An empty sentence marks a row that has to be accepted; for the others the sentence must
        // be part of the error.
        if (c.says.empty()) {
            EXPECT_TRUE(parsed.options) << parsed.error;
        } else {
            EXPECT_FALSE(parsed.options) << c.says;
            EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
        }
    }
    fs::remove_all(dir);
}

// A page settles the choice for auto and agrees with sim, but contradicts a port asked for by
// name. That last case gives no mode and puts the sentence for the user into the string passed in.
TEST(SimPage, APageTakesTheSimulatedSensorWhateverAutoWouldHaveFound)
{
    std::string why;
    EXPECT_EQ(sensorForPage(SensorChoice::Mode::Auto, why), SensorChoice::Mode::Sim);
    EXPECT_EQ(sensorForPage(SensorChoice::Mode::Sim, why), SensorChoice::Mode::Sim);
    EXPECT_FALSE(sensorForPage(SensorChoice::Mode::Port, why));
    EXPECT_EQ(why, "--sim-page goes with the simulated sensor, not --sensor=port");
}

// The window's live sensor behind a --replay is the one --sensor chose, so
// going back from the recording reaches the machine's ports where it has
// them; a page or flaws are what take the simulated sensor.
TEST(SensorOptions, ARecordingStandsInFrontOfTheLiveSensorItDoesNotChooseIt)
{
    // The third column is the sensor that stands behind the recording. A replay on its own leaves
    // it at Auto, and beside --sensor=sim it stays Sim, so the replay never alters the choice.
    const struct {
        std::vector<std::string> arguments;
        SensorChoice::Mode live;
    } rows[] = {
        {{"--replay=scan.csv"}, SensorChoice::Mode::Auto},
        {{"--replay=scan.csv", "--sensor=sim"}, SensorChoice::Mode::Sim},
        {{"--sim-page=page.png"}, SensorChoice::Mode::Sim},
        {{"--sim-imperfect"}, SensorChoice::Mode::Sim},
        {{}, SensorChoice::Mode::Auto},
    };
    for (const auto& row : rows) {
        std::string why;
        // Options are read in two steps: the arguments are split by the rules first, then given
        // their meaning. Both put their reason in the same string, and the second step must not
        // run without a result from the first.
        const auto split = cli::splitArguments(row.arguments, sensorOptionRules, why);
        ASSERT_TRUE(split) << why;
        const auto chosen = sensorOptions(*split, why);
        ASSERT_TRUE(chosen) << why;
        // The last row has no arguments, so its first one may not be read for the failure message.
        EXPECT_EQ(chosen->chosenMode(), row.live) << (row.arguments.empty() ? "" : row.arguments[0]);
    }
}

// The probe on the simulated sensor, on a clock that moves 50 ms a tick.
struct ProbeRunTest : ::testing::Test {
    // The members have been set up by now, so out and err already have their temporary files for
    // the console to take. A test that puts a new file in err has to give it to console.err too.
    ProbeRunTest() { console.out = out; console.err = err; }
    ~ProbeRunTest() override
    {
        std::fclose(out);
        std::fclose(err);
    }

    // The arguments have to be valid, as the options are dereferenced. Sensor, clock and streams
    // belong to the fixture, so a second run in a test carries on from the time the first one
    // reached and adds to the same output.
    int run(std::vector<std::string> arguments)
    {
        const ParsedOptions parsed = parseOptions(arguments);
        EXPECT_TRUE(parsed.options) << parsed.error;
        return runProbe(*parsed.options, sensor.port(), ticker, console);
    }

    // Gives everything written to the stream so far, not just what is new since the last call, so
    // checks after a second run search the earlier text too.
    static std::string contents(std::FILE* stream)
    {
        // What the probe wrote may still be in the stream's buffer, and C asks for a flush before
        // an update stream is read.
        std::fflush(stream);
        std::rewind(stream);
        std::string text;
        char block[4096];
        // Reading goes on until nothing is left. That puts the stream at its end, where C lets it
        // be written again and where later output is appended.
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, stream)) > 0;) text.append(block, n);
        return text;
    }

    // The sensor and the ticker share this one clock, so a tick of the probe also moves the
    // simulated sensor on.
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    testing::ManualTicker ticker{clock};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Console console;
};

// The two formats are compared pixel by pixel, so a fault in one of the writers shows as a
// difference from the other.
TEST_F(ProbeRunTest, PgmAndCsvCarryTheSameLevelsFrameByFrame)
{
    ASSERT_EQ(run({"--frames=3", "--format=pgm"}), 0);
    const std::string pgm = contents(out);
    // The header "P5\n18 18\n63\n" is 12 bytes and the 18 by 18 pixels take 324, so three frames
    // make 3 * 336 = 1008 bytes. Any separator between the images would change the sum.
    ASSERT_EQ(pgm.size(), 3 * (12 + 324u));

    // The same frames again, from a sensor in the same place at the same time.
    sim::ManualClock clock2;
    // The fixture's clock has moved during the first run. A second sensor on a clock of its own
    // starts from zero and so gives the same three frames.
    sim::SimulatedSensor sensor2{clock2};
    testing::ManualTicker ticker2{clock2};
    std::FILE* csvOut = std::tmpfile();
    Console csvConsole;
    csvConsole.out = csvOut;
    csvConsole.err = err;
    ASSERT_EQ(runProbe(*parseOptions({"--frames=3", "--format=csv"}).options, sensor2.port(), ticker2, csvConsole), 0);
    std::istringstream csv(contents(csvOut));
    std::fclose(csvOut);

    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line.substr(0, 15), "r0c0,r0c1,r0c2,");
    EXPECT_EQ(line.substr(line.size() - 7), ",r17c17");
    for (int frame = 0; frame < 3; ++frame) {
        // Images follow each other without a gap, so frame 2 begins at byte 672.
        const std::string image = pgm.substr(std::size_t(frame) * 336, 336);
        ASSERT_EQ(image.substr(0, 12), "P5\n18 18\n63\n") << frame;
        ASSERT_TRUE(std::getline(csv, line)) << frame;
        std::istringstream values(line);
        std::string value;
        for (std::size_t i = 0; i < 324; ++i) {
            ASSERT_TRUE(std::getline(values, value, ',')) << frame << " " << i;
            // The pixel goes through unsigned char to be compared as a number; after the 12 bytes
            // of header, pixel i is at 12 + i, in the same row order as the CSV values.
            EXPECT_EQ(std::stoi(value), static_cast<unsigned char>(image[12 + i])) << frame << " " << i;
            EXPECT_LE(std::stoi(value), 63);
        }
    }
    // After the heading and three lines of values there must be nothing more to read.
    EXPECT_FALSE(std::getline(csv, line)) << "one line a frame";
    EXPECT_EQ(contents(err), "") << "no status line when standard error is no terminal";
}

TEST_F(ProbeRunTest, TextFramesKeepTheSensorsSquarePixels)
{
    // Plain: two characters a pixel, as a character cell is about twice as
    // tall as it is wide.
    ASSERT_EQ(run({"--frames=2"}), 0);
    std::istringstream text(contents(out));
    std::string line;
    int lines = 0;
    while (std::getline(text, line)) {
        ++lines;
        if (lines == 19) {
            EXPECT_EQ(line, "") << "frames apart by a blank line when not on a terminal";
            continue;
        }
        ASSERT_EQ(line.size(), 36u) << line;
        for (std::size_t i = 0; i < 36; i += 2) EXPECT_EQ(line[i], line[i + 1]) << "a pixel is two alike";
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << "plain characters";
    }
    EXPECT_EQ(lines, 37);

    // In colour: an upper half block a pixel pair, 18 wide and 9 lines high.
    FrameLevels levels{};
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>(i / 18);  // row r is level r
    std::string coloured;
    // Two rows of pixels share one line of text, so 18 rows need 9 lines, and the function returns
    // that count.
    EXPECT_EQ(appendTextFrame(coloured, levels, Colours::TrueColour), 9);
    std::istringstream rows(coloured);
    int row = 0;
    while (std::getline(rows, line)) {
        std::size_t blocks = 0;
        // The block character takes three bytes in UTF-8, so the search steps on by 3 after each
        // one.
        for (std::size_t at = 0; (at = line.find("\u2580", at)) != std::string::npos; at += 3) ++blocks;
        EXPECT_EQ(blocks, 18u) << row;
        const std::string upper = "\x1b[38;2;" + std::to_string(8 * row) + ";";
        const std::string lower = "\x1b[48;2;" + std::to_string(8 * row + 4) + ";";
        // Found at position 0: the first pixel's upper colour has to open the line.
        EXPECT_EQ(line.find(upper), 0u) << "row " << 2 * row << " above: " << line.substr(0, 40);
        EXPECT_NE(line.find(lower), std::string::npos) << "row " << 2 * row + 1 << " below";
        ++row;
    }
    EXPECT_EQ(row, 9);
}

TEST_F(ProbeRunTest, InATerminalTooShortTheFrameIsCutNotScrolled)
{
    // The test says that the output is a terminal and how high it is; the temporary file could not
    // tell the probe either.
    console.outIsTerminal = true;
    console.outRows = 8;
    ASSERT_EQ(run({"--frames=3"}), 0);
    const std::string drawn = contents(out);
    // Six lines a frame, each later frame drawn over the one before.
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 18);
    // Going up 18 lines, the height of a whole frame, would overshoot the six lines that were
    // drawn; the cursor has to go up by exactly those six.
    EXPECT_EQ(drawn.find("\r\x1b[18A"), std::string::npos);
    EXPECT_NE(drawn.find("\r\x1b[6A"), std::string::npos);
    EXPECT_NE(contents(err).find("only its top 6 are drawn"), std::string::npos) << contents(err);
}

TEST_F(ProbeRunTest, AScanWritesTheMosaicAndAFailedOneLeavesTheEarlierFile)
{
    const fs::path dir = fs::temp_directory_path() / ("korvix-probe-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const std::string mosaic = (dir / "m.pgm").string();
    // At 50 ms a tick, four seconds are 80 frames, the number the closing message has to give.
    ASSERT_EQ(run({"--scan", "--seconds=4", "--output=" + mosaic}), 0) << contents(err);

    std::ifstream file(mosaic, std::ios::binary);
    std::string magic, comment;
    int width = 0, height = 0, maxval = 0;
    file >> magic;
    // Takes the newline that follows "P5"; otherwise getline would return an empty line in place
    // of the comment.
    file.get();
    std::getline(file, comment);
    file >> width >> height >> maxval;
    // Exactly one byte of white space separates the header from the pixels. Skipping more could
    // swallow pixels, as a level of 10 is the same byte as a newline.
    file.get();
    EXPECT_EQ(magic, "P5");
    EXPECT_EQ(comment, "# Korvix mosaic: levels 0-63; 64 where nothing was painted");
    EXPECT_EQ(maxval, 64);
    // Four seconds is one sweep there and back, 220 pixels wide, plus the view.
    EXPECT_GT(width, 200);
    EXPECT_GT(height, 18);
    std::string pixels((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(pixels.size(), std::size_t(width) * std::size_t(height));
    // 0x40 is 64, the value that the file's comment gives to unpainted pixels.
    EXPECT_NE(pixels.find('\x40'), std::string::npos) << "a sweep leaves corners unpainted";
    // Where char is signed, a byte of 128 or more shows as a negative number, so both ends are
    // tested.
    EXPECT_EQ(std::count_if(pixels.begin(), pixels.end(), [](char p) { return p < 0 || p > 64; }), 0);
    // Closed before the next run aims at the same name and before the folder is removed, since
    // Windows does not let an open file go so easily.
    file.close();
    EXPECT_NE(contents(err).find("korvix-probe: wrote " + mosaic + ", a mosaic of " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels from 80 frames"),
              std::string::npos)
        << contents(err);

    // A run that fails leaves the mosaic there as it was, and no part-file.
    const auto before = fs::file_size(mosaic);
    // The simulated machine has no port at this base, so the run fails after its options were
    // accepted, with status 1.
    EXPECT_EQ(run({"--scan", "--seconds=1", "--port=&h3BC", "--output=" + mosaic}), 1);
    EXPECT_NE(contents(err).find("korvix-probe: No parallel port at &h3BC."), std::string::npos) << contents(err);
    EXPECT_EQ(fs::file_size(mosaic), before);
    // The mosaic is the only entry in the folder; a temporary file left behind would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

// A long scan should not be lost to a bad path. Both outputs are therefore tried before the first
// frame, and the refusal gives status 2, unlike the 1 of a run that fails later.
TEST_F(ProbeRunTest, AnOutputThatCannotBeWrittenIsRefusedBeforeTheScan)
{
    const fs::path dir = fs::temp_directory_path() / ("korvix-target-" + std::to_string(std::random_device{}()));
    // A folder with a valid suffix passes the check of the name and fails only when the place
    // itself is looked at.
    fs::create_directories(dir / "folder.pgm");
    // An ordinary file, used below as if it were a folder in a path.
    std::ofstream((dir / "plain").string()) << "a file";
    const struct {
        std::string output;
        std::string says;
    } cases[] = {
        {(dir / "missing" / "m.pgm").string(), "the folder " + (dir / "missing").string() + " does not exist"},
        {(dir / "folder.pgm").string(), "Is a directory"},
        {(dir / "plain" / "m.png").string(), (dir / "plain").string() + " is not a folder"},
    };
    for (const auto& c : cases) {
        for (const std::string option : {"output", "record"}) {
            EXPECT_EQ(run({"--scan", "--" + option + "=" + c.output}), 2) << c.output;
            EXPECT_NE(contents(err).find("korvix-probe: --" + option + ": cannot write " + c.output + ": " + c.says),
                      std::string::npos)
                << contents(err);
            // Each tick moves the clock by 50 ms, so a time of zero shows that no tick was waited
            // for.
            EXPECT_EQ(clock.nanoseconds(), 0) << "no frame was read first";
        }
    }
    fs::remove_all(dir);
}

// A beat that asks the scan to stop after some frames, as Ctrl+C does.
class StoppingTicker : public testing::ManualTicker {
public:
    // The count has to be 1 or more: it is lowered before it is compared with zero, so a start at
    // 0 would pass the mark without stopping.
    StoppingTicker(sim::ManualClock& clock, int stopAfter) : ManualTicker(clock), left_(stopAfter) {}
    // The clock moves on first and the stop is asked for afterwards, so the last tick still
    // counts: with 30, the scan keeps 30 frames. The count meets zero once, and so the stop is
    // asked for once.
    void waitForTick() override
    {
        ManualTicker::waitForTick();
        if (--left_ == 0) requestStop();
    }

private:
    int left_;
};

TEST_F(ProbeRunTest, AScanAskedToStopWritesWhatItHasScanned)
{
    const fs::path dir = fs::temp_directory_path() / ("korvix-stop-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const std::string mosaic = (dir / "m.png").string();
    const std::string recording = (dir / "scan.csv").string();
    // The scan is asked to last 600 seconds, which would be 12000 frames; ending after 30 can only
    // come from the stop.
    StoppingTicker stopping{clock, 30};
    EXPECT_EQ(runProbe(*parseOptions({"--scan", "--seconds=600", "--output=" + mosaic, "--record=" + recording}).options,
                       sensor.port(), stopping, console),
              0);
    // Clears the request, which would otherwise still stand when a later test in this process
    // starts its run.
    forgetStop();
    EXPECT_NE(contents(err).find("korvix-probe: stopped after 30 frames; writing what was scanned\n"),
              std::string::npos)
        << contents(err);
    EXPECT_NE(contents(err).find("korvix-probe: wrote " + mosaic), std::string::npos) << contents(err);
    // The eight bytes that every PNG file starts with.
    std::string signature(8, '\0');
    std::ifstream(mosaic, std::ios::binary).read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n") << "the name asks for PNG";

    // The recording holds the frames as far as the scan went.
    EXPECT_NE(contents(err).find("korvix-probe: wrote " + recording + ", a recording of 30 frames\n"), std::string::npos)
        << contents(err);
    std::string text;
    {
        std::ifstream in(recording, std::ios::binary);  // closed before the folder goes
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const files::RecordingFile file = files::parseRecording(text);
    // Stops here when frames are missing, because back() on an empty list is undefined.
    ASSERT_EQ(file.frames.size(), 30u);
    EXPECT_EQ(file.header.port, "&h378");
    EXPECT_EQ(file.header.sensor, "Simulated sensor");
    // The first frame is read after one tick, at 50 ms, and so the thirtieth is at 1500 ms.
    EXPECT_EQ(file.frames.back().msSinceGo, 30 * 50);
    EXPECT_TRUE(file.frames.back().scanning);
    fs::remove_all(dir);
}

#ifndef _WIN32
// Each output is tried and told on its own: one that fails leaves the other
// its chance, and the exit status says a failure.
TEST_F(ProbeRunTest, EachOutputIsTriedAndToldOnItsOwn)
{
    const fs::path dir = fs::temp_directory_path() / ("korvix-outputs-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    // A full disk under the names the options take.
    fs::create_symlink("/dev/full", dir / "full.csv");
    fs::create_symlink("/dev/full", dir / "full.pgm");
    // Nothing ever reads from this FIFO. An ordinary opening for writing would wait for a reader
    // without end, so the probe has to report it instead of hanging.
    ASSERT_EQ(::mkfifo((dir / "unread.csv").c_str(), 0600), 0);
    const std::string rec = (dir / "rec.csv").string(), mosaic = (dir / "m.pgm").string();
    const std::string full = (dir / "full.csv").string(), fullMosaic = (dir / "full.pgm").string();
    const std::string unread = (dir / "unread.csv").string();
    const struct {
        std::string record, output, says;
        std::string written;
    } cases[] = {
        {full, mosaic, "cannot write " + full + ": No space left on device", mosaic},
        {rec, fullMosaic, "cannot write " + fullMosaic + ": No space left on device", rec},
        {unread, mosaic, "cannot write " + unread + ": No such device or address (nothing reads from the FIFO)", mosaic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        // Clears what an earlier row wrote, so a file found afterwards is this row's own. Removing
        // a name that is not there is no error.
        fs::remove(rec);
        fs::remove(mosaic);
        std::fclose(err);
        // A new stream for each row, as contents would otherwise still give the messages of the
        // rows before.
        err = std::tmpfile();
        console.err = err;
        // One file written and one failed still gives status 1.
        EXPECT_EQ(run({"--scan", "--seconds=1", "--record=" + c.record, "--output=" + c.output}), 1);
        const std::string said = contents(err);
        EXPECT_NE(said.find("korvix-probe: " + c.says + "\n"), std::string::npos) << said;
        // Ends at ", a " so that it fits both a recording and a mosaic.
        EXPECT_NE(said.find("korvix-probe: wrote " + c.written + ", a "), std::string::npos) << said;
        EXPECT_GT(fs::file_size(c.written), 0u);
    }
    fs::remove_all(dir);
}

// The first SIGINT or SIGTERM while the files are written lets them finish;
// a second ends the probe at once, the file being written left as it was.
// The signals come from the writer's hook, at the moment a file is written.
TEST_F(ProbeRunTest, ASignalDuringTheFinalWritesLetsThemFinishAndASecondEndsAtOnce)
{
    const fs::path dir = fs::temp_directory_path() / ("korvix-final-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const std::string rec = (dir / "rec.csv").string(), mosaic = (dir / "m.pgm").string();
    const struct {
        int signal;
        int count;
        std::string during;  // the file the signals come while it is written
        bool recordWritten, mosaicWritten;
    } cases[] = {
        {SIGINT, 1, rec, true, true},
        {SIGTERM, 1, rec, true, true},
        {SIGINT, 1, mosaic, true, true},
        {SIGINT, 2, rec, false, false},
        {SIGTERM, 2, mosaic, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " of signal " + std::to_string(c.signal) + " during " + c.during);
        // Known text in both files lets the checks tell a file that was left alone from one that
        // was replaced.
        std::ofstream(rec) << "the earlier recording";
        std::ofstream(mosaic) << "the earlier mosaic";
        std::fclose(err);
        err = std::tmpfile();
        console.err = err;
        // The probe runs in a child process, because the second signal is meant to kill it and
        // would take the test program with it. The child shares the stream's file, which is how
        // the parent can read its messages.
        const pid_t child = ::fork();
        if (child == 0) {
            // Neither _exit nor death by a signal flushes the buffers of the C library, so each
            // message has to go straight to the file.
            std::setvbuf(err, nullptr, _IONBF, 0);
            // As a program started in the foreground finds them.
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
            // Comes after the two resets above; the other way round they would undo the handling
            // it sets up.
            watchForStop();
            // Set in the child only, so the parent's later writes are untouched.
            files::setWritingHookForTests([&c](const fs::path& target) {
                // The hook runs for both outputs; the signals belong to just one of them.
                if (target != c.during) return;
                for (int i = 0; i < c.count; ++i) ::raise(c.signal);
            });
            ::_exit(run({"--scan", "--seconds=4", "--record=" + rec, "--output=" + mosaic}));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string said = contents(err);
        if (c.count == 1) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << said;
            EXPECT_EQ(said.find("Interrupted"), std::string::npos) << said;
        } else {
            // The child has to die of the signal itself, not exit with a status of its own, so
            // that a shell sees it as interrupted.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status << "\n" << said;
        }
        std::string text;
        {
            std::ifstream in(rec, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        if (c.recordWritten) {
            EXPECT_EQ(files::parseRecording(text).frames.size(), 80u) << "the whole scan";
            EXPECT_NE(said.find("korvix-probe: wrote " + rec + ", a recording of 80 frames\n"), std::string::npos)
                << said;
        } else {
            EXPECT_EQ(text, "the earlier recording");
        }
        std::string magic;
        // Reading stops at white space, so a new mosaic gives "P5" and the earlier text gives its
        // first word, "the".
        std::ifstream(mosaic, std::ios::binary) >> magic;
        EXPECT_EQ(magic, c.mosaicWritten ? "P5" : "the") << said;
        // Only the recording and the mosaic may be there, also after a write that was cut off in
        // the middle.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << "no temporary file left";
    }
    fs::remove_all(dir);
}
#endif

TEST_F(ProbeRunTest, ARestitchedScanIsWrittenInsteadOfTheLivePlacement)
{
    const fs::path dir = fs::temp_directory_path() / ("korvix-restitch-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const std::string mosaic = (dir / "m.pgm").string();
    ASSERT_EQ(run({"--scan", "--seconds=4", "--restitch", "--output=" + mosaic}), 0) << contents(err);
    // The wording differs from that of an ordinary scan, so the message shows which of the two
    // mosaics was written.
    EXPECT_NE(contents(err).find("korvix-probe: wrote " + mosaic + ", a re-stitched mosaic of "), std::string::npos)
        << contents(err);
    EXPECT_NE(contents(err).find("from 80 frames"), std::string::npos) << contents(err);
    // That sentence belongs to frames that could not be matched with each other; its absence shows
    // that matching took place.
    EXPECT_EQ(contents(err).find("placed by the counts alone"), std::string::npos) << "the page has texture";
    std::string magic;
    std::ifstream(mosaic, std::ios::binary) >> magic;
    EXPECT_EQ(magic, "P5");
    fs::remove_all(dir);
}

// Straight from a recording: one that no mosaic can come from is told, with
// what was found, and nothing is written; the probe never dies of one.
TEST_F(ProbeRunTest, ARecordingThatCannotBeRestitchedIsToldAndWritesNothing)
{
    // The last row is the mild one: without overlap nothing can be matched, but the counts still
    // place the frames, so a mosaic is written and the status is 0. The other two have to end with
    // status 1 and no file.
    const struct {
        const char* what;
        std::vector<RecordedFrame> frames;
        int exit;
        const char* said;
    } cases[] = {
        {"counts at their ends every read (9 GB of mosaic)", testing::craftedRecording(20, 127, -128), 1,
         "korvix-probe: cannot re-stitch the recording: the frames spread over "},
        {"every frame silent", testing::craftedRecording(20, 1, 0, true, true), 1,
         "korvix-probe: every one of the 20 frames read in scan mode was silent (no sensor answered), so there is no "
         "mosaic to write\n"},
        {"frames that never overlap", testing::craftedRecording(20, 2, 0), 0,
         "korvix-probe: no two of the 20 frames overlap where the counts put them, so none could be matched: they are "
         "placed by the counts alone\n"},
    };
    const fs::path dir = fs::temp_directory_path() / ("korvix-hostile-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string mosaic = (dir / "m.png").string();
        // The stream keeps the messages of earlier rows, so the search below starts where they
        // end.
        const std::size_t before = contents(err).size();  // what earlier cases said
        replay::ReplayedSensor replayed{c.frames, clock, "Recording"};
        // The file name only satisfies the rules of the options. The frames come from the replayed
        // sensor, which is handed to runProbe directly and again by pointer at the end.
        const ParsedOptions parsed = parseOptions({"--replay=crafted.csv", "--restitch", "--output=" + mosaic});
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(runProbe(*parsed.options, replayed.port(), ticker, console, &replayed), c.exit) << contents(err);
        EXPECT_NE(contents(err).find(c.said, before), std::string::npos) << contents(err);
        // Ties the two results together: a file exists exactly when the status says success.
        EXPECT_EQ(fs::exists(mosaic), c.exit == 0);
        fs::remove(mosaic);
    }
    fs::remove_all(dir);
}

// The findings are the check's result and so go to standard output, not to standard error. A fault
// is also told by status 1, which lets a script use the check.
TEST_F(ProbeRunTest, TheWiringCheckPrintsSentencesAndFailsOnAFault)
{
    EXPECT_EQ(run({"--check-wiring"}), 0);
    EXPECT_NE(contents(out).find("The sensor answers on &h378"), std::string::npos) << contents(out);
    EXPECT_EQ(run({"--check-wiring", "--port=&h278"}), 1);
    EXPECT_NE(contents(out).find("The data line on &h278 reads high"), std::string::npos) << contents(out);
}

// The sensor's port with its status line left floating high for a while, as
// when a wire comes loose: every read then gives 0xFF.
class LooseWire : public PortIo {
public:
    // Keeps references only, so the wrapped port and the clock have to outlive this object.
    LooseWire(PortIo& wired, const sim::ManualClock& clock) : wired_(wired), clock_(clock) {}
    // Writes still pass while the wire is loose, so the sensor goes on receiving its commands and
    // only the answers are lost.
    void Out32(std::int16_t port, std::int16_t value) override { wired_.Out32(port, value); }
    // The time is the clock's, in whole milliseconds. The start belongs to the loose time and the
    // end does not: from 150 to 300, a read at 150 gives 0xFF and one at 300 reaches the sensor
    // again.
    std::int16_t Inp32(std::int16_t port) override
    {
        const std::int64_t ms = clock_.nanoseconds() / 1'000'000;
        return ms >= looseFromMs && ms < looseUntilMs ? 0xFF : wired_.Inp32(port);
    }
    [[nodiscard]] std::string describe(std::int16_t base) const override { return wired_.describe(base); }

    // With both limits at 0 no time lies between them, so the wire is sound until a test sets
    // them.
    std::int64_t looseFromMs = 0;
    std::int64_t looseUntilMs = 0;

private:
    PortIo& wired_;
    const sim::ManualClock& clock_;
};

TEST_F(ProbeRunTest, ASilentSensorIsSaidOnceAndSoIsItsReturn)
{
    LooseWire port{sensor.port(), clock};
    // Frames are read at 50, 100, ... ms: the third to the fifth find no sensor.
    port.looseFromMs = 150;
    // Frames at 150, 200 and 250 ms are lost; the sixth, at 300, is the first to be answered
    // again.
    port.looseUntilMs = 300;
    const ParsedOptions parsed = parseOptions({"--frames=8", "--format=csv"});
    ASSERT_EQ(runProbe(*parsed.options, port, ticker, console), 0);
    // The whole text is compared, so three silent frames may cause only one line, and their end
    // one more. The status stays 0, since a sensor that falls silent for a while does not fail the
    // run.
    EXPECT_EQ(contents(err),
              "korvix-probe: No sensor answering on &h378: check wiring and power\n"
              "korvix-probe: A sensor answers again on &h378\n");
}

}  // namespace
}  // namespace korvix::probe
