#include "portio/memory_port.h"
#include "probe/probe_options.h"
#include "probe/probe_run.h"
#include "simsensor/simulated_sensor.h"
#include "support/manual_ticker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace korvix::probe {
namespace {

namespace fs = std::filesystem;

TEST(ProbeOptions, UsageErrorsSayWhatIsWrong)
{
    const struct {
        std::vector<std::string> arguments;
        const char* says;
    } cases[] = {
        {{"--frames=0"}, "--frames takes a whole number of frames from 1 up, not '0'"},
        {{"--frames=-3"}, "not '-3'"},
        {{"--format=png"}, "--format takes text, csv or pgm, not 'png'"},
        {{"--sensor=card"}, "--sensor takes auto, port or sim, not 'card'"},
        {{"--port=&h10000"}, "--port: \"&h10000\" is not a parallel port address: too many digits"},
        {{"--scan"}, "--scan needs --output=FILE.pgm"},
        {{"--scan", "--output=m.pgm", "--frames=3"}, "it takes no --frames or --format"},
        {{"--output=m.pgm"}, "--output goes with --scan"},
        {{"--seconds=3"}, "--seconds goes with --scan"},
        {{"--scan", "--output=m.pgm", "--seconds=0"}, "--seconds takes a number of seconds above 0"},
        {{"--check-wiring", "--frames=2"}, "--check-wiring goes with --sensor and --port alone"},
        {{"--frames"}, "--frames needs a value"},
        {{"--scan=yes"}, "--scan takes no value"},
        {{"--colour"}, "unknown option '--colour'"},
        {{"frames"}, "unexpected argument 'frames'"},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = parseOptions(c.arguments);
        EXPECT_FALSE(parsed.options) << c.says;
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
    }
}

TEST(ProbeOptions, ValuesComeWithAnEqualsSignOrAfterTheOption)
{
    const ParsedOptions parsed =
        parseOptions({"--sensor", "sim", "--port=&hd010", "--frames", "100", "--format=csv"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->sensor, SensorChoice::Mode::Sim);
    EXPECT_EQ(parsed.options->port, "&hD010");
    EXPECT_EQ(parsed.options->frames, 100);
    EXPECT_EQ(parsed.options->format, Format::Csv);

    const ParsedOptions scan = parseOptions({"--scan", "--seconds=2.5", "--output", "m.pgm"});
    ASSERT_TRUE(scan.options) << scan.error;
    EXPECT_EQ(scan.options->seconds, 2.5);
}

// The probe on the simulated sensor, on a clock that moves 50 ms a tick.
struct ProbeRunTest : ::testing::Test {
    ProbeRunTest() { console.out = out; console.err = err; }
    ~ProbeRunTest() override
    {
        std::fclose(out);
        std::fclose(err);
    }

    int run(std::vector<std::string> arguments)
    {
        const ParsedOptions parsed = parseOptions(arguments);
        EXPECT_TRUE(parsed.options) << parsed.error;
        return runProbe(*parsed.options, sensor.port(), ticker, console);
    }

    static std::string contents(std::FILE* stream)
    {
        std::fflush(stream);
        std::rewind(stream);
        std::string text;
        char block[4096];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, stream)) > 0;) text.append(block, n);
        return text;
    }

    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock};
    testing::ManualTicker ticker{clock};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Console console;
};

TEST_F(ProbeRunTest, PgmAndCsvCarryTheSameLevelsFrameByFrame)
{
    ASSERT_EQ(run({"--frames=3", "--format=pgm"}), 0);
    const std::string pgm = contents(out);
    ASSERT_EQ(pgm.size(), 3 * (12 + 324u));

    // The same frames again, from a sensor in the same place at the same time.
    sim::ManualClock clock2;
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
        const std::string image = pgm.substr(std::size_t(frame) * 336, 336);
        ASSERT_EQ(image.substr(0, 12), "P5\n18 18\n63\n") << frame;
        ASSERT_TRUE(std::getline(csv, line)) << frame;
        std::istringstream values(line);
        std::string value;
        for (std::size_t i = 0; i < 324; ++i) {
            ASSERT_TRUE(std::getline(values, value, ',')) << frame << " " << i;
            EXPECT_EQ(std::stoi(value), static_cast<unsigned char>(image[12 + i])) << frame << " " << i;
            EXPECT_LE(std::stoi(value), 63);
        }
    }
    EXPECT_FALSE(std::getline(csv, line)) << "one line a frame";
    EXPECT_EQ(contents(err), "") << "no status line when standard error is no terminal";
}

TEST_F(ProbeRunTest, TextDrawsEachFrameAsEighteenLinesOfEighteenCells)
{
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
        EXPECT_EQ(line.size(), 18u) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << "plain characters";
    }
    EXPECT_EQ(lines, 37);
}

TEST_F(ProbeRunTest, AScanWritesTheMosaicAndAFailedOneLeavesTheEarlierFile)
{
    const fs::path dir = fs::temp_directory_path() / ("korvix-probe-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const std::string mosaic = (dir / "m.pgm").string();
    ASSERT_EQ(run({"--scan", "--seconds=4", "--output=" + mosaic}), 0) << contents(err);

    std::ifstream file(mosaic, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    file >> magic >> width >> height >> maxval;
    file.get();
    EXPECT_EQ(magic, "P5");
    EXPECT_EQ(maxval, 63);
    // Four seconds is one sweep there and back, 220 pixels wide, plus the view.
    EXPECT_GT(width, 200);
    EXPECT_GT(height, 18);
    std::string pixels((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(pixels.size(), std::size_t(width) * std::size_t(height));
    file.close();

    // A run that fails leaves the mosaic there as it was, and no part-file.
    const auto before = fs::file_size(mosaic);
    EXPECT_EQ(run({"--scan", "--seconds=1", "--port=&h3BC", "--output=" + mosaic}), 1);
    EXPECT_NE(contents(err).find("korvix-probe: No parallel port at &h3BC."), std::string::npos) << contents(err);
    EXPECT_EQ(fs::file_size(mosaic), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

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
    LooseWire(PortIo& wired, const sim::ManualClock& clock) : wired_(wired), clock_(clock) {}
    void Out32(std::int16_t port, std::int16_t value) override { wired_.Out32(port, value); }
    std::int16_t Inp32(std::int16_t port) override
    {
        const std::int64_t ms = clock_.nanoseconds() / 1'000'000;
        return ms >= looseFromMs && ms < looseUntilMs ? 0xFF : wired_.Inp32(port);
    }
    [[nodiscard]] std::string describe(std::int16_t base) const override { return wired_.describe(base); }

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
    port.looseUntilMs = 300;
    const ParsedOptions parsed = parseOptions({"--frames=8", "--format=csv"});
    ASSERT_EQ(runProbe(*parsed.options, port, ticker, console), 0);
    EXPECT_EQ(contents(err),
              "korvix-probe: No sensor answering on &h378: check wiring and power\n"
              "korvix-probe: A sensor answers again on &h378\n");
}

}  // namespace
}  // namespace korvix::probe
