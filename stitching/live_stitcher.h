// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/level_image.h"
#include "model/recorded_frame.h"
#include "stitching/counts_track.h"
#include "stitching/frame_matcher.h"
#include "stitching/painters.h"
#include "stitching/placement_problem.h"
#include "stitching/restitcher.h"
#include "stitching/robust_fit.h"
#include "stitching/untied_frames.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace korvix::stitching {

// How the live stitcher spends its share of each frame.
struct LiveSettings {
    // The recent frames solved afresh with each new one, the frames before
    // them held where they are.
    std::size_t window = 40;
    // Warm-started steps of the whole solve after each frame: enough, over
    // the frames, to find the scale and the turn and to spread what a
    // return to an earlier place tells over the frames between.
    int wholeSteps = 6;
    // Those steps go over every frame: after each frame up to this many
    // frames (a minute's), then after every (frames / this)th, so that
    // their cost a frame stays what it was at a minute.
    std::size_t wholeEvery = 1200;
    // Matched with its previous frames in time, and at most this many
    // earlier frames that overlap where it lies (the best of each pass).
    std::size_t neighbours = 3;
    std::size_t mostOthers = 6;
    // How far a match with an earlier pass may be from where the solve so
    // far expects it, in whole pixels: the counts' error since then.
    int othersWithin = 3;
    // On a page seen to repeat itself, the turn is held at none for the
    // scan's first this many seconds (over eight seeds, 10 to 30 s do
    // about as well on a checkerboard; held throughout, far worse).
    double repeatingTurnHeld = 20;
    // A frame is painted again once its place (any of its cells) has moved
    // this far, in pixels, from where it was painted.
    double repaintBeyond = 0.35;
    // Frames placed at most: two hours of scan mode, as many as the batch
    // re-stitcher takes (about 2 kB are kept for each); the mosaic then
    // stays as it is.
    std::size_t mostFrames = 144'000;
};

// What one frame changed: the frames painted again (the new one too), and
// the cell pixels they covered before or cover now (empty when none).
struct LiveChange {
    bool placed = false;                // the frame was placed (scan mode, not silent)
    bool cleared = false;               // scan mode entered again: all begun afresh, before this frame
    std::vector<std::size_t> moved;     // placed frames painted again
    long left = 0, top = 0, right = 0, bottom = 0;  // past the end: right, bottom
    [[nodiscard]] bool empty() const { return right <= left || bottom <= top; }
};

// Re-stitching while the scan runs, from the parts the batch one uses:
// each frame, as it comes, is placed where the counts predict from the
// frame before, matched with its last few frames and with earlier frames
// that lie where it does, a window of recent frames is solved again (the
// frames before it held), and a few steps of the whole solve, warm-started,
// carry the scale, the turn and whatever an earlier pass tells back over
// the scan. The mosaic is the average of the frames' cells, kept as sums,
// each frame painted again only when its place has moved.
class LiveStitcher {
public:
    explicit LiveStitcher(LiveSettings settings = {});

    // The session's next frame; frames outside scan mode and silent ones
    // are counted as the batch re-stitcher counts them and not placed. A
    // frame in scan mode after frames outside it begins afresh, as the live
    // canvas does when scan mode is entered.
    LiveChange append(const RecordedFrame& frame);
    // Everything dropped: a new scan, or its area cleared.
    void clear();

    [[nodiscard]] std::size_t placedFrames() const { return counts_.size(); }
    // Where the frames are now, as the batch re-stitcher tells it (its
    // frames counted from the first appended since clear()).
    [[nodiscard]] Placement placement() const;
    // The cell pixels painted so far, and the mosaic's levels over any
    // part of them (unpainted where no frame covers it).
    [[nodiscard]] MosaicBounds painted() const;
    [[nodiscard]] files::LevelImage mosaic(long left, long top, int width, int height) const;
    [[nodiscard]] files::LevelImage mosaic() const;

    LiveSettings settings;
    // Matches judged as the batch re-stitcher judges them, but one that
    // tells one way far less surely than the other (stripes, flat bands)
    // is given the less weight that way: else, solved a window at a time,
    // what the grain seems to say along stripes pulls the scale down the
    // page off and the frames with it, below the counts (on stripes with
    // every flaw, 6.0 % within a pixel where the counts have 7.9 %). The
    // batch leaves them whole: over the whole scan, many together, they
    // tell the scale down flat bands, which the counts' prior alone would
    // leave 3 % off. So too a way that a place along it, read between
    // pixels, shows untold: over eight seeds of every flaw, flat bands 34.8
    // / 41.6 % of cells within a pixel at a minute became 36.8 / 54.3 %,
    // sparse texture 55.2 / 73.9 % 58.6 / 77.4 %. The batch, judging so,
    // did better down flat bands along the glide and worse along the hand's
    // path, and placed the textured page's cells further off (0.268 ->
    // 0.289 px rms gliding).
    // Its frame edges as they were: judged with them smoothed along the
    // edge only, as the batch does, the live stitcher's scale down the
    // page wandered for a while on one seed of eight (the textured page
    // along the glide as low as 47 % of cells within a pixel from 30 s on,
    // where it holds 98 %), and it fell below the counts on stripes once.
    // Nor the batch's fine steps between pixels: with them, over eight
    // seeds, the checkerboard along the glide fell from 84.6 to 81.3 % of
    // cells within a pixel at a minute and flat bands along the hand's path
    // from 52.2 to 42.7 %, and the textured page gained nothing (from 30 s
    // on 99.0 / 98.9 % became 98.9 / 99.3 %).
    MatchCriteria criteria = [] {
        MatchCriteria judged;
        judged.evenRise = 0.3;
        judged.untoldRatio = 1.1;
        judged.edgesAlong = false;
        judged.fineSteps = 0;
        return judged;
    }();
    Priors priors;
    RobustCriteria robust;

private:
    struct Painted {
        double x = 0, y = 0, angle = 0;
        bool on = false;
    };
    void predict(std::size_t b);
    void matchNew(std::size_t b);
    void solveWindow(std::size_t from);
    void dropFarMatches();
    void smoothTail(bool whole);
    void repaint(LiveChange& change);
    void paint(std::size_t k, const Painted& at, int sign, LiveChange& change);
    [[nodiscard]] double angleOf(std::size_t k) const { return fit_.turn * counts_.minutes[k]; }

    // The grid of where frames were painted, for the earlier frames a new one may overlap.
    static constexpr double cell = 32;
    [[nodiscard]] static std::int64_t keyOf(double x, double y, int i = 0, int j = 0);
    void gridMove(std::size_t k, const Painted& from, const Painted& to);

    // Tiles of the mosaic's sums.
    static constexpr int tile = 64;
    struct Tile {
        std::vector<std::uint32_t> sum, count;
    };
    [[nodiscard]] std::int64_t tileKey(long tx, long ty) const { return tx * 1'000'003 + ty; }

    CountsTrack counts_;
    std::size_t index_ = 0;
    bool outside_ = false;  // the last frame was read outside scan mode
    std::vector<Levels> levels_;
    std::vector<Smoothed> smooth_;
    Fit fit_;
    std::vector<Match> matches_;               // all kept, by b
    std::vector<std::size_t> matchesFrom_;     // where each frame's matches (as b) begin
    std::size_t sweep_ = 0;                    // the next match trusted afresh
    std::size_t matched_ = 0, repeats_ = 0;    // pairs matched, and refused for a repeat of the page
    bool repeating_ = false;                   // the page seen to repeat itself, as of the last frame
    bool turnTold_ = false;                    // a match with an earlier pass over a place was kept
    // Where the frames are shown: the solve's places, with the short runs
    // no match ties put on the smooth path through the frames either side,
    // each such frame's shift from the solve's place kept once the run is
    // behind the recent frames.
    RunSmoother smoother_;
    Fit shown_;
    std::vector<double> shiftX_, shiftY_;
    std::vector<double> windowX_, windowY_;  // the window's counts, turned
    struct TurnedMatch {
        double x, y;  // its offset on the page
        double c, s;  // a's across on the page, (c, s); its down, (-s, c)
    };
    std::vector<TurnedMatch> windowMatches_;  // the window's matches, turned
    // How far the latest consecutive matches lie from their counts, for the
    // counts' own error; a ring.
    std::vector<double> misses_, missesScratch_;
    std::size_t missNext_ = 0;
    std::vector<Painted> painted_;
    std::unordered_map<std::int64_t, std::vector<std::uint32_t>> grid_;
    std::unordered_map<std::int64_t, Tile> tiles_;
    long left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};

}  // namespace korvix::stitching
