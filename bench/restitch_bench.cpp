// SPDX-License-Identifier: GPL-3.0-or-later
// What re-stitching a minute's scan costs: the time of one core and the
// heap at its peak, beside the recording's own size in memory and on file.
// The simulated sensor glides over its page with all of a real sensor's
// flaws, at top speed, for the whole 60 s figure. Then the same against
// the recording's length, 1, 5, 10 and 60 minutes, gliding and held still
// over the middle of the page (where every frame overlaps every other).
//
// Run by hand: ./build/bench/restitch_bench [minutes...]   (none: 1 5 10 60)
#include "files/recording_file.h"
#include "app/sim_flaws.h"
#include "stitching/restitcher.h"
#include "support/simulated_scan.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

namespace {

// Every operator new and delete of the process, counted in the bytes the
// allocator really hands out, while `counting` is set.
std::size_t inUse = 0, peak = 0;
bool counting = false;

}  // namespace

void* operator new(std::size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    if (counting) peak = std::max(peak, inUse += malloc_usable_size(p));
    return p;
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* p) noexcept
{
    if (p != nullptr && counting) inUse -= malloc_usable_size(p);
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    operator delete(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    operator delete(p);
}

namespace {

// One re-stitch and its mosaic: the time of one core, the wall's, and the
// heap at its peak; or why it was refused.
void lengthRow(const korvix::sim::SensorFlaws& flaws, int minutes, bool still)
{
    using namespace korvix;
    const testing::SimulatedScan scan =
        testing::simulatedScan(flaws, minutes * 1200, sim::Surface(), -10, still ? 0.0 : 1.0);
    inUse = 0, peak = 0, counting = true;
    const std::clock_t cpu = std::clock();
    const auto started = std::chrono::steady_clock::now();
    std::string outcome;
    try {
        const stitching::Placement placement = stitching::place(scan.frames);
        const files::LevelImage mosaic = stitching::mosaicOf(scan.frames, placement);
        outcome = std::to_string(placement.matches) + " matches, " + std::to_string(placement.compared) +
                  " pairs compared, mosaic " + std::to_string(mosaic.width) + " x " + std::to_string(mosaic.height);
        if (still) {
            // Held still, every frame's centre is where the first one's is
            // (the sensor turns about it), and so its place.
            std::size_t within = 0;
            for (std::size_t k = 0; k < placement.frames.size(); ++k) {
                if (std::abs(placement.x[k]) <= 1 && std::abs(placement.y[k]) <= 1) ++within;
            }
            char share[64];
            std::snprintf(share, sizeof share, ", %.1f %% placed within 1 px",
                          100.0 * double(within) / double(std::max<std::size_t>(1, placement.frames.size())));
            outcome += share;
        }
    } catch (const stitching::MosaicRefused& e) {
        outcome = std::string("refused: ") + e.what();
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double cpuTook = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    counting = false;
    std::printf("| %d min | %s | %zu | %.2f s | %.2f s | %.1f MB | %s |\n", minutes, still ? "held still" : "gliding",
                scan.frames.size(), cpuTook, took, double(peak) / 1e6, outcome.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace korvix;
    std::string why;
    const sim::SensorFlaws flaws = *flawsFromList("", why);
    const testing::SimulatedScan scan = testing::simulatedScan(flaws, 1200);
    const std::vector<RecordedFrame>& frames = scan.frames;
    const std::size_t inMemory = frames.size() * sizeof(RecordedFrame);
    const std::size_t onFile = files::recordingText({"", "Simulated sensor", "&h378", ""}, frames).size();

    double fastest = 1e9;
    for (int run = 0; run < 5; ++run) {
        inUse = 0, peak = 0, counting = true;
        const auto started = std::chrono::steady_clock::now();
        const stitching::Placement placement = stitching::place(frames);
        const files::LevelImage mosaic = stitching::mosaicOf(frames, placement);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        counting = false;
        fastest = std::min(fastest, took);
        if (mosaic.levels.empty()) return 1;
    }
    std::printf("%zu frames: re-stitched in %.0f ms (fastest of 5); heap at its peak %.1f MB, "
                "%.1f times the recording's %.0f kB in memory, %.1f times its %.2f MB file\n",
                frames.size(), fastest * 1000, double(peak) / 1e6, double(peak) / double(inMemory),
                double(inMemory) / 1e3, double(peak) / double(onFile), double(onFile) / 1e6);
    std::fflush(stdout);

    std::vector<int> lengths;
    for (int a = 1; a < argc; ++a) lengths.push_back(std::atoi(argv[a]));
    if (lengths.empty()) lengths = {1, 5, 10, 60};
    std::printf("\n| length | sensor | frames | one core | wall | heap at its peak | outcome |\n"
                "|---|---|---|---|---|---|---|\n");
    for (const int minutes : lengths) {
        if (minutes <= 0) continue;
        for (const bool still : {false, true}) lengthRow(flaws, minutes, still);
    }
    return 0;
}
