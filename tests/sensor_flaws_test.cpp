// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sim_flaws.h"
#include "support/simulated_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace korvix::sim {
namespace {

// `frames` scan-mode frames of the simulated sensor gliding over its page.
std::vector<RecordedFrame> glide(SensorFlaws flaws, int frames)
{
    // Only the flaws and the frame count vary between calls, so two runs can be compared frame by
    // frame.
    return testing::simulatedScan(flaws, frames).frames;
}

struct Difference {
    int worstLevel = 0;     // the largest level difference of any pixel
    long pixelsChanged = 0;
    int worstCount = 0;     // the largest difference of any count read
    long sumDx = 0, sumDy = 0;
};

// Walks both runs in step, with the ideal run setting the length, so flawed must hold at least as
// many frames. The worst values and pixelsChanged compare the two runs, but sumDx and sumDy add up
// the flawed run alone.
Difference against(const std::vector<RecordedFrame>& ideal, const std::vector<RecordedFrame>& flawed)
{
    Difference d;
    for (std::size_t f = 0; f < ideal.size(); ++f) {
        for (std::size_t k = 0; k < 324; ++k) {
            // The low six bits are the grey level, 0 to 63. Masking keeps the two flag bits above
            // them from counting as a changed pixel.
            const int a = ideal[f].bytes[k] & 63, b = flawed[f].bytes[k] & 63;
            d.worstLevel = std::max(d.worstLevel, std::abs(a - b));
            if (a != b) ++d.pixelsChanged;
        }
        for (std::size_t c = 0; c < 18; ++c) {
            // Both axes feed the same maximum, so a zero worstCount means that neither axis
            // differs in any read.
            d.worstCount = std::max({d.worstCount, std::abs(ideal[f].dx[c] - flawed[f].dx[c]),
                                     std::abs(ideal[f].dy[c] - flawed[f].dy[c])});
            d.sumDx += flawed[f].dx[c];
            d.sumDy += flawed[f].dy[c];
        }
    }
    return d;
}

// Adds signed counts, so movement there and back cancels out: the result is the net travel along
// one axis, not the distance covered.
long sum(const std::vector<RecordedFrame>& frames, bool horizontal)
{
    long total = 0;
    for (const RecordedFrame& frame : frames)
        for (std::size_t c = 0; c < 18; ++c) total += horizontal ? frame.dx[c] : frame.dy[c];
    return total;
}

TEST(SensorFlaws, EachFlawChangesWhatItSaysAndNothingElse)
{
    const int frames = 20;  // 1 s: a quarter sweep, rightwards across the page
    const std::vector<RecordedFrame> ideal = glide({}, frames);
    const long idealDx = std::labs(sum(ideal, true)) + std::labs(sum(ideal, false));
    // The count checks need real motion: with sums near zero, the scale ratio would divide by next
    // to nothing and the angles would mean little.
    ASSERT_GT(idealDx, 100);

    std::string why;
    // Dereferences the result without a check, so the name passed in must be one that
    // flawsFromList knows.
    const auto only = [&](const char* name) { return *flawsFromList(name, why); };
    {
        SCOPED_TRACE("noise: every pixel within two levels, the counts as they were");
        const Difference d = against(ideal, glide(only("noise"), frames));
        // Equality rather than an upper bound: the noise must reach two levels somewhere and never
        // pass them.
        EXPECT_EQ(d.worstLevel, 2);
        // More than half of the 20 x 324 = 6480 pixels, that is over 3240, must differ.
        EXPECT_GT(d.pixelsChanged, frames * 324 / 2);
        EXPECT_EQ(d.worstCount, 0);
    }
    {
        SCOPED_TRACE("subpixel: the pictures sampled between pixels, the counts as they were");
        const Difference d = against(ideal, glide(only("subpixel"), frames));
        EXPECT_GT(d.pixelsChanged, frames * 324 / 4);
        EXPECT_EQ(d.worstCount, 0);
    }
    {
        SCOPED_TRACE("scale: 3 % more counts, the pictures as they were");
        const std::vector<RecordedFrame> flawed = glide(only("scale"), frames);
        const Difference d = against(ideal, flawed);
        EXPECT_EQ(d.pixelsChanged, 0);
        // Absolute sums make the ratio independent of the direction of travel. The margin leaves
        // room for counts being whole numbers: 200 ideal counts should become about 206, and one
        // count more or less shifts the ratio by 0.005.
        const double ratio = double(std::labs(sum(flawed, true))) / double(std::labs(sum(ideal, true)));
        EXPECT_NEAR(ratio, 1.03, 0.005);
    }
    {
        SCOPED_TRACE("jitter: each count read off, set right by the next, the pictures as they were");
        const std::vector<RecordedFrame> flawed = glide(only("jitter"), frames);
        const Difference d = against(ideal, flawed);
        EXPECT_EQ(d.pixelsChanged, 0);
        EXPECT_EQ(d.worstCount, 2) << "off by one, after one off by one the other way";
        // Each error is taken back by the next read, so only the last one is left in the sum.
        // Errors of +1 and then -1 change the two counts by +1 and -2, which leaves -1 in total.
        EXPECT_LE(std::labs(sum(flawed, true) - sum(ideal, true)), 1) << "no wandering off";
        EXPECT_LE(std::labs(sum(flawed, false) - sum(ideal, false)), 1);
    }
    {
        SCOPED_TRACE("turn: the counts and the pictures turn with the sensor");
        // A copy that can be changed, since the listed rate of 3 degrees a minute would turn the
        // view by only 0.05 degrees in this one second.
        SensorFlaws fast = only("turn");
        fast.turnDegreesPerMinute = 600;  // ten degrees a second, to be seen in 1 s
        const std::vector<RecordedFrame> flawed = glide(fast, frames);
        // The angle of the net travel. The sweep runs rightwards, so both angles stay far from the
        // jump at 180 degrees and can simply be subtracted.
        const double idealAngle = std::atan2(double(sum(ideal, false)), double(sum(ideal, true)));
        const double flawedAngle = std::atan2(double(sum(flawed, false)), double(sum(flawed, true)));
        const double degrees = std::abs(idealAngle - flawedAngle) * 180 / 3.14159265358979;
        // Turned by 0 to 10 degrees as it went, most of it near the end of
        // the quarter sweep, where it slows: some 3 to 6 on the whole.
        EXPECT_GT(degrees, 3);
        EXPECT_LT(degrees, 7);
        // Compares runs of one frame each, cut from the front of both recordings.
        EXPECT_EQ(against({ideal.begin(), ideal.begin() + 1}, {flawed.begin(), flawed.begin() + 1}).pixelsChanged, 0)
            << "not turned yet in the first picture";
        EXPECT_GT(against(ideal, flawed).pixelsChanged, frames * 324 / 10);
    }
}

TEST(SensorFlaws, ASeededRunRepeatsExactlyAndAnotherSeedDoesNot)
{
    std::string why;
    SensorFlaws all = *flawsFromList("", why);
    all.seed = 7;
    const std::vector<RecordedFrame> a = glide(all, 40), b = glide(all, 40);
    all.seed = 8;
    const std::vector<RecordedFrame> c = glide(all, 40);
    long same = 0, differs = 0;
    for (std::size_t f = 0; f < a.size(); ++f) {
        // A frame counts as the same only if its pixels and both sets of counts match; each
        // comparison adds 0 or 1.
        same += a[f].bytes == b[f].bytes && a[f].dx == b[f].dx && a[f].dy == b[f].dy;
        differs += a[f].bytes != c[f].bytes;
    }
    EXPECT_EQ(same, 40);
    // Allows a few frames to come out alike by chance under the two seeds.
    EXPECT_GT(differs, 30);
}

TEST(SensorFlaws, TheListNamesFlawsAndRefusesWhatItDoesNotKnow)
{
    std::string why;
    const auto all = flawsFromList("", why);
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->subpixel);
    EXPECT_EQ(all->noiseLevels, 2);
    EXPECT_EQ(all->countScaleError, 0.03);
    EXPECT_EQ(all->countJitter, 1);
    EXPECT_EQ(all->turnDegreesPerMinute, 3);
    const auto two = flawsFromList("noise,scale", why);
    ASSERT_TRUE(two);
    // Flaws that the list leaves out stay off: false for subpixel and 0 for the jitter.
    EXPECT_FALSE(two->subpixel);
    EXPECT_EQ(two->noiseLevels, 2);
    EXPECT_EQ(two->countScaleError, 0.03);
    EXPECT_EQ(two->countJitter, 0);
    // One unknown name refuses the whole list, even after a known one, and the message quotes only
    // the name at fault.
    EXPECT_FALSE(flawsFromList("noise,blur", why));
    EXPECT_EQ(why, "--sim-imperfect takes subpixel, noise, scale, jitter or turn, comma-separated, not \"blur\"");
    // A default SensorFlaws has no flaw set, which is what makes glide({}, n) the ideal run above.
    EXPECT_FALSE(SensorFlaws{}.any());
}

}  // namespace
}  // namespace korvix::sim
