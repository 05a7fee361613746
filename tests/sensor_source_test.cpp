// SPDX-License-Identifier: GPL-3.0-or-later
// The sensor both front ends read, as their options choose it: which kind it
// is, what a session reads through, and why one cannot be had.
#include "acquisition/acquisition_session.h"
#include "app/command_line.h"
#include "app/sensor_source.h"
#include "files/recording_file.h"
#include "files/safe_writer.h"
#include "imaging/discarding_area.h"
#include "support/crafted_recording.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace korvix {
namespace {

// Turns command-line arguments into an opened sensor source the way the options do, and checks its
// kind, its port and its error texts. Each test gets a folder of its own with one small recording
// in it, written before the test and removed after it. The source helper chains splitting, option
// reading and opening, and the tests look either at the source it returns or at the reason it
// leaves in why.
class SensorSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the folder name, so tests of this fixture running side by
        // side do not delete each other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("korvix-source-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        const std::string text = files::recordingText({{}, "Simulated sensor", "&h378", "2026-12-24T18:00:00Z"},
                                                      testing::craftedRecording(3, 1, 0));
        recording_ = (dir_ / "scan.csv").string();
        files::writeFileSafely(recording_, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // TearDown also runs after a failed assertion in the test body, so the folder goes either way.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The source the arguments choose, or null with `why`.
    std::unique_ptr<SensorSource> source(const std::vector<std::string>& arguments, std::string& why)
    {
        // Each of the three steps can fail, and each gets the same why, so a null result carries
        // the reason of the step that stopped.
        const auto given = cli::splitArguments(arguments, sensorOptionRules, why);
        if (!given) return nullptr;
        const auto options = sensorOptions(*given, why);
        if (!options) return nullptr;
        // The last argument is a path that the fixture never creates, so nothing of the machine
        // running the test is named there.
        return openSensorSource(*options, why, {}, (dir_ / "no-ports").string());
    }

    std::filesystem::path dir_;
    std::string recording_;
};

TEST_F(SensorSourceTest, TheOptionsChooseOneKind)
{
    using Kind = SensorSource::Kind;
    // Several options imply the kind without --sensor: --sim-imperfect means the simulated sensor,
    // a serial device in --port means a board, and --replay means a recording.
    const struct {
        std::vector<std::string> arguments;
        Kind kind;
    } cases[] = {
        {{"--sensor=sim"}, Kind::Simulated},
        {{"--sim-imperfect=noise"}, Kind::Simulated},
        {{"--sensor=board"}, Kind::Board},
        {{"--port=/dev/ttyACM0"}, Kind::Board},
        {{"--replay=" + recording_}, Kind::Recording},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto chosen = source(c.arguments, why);
        // Must be an ASSERT, since the next line dereferences the source.
        ASSERT_TRUE(chosen) << c.arguments[0] << ": " << why;
        EXPECT_EQ(chosen->kind(), c.kind) << c.arguments[0];
    }
}

TEST_F(SensorSourceTest, ARecordingIsWhatTheSessionReadsAndItsScanModeIsFollowed)
{
    std::string why;
    const auto chosen = source({"--replay=" + recording_}, why);
    ASSERT_TRUE(chosen) << why;
    ASSERT_TRUE(chosen->recording());
    // Compares addresses: the session has to read the recording's own port and not a copy of it.
    EXPECT_EQ(&chosen->port(), &chosen->recording()->port());
    EXPECT_EQ(chosen->openBoard(), nullptr) << "no board was chosen";

    DiscardingArea area;
    // The session reads through the source's port, so chosen is declared first and outlives it.
    AcquisitionSession session{chosen->port(), area};
    // Attached before wake and the first frame. The test never calls setscanmode itself, so the
    // change reported below comes from the recording.
    chosen->attach(session);
    session.wake(0);
    const auto news = session.frame(50);
    EXPECT_TRUE(news.scanModeChanged);
    EXPECT_TRUE(session.scanning()) << "the recording's frames were read in scan mode";
}

TEST_F(SensorSourceTest, AFileThatCannotBeHadIsSaidAsBothProgramsPrintIt)
{
    // The fixture writes only scan.csv, so neither of these files exists.
    const std::string missingPage = (dir_ / "page.png").string();
    const std::string missingScan = (dir_ / "missing.csv").string();
    const struct {
        std::vector<std::string> arguments;
        std::string says;
    } cases[] = {
        {{"--sim-page=" + missingPage}, "--sim-page: cannot read " + missingPage + ": No such file or directory"},
        {{"--replay=" + missingScan}, "--replay: cannot read " + missingScan + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(source(c.arguments, why)) << c.arguments[0];
        // The whole text is compared: the option, the path as given and the system's reason.
        EXPECT_EQ(why, c.says);
    }
}

}  // namespace
}  // namespace korvix
