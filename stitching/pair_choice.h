// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "stitching/counts_track.h"
#include "stitching/frame_matcher.h"
#include "stitching/placement_problem.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvix::stitching {

// Which pairs of frames are matched: chosen from where the frames are
// predicted to lie, never all pairs.
struct PairChoice {
    // The frames after a frame in time that it is always tried with.
    std::size_t neighbours = 3;
    // Besides those, the frames after it that pass over its place: of each
    // pass (a run in time at most `longestVisit` frames long), the
    // `perVisit` that overlap it most; of the passes, at most `mostVisits`
    // spread evenly over the scan. A scan of a page passes over a place a
    // few times a minute, a hand held still all the time: enough to place
    // a frame by, and the work and memory a bounded multiple of the frames.
    std::size_t perVisit = 2;
    std::size_t mostVisits = 12;
    std::size_t longestVisit = 8;
    std::size_t mostOthers = 8;
    // Of the frames after it, those within this many minutes are looked at
    // as above; beyond, only those about its place a little after twice,
    // four times, eight times... as long on. A sensor turns as it goes (a
    // few degrees a minute) and frames far apart in time stop matching, so
    // a hand held still long, whose every frame overlaps every other, is
    // matched mostly near in time, and a long scan still tries a few pairs
    // far apart. A scan no longer than this is chosen from as a whole.
    double nearMinutes = 2;
    // Where a frame's place is crowded, more than `crowded` times as many
    // frames lying about it as are looked at (a hand held still, not a scan
    // passing over it again and again), every pass overlaps it wholly, and
    // this many others place it as well as mostOthers would: an hour held
    // still ends as near where it truly lies with 2 as with 3, and with a
    // sixth fewer matches costs less than an hour gliding; with 1 it
    // loses its place.
    std::size_t crowded = 4;
    std::size_t crowdedOthers = 2;
};

// A frame after frame a that may overlap it, and its corner's predicted
// offset from a's, in a's own (turned) pixels.
struct Partner {
    std::size_t b;
    double dx, dy;
};

// The frames binned by their predicted places, on a grid whose cells are
// wider than any offset at which two frames still overlap: a frame's
// partners are found in its own cell and the eight around, so finding
// them costs in proportion to how many there are, not to the scan.
class PlaceGrid {
public:
    void build(const Fit& fit);
    // Calls take(b) for the frames after `after` in the cells around (x, y),
    // each cell's in time order; takes every `stride`th of each cell's.
    template <typename Take>
    void around(double x, double y, std::size_t after, std::size_t stride, Take take) const;
    // How many frames after `after` lie in the cells around (x, y).
    [[nodiscard]] std::size_t countAround(double x, double y, std::size_t after) const;
    // The same, of the frames after `after` up to `until` only.
    template <typename Take>
    void around(double x, double y, std::size_t after, std::size_t until, std::size_t stride, Take take) const;
    [[nodiscard]] std::size_t countAround(double x, double y, std::size_t after, std::size_t until) const;
    // Calls take(b) for the first `count` frames from `from` on in each of
    // the cells around (x, y).
    template <typename Take>
    void firstFrom(double x, double y, std::size_t from, std::size_t count, Take take) const;

private:
    // Pixels: twice a frame less a little, past every overlap with a turn
    // of up to about 24 degrees. The first frame sits in a cell's middle,
    // so that a hand held still where it began stays in one cell.
    static constexpr double cell = 32;
    [[nodiscard]] static std::int64_t keyOf(std::int64_t cx, std::int64_t cy) { return cx * 1'000'003 + cy; }
    struct Entry {
        std::int64_t key;
        std::uint32_t frame;
    };
    std::vector<Entry> entries_;  // by key, then frame
    template <typename Visit>
    void cellsAround(double x, double y, Visit visit) const;
};

// The partners of frame a, in order of b: its next `neighbours` frames, and
// from the grid the others the choice takes, each predicted to overlap it
// enough, `within` pixels either way, for a match to be taken. Only the
// next neighbours when `neighboursOnly`. Keeps its working space between calls.
class PartnerChoice {
public:
    explicit PartnerChoice(PairChoice chosen = {}) : choice(chosen) {}
    void partnersOf(std::size_t a, const CountsTrack& counts, const Fit& fit, const PlaceGrid& grid, bool neighboursOnly,
                    int within, const MatchCriteria& criteria, std::vector<Partner>& out);

    PairChoice choice;

private:
    struct Visit {
        std::size_t first, last;
    };
    std::vector<Visit> visits_;
    std::vector<Partner> kept_;
};

}  // namespace korvix::stitching
