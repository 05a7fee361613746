// SPDX-License-Identifier: GPL-3.0-or-later
// The re-stitch as one job: the same placement and mosaic as its parts
// give, its progress in order, a cancel that leaves nothing, and refusals
// told in the re-stitcher's words.
#include "files/image_codecs.h"
#include "app/restitch_job.h"
#include "stitching/restitcher.h"
#include "support/crafted_recording.h"
#include "support/simulated_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace korvix {
namespace {

// One call of the progress callback, kept as it came so that order and shares can be checked after
// the job ends.
struct Told {
    RestitchStage stage;
    double share;
};

// GoogleTest builds a new fixture for each test, so no test sees another's reports. Within one
// test the list carries over from case to case unless it is cleared.
struct RestitchJobTest : ::testing::Test {
    // What the job told, in order.
    std::vector<Told> told;
    // Holds this, so it is valid only while the fixture lives. It only ever appends.
    RestitchProgress progress = [this](RestitchStage stage, double share) { told.push_back({stage, share}); };
    std::vector<RecordedFrame> scan = testing::simulatedScan({}, 80).frames;
};

TEST_F(RestitchJobTest, EachOutputIsWhatThePartsGiveWithProgressInOrder)
{
    // The expected values come from calling the stitching steps directly on the same frames. They
    // are compared for exact equality below, so the job must run the same computation, not merely
    // come close.
    const stitching::Placement placement = stitching::place(scan);
    const files::LevelImage mosaic = stitching::mosaicOf(scan, placement);
    const struct {
        RestitchOutput output;
        // The last stage depends on the output: a placement stops after Placing, a mosaic after
        // Painting, and only the two file formats reach Encoding. That is why the first two rows
        // expect an empty file.
        std::vector<RestitchStage> stages;  // as they begin
        std::vector<std::uint8_t> file;
    } cases[] = {
        {RestitchOutput::Placement, {RestitchStage::Placing}, {}},
        {RestitchOutput::Mosaic, {RestitchStage::Placing, RestitchStage::Painting}, {}},
        {RestitchOutput::Png, {RestitchStage::Placing, RestitchStage::Painting, RestitchStage::Encoding},
         files::encodePng(mosaic)},
        {RestitchOutput::Pgm, {RestitchStage::Placing, RestitchStage::Painting, RestitchStage::Encoding},
         files::encodePgm(mosaic)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.output));
        told.clear();
        const std::optional<RestitchResult> result = restitch(scan, c.output, progress);
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->refusal.has_value());
        ASSERT_TRUE(result->placed);
        EXPECT_EQ(result->placement.x, placement.x);
        EXPECT_EQ(result->placement.y, placement.y);
        if (c.output == RestitchOutput::Placement) {
            EXPECT_TRUE(result->mosaic.empty());
        } else {
            EXPECT_EQ(result->mosaic.levels, mosaic.levels);
        }
        EXPECT_EQ(result->file, c.file);

        // More reports than stages means at least one stage reported more than once. It also
        // guarantees that told is not empty before front() and back() are read.
        ASSERT_GT(told.size(), c.stages.size()) << "within placing too";
        std::vector<RestitchStage> begun;
        for (std::size_t k = 0; k < told.size(); ++k) {
            // Keeps a stage only where it differs from the report before it, so Placing, Placing,
            // Painting becomes Placing, Painting. A stage returned to later would appear twice and
            // fail the comparison.
            if (k == 0 || told[k].stage != told[k - 1].stage) begun.push_back(told[k].stage);
            if (k > 0) {
                // Compared across stage changes too, so the share covers the whole job and does
                // not start again at 0 with each stage. Equal shares in a row are allowed.
                EXPECT_GE(told[k].share, told[k - 1].share) << "told " << k;
            }
        }
        EXPECT_EQ(begun, c.stages);
        EXPECT_EQ(told.front().share, 0.0);
        EXPECT_EQ(told.back().share, 1.0);
    }
}

TEST_F(RestitchJobTest, ACancelStopsItAndLeavesNothing)
{
    // Cancelled at once, within placing, and as each later stage begins.
    const struct {
        const char* when;
        RestitchStage stage;
        // The comparison is strict. With 0.0 the first report of that stage with a share above
        // zero cancels; with 0.3 placing must first get past that share. The negative value marks
        // the case cancelled before the call.
        double past;  // cancelled once the share told passes this
    } cases[] = {
        {"before it begins", RestitchStage::Placing, -1.0},
        {"while placing", RestitchStage::Placing, 0.3},
        {"as painting begins", RestitchStage::Painting, 0.0},
        {"as encoding begins", RestitchStage::Encoding, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        told.clear();
        bool cancel = false;
        std::size_t toldWhenCancelled = 0;
        const auto watch = [&](RestitchStage stage, double share) {
            // Recorded before the cancel is decided, so toldWhenCancelled includes the report that
            // set it off.
            progress(stage, share);
            if (!cancel && stage == c.stage && share > c.past) {
                cancel = true;
                toldWhenCancelled = told.size();
            }
        };
        if (c.past < 0) cancel = true;
        // A cancelled job returns no result at all, which sets it apart from a refusal, where a
        // result comes back with its refusal filled in.
        EXPECT_FALSE(restitch(scan, RestitchOutput::Png, watch, [&] { return cancel; }).has_value());
        // For the case cancelled beforehand the count is still 0, so not even a first report may
        // come. If a later case never reached its trigger, the count would also stay 0 and the
        // reports made would fail this check.
        EXPECT_EQ(told.size(), toldWhenCancelled) << "nothing told once cancelled";
        for (const Told& t : told) EXPECT_LT(t.share, 1.0);
    }
}

TEST_F(RestitchJobTest, ARefusalComesAsItsWordsAndWhereItStopped)
{
    const struct {
        const char* what;
        std::vector<RecordedFrame> recording;
        RestitchStage stage;
        RestitchRefusal::Cause cause;
        std::string words;  // found in its words
        // Tells whether the placement was finished before the refusal. The case stopped in Placing
        // has none, while the two stopped in Painting keep theirs though no mosaic follows.
        bool placed;
    } cases[] = {
        {"more frames than one re-stitch takes", testing::craftedRecording(144'001, 0, 0), RestitchStage::Placing,
         RestitchRefusal::Cause::Refused, "it has 144001 frames to place, more than the 144000", false},
        {"frames spread past any mosaic", testing::craftedRecording(20, 127, -128), RestitchStage::Painting,
         RestitchRefusal::Cause::Refused, "past the 2036 x 2036 a re-stitched mosaic may have", true},
        {"every frame silent", testing::craftedRecording(20, 1, 0, true, true), RestitchStage::Painting,
         RestitchRefusal::Cause::Shortfall, "every one of the 20 frames read in scan mode was silent", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Called without progress or cancel, so both can be left out.
        const std::optional<RestitchResult> result = restitch(c.recording, RestitchOutput::Png);
        ASSERT_TRUE(result.has_value());
        // Must hold before the refusal is dereferenced below.
        ASSERT_TRUE(result->refusal.has_value());
        EXPECT_EQ(result->refusal->stage, c.stage);
        EXPECT_EQ(result->refusal->cause, c.cause);
        // Only a part of the message is looked for, so the words around it may change without
        // breaking the test.
        EXPECT_NE(result->refusal->words.find(c.words), std::string::npos) << result->refusal->words;
        EXPECT_EQ(result->placed, c.placed);
        EXPECT_TRUE(result->mosaic.empty());
        EXPECT_TRUE(result->file.empty());
    }
}

}  // namespace
}  // namespace korvix
