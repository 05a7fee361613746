// SPDX-License-Identifier: GPL-3.0-or-later
#include "stitching/live_stitcher.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace korvix::stitching {

namespace {

// A frame's centre from its corner, and the farthest a cell centre lies from it.
constexpr double centre = side / 2.0;
constexpr double halfDiagonal = 12.03;
// The latest consecutive matches the counts' own error is judged from.
constexpr std::size_t recentMisses = 256;

// Solves the symmetric positive definite `a` (n x n, row by row) for `b`, in place.
bool solveDense(std::vector<double>& a, std::vector<double>& b, std::size_t n)
{
    for (std::size_t j = 0; j < n; ++j) {
        double d = a[j * n + j];
        for (std::size_t k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
        if (d <= 0) return false;
        d = std::sqrt(d);
        a[j * n + j] = d;
        for (std::size_t i = j + 1; i < n; ++i) {
            double s = a[i * n + j];
            for (std::size_t k = 0; k < j; ++k) s -= a[i * n + k] * a[j * n + k];
            a[i * n + j] = s / d;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        double s = b[i];
        for (std::size_t k = 0; k < i; ++k) s -= a[i * n + k] * b[k];
        b[i] = s / a[i * n + i];
    }
    for (std::size_t i = n; i-- > 0;) {
        double s = b[i];
        for (std::size_t k = i + 1; k < n; ++k) s -= a[k * n + i] * b[k];
        b[i] = s / a[i * n + i];
    }
    return true;
}

}  // namespace

LiveStitcher::LiveStitcher(LiveSettings chosen) : settings(chosen) {}

void LiveStitcher::clear()
{
    LiveStitcher fresh(settings);
    fresh.criteria = criteria, fresh.priors = priors, fresh.robust = robust;
    *this = std::move(fresh);
}

std::int64_t LiveStitcher::keyOf(double x, double y, int i, int j)
{
    const auto cx = std::int64_t(std::floor(x / cell + 0.5)) + i, cy = std::int64_t(std::floor(y / cell + 0.5)) + j;
    return cx * 1'000'003 + cy;
}

void LiveStitcher::gridMove(std::size_t k, const Painted& from, const Painted& to)
{
    const std::int64_t was = keyOf(from.x, from.y), now = keyOf(to.x, to.y);
    if (from.on && was == now) return;
    if (from.on) {
        auto& list = grid_[was];
        list.erase(std::find(list.begin(), list.end(), std::uint32_t(k)));
    }
    auto& list = grid_[now];
    list.insert(std::upper_bound(list.begin(), list.end(), std::uint32_t(k)), std::uint32_t(k));
}

LiveChange LiveStitcher::append(const RecordedFrame& frame)
{
    LiveChange change;
    if (!frame.scanning) {
        outside_ = true;
        ++index_;
        return change;
    }
    if (outside_ && index_ > 0) {
        clear();
        change.cleared = true;
    }
    outside_ = false;
    const std::size_t before = counts_.size();
    if (before >= settings.mostFrames) return change;
    if (!counts_.append(frame, index_++)) return change;
    change.placed = true;
    const std::size_t b = before;
    levels_.push_back(levelsOf(frame));
    smooth_.push_back(smoothed(levels_.back()));
    matchesFrom_.push_back(matches_.size());
    predict(b);
    matchNew(b);
    const std::size_t stride = std::max<std::size_t>(1, (b + 1) / std::max<std::size_t>(settings.wholeEvery, 1));
    const bool whole = b >= 2 && b % stride == 0;
    if (whole) {
        // The whole solve, a few steps on from where it stood: the window
        // has moved its frames, the new matches pull on the rest.
        // Frames next in time have barely turned against each other: until
        // a match with an earlier pass tells the turn, it is held at none,
        // as the batch re-stitcher's first pass holds it. On a page that
        // repeats itself it is held longer: there only what lies a pixel
        // from where the solve expects it is matched with an earlier pass,
        // so a turn taken from the first few passes, while the scale down
        // the page is still barely told (on a checkerboard, 9-16 degrees a
        // minute within 10 s, for 3), is never set right.
        const double seconds = (counts_.minutes.back() - counts_.minutes.front()) * 60;
        const bool held = !turnTold_ || (repeating_ && seconds < settings.repeatingTurnHeld);
        fit_ = solve(counts_, matches_, fit_, held ? priors.withTurnHeld() : priors, settings.wholeSteps);
        // And a share of the matches trusted afresh, as the solve now agrees with
        // them: the robust loop spread over the frames.
        if (!matches_.empty()) {
            const double scale2 = robust.trustScale * robust.trustScale;
            for (int i = 0; i < 16; ++i) {
                Match& m = matches_[sweep_++ % matches_.size()];
                m.trust = 1 / (1 + disagreement(counts_, fit_, m) / scale2);
            }
        }
    }
    smoothTail(whole);
    repaint(change);
    return change;
}

void LiveStitcher::dropFarMatches()
{
    std::erase_if(matches_, farForARepeatingPage);
    // The matches stay in the order of their later frames.
    std::size_t j = 0;
    for (std::size_t k = 0; k < matchesFrom_.size(); ++k) {
        while (j < matches_.size() && matches_[j].b < k) ++j;
        matchesFrom_[k] = j;
    }
}

void LiveStitcher::smoothTail(bool whole)
{
    const std::size_t n = counts_.size();
    shown_.x = fit_.x, shown_.y = fit_.y;
    shiftX_.resize(n, 0.0), shiftY_.resize(n, 0.0);
    // The runs a new frame may have closed or changed lie within the recent
    // frames; the whole scan's anchors move as the whole solve steps, so
    // with it every run is put afresh on the path through them.
    const SmoothRuns& runs = smoother_.settings;
    const std::size_t recent = runs.longestRun + 2 * runs.anchors + 8;
    const std::size_t from = whole || n <= recent ? 0 : n - recent;
    const std::size_t base = from >= runs.anchors ? from - runs.anchors : 0;
    missesScratch_ = misses_;
    smoother_.smooth(counts_, matches_, matchesFrom_[base], from, countsErrorFrom(missesScratch_), shown_);
    for (std::size_t k = 0; k < n; ++k) {
        if (k >= from) {
            shiftX_[k] = shown_.x[k] - fit_.x[k], shiftY_[k] = shown_.y[k] - fit_.y[k];
        } else {
            shown_.x[k] += shiftX_[k], shown_.y[k] += shiftY_[k];
        }
    }
}

void LiveStitcher::predict(std::size_t b)
{
    if (b == 0) {
        fit_ = fromCounts(counts_, priors);
        fit_.halfway = false;
        return;
    }
    // On from the frame before by the counts between, at the scale and the
    // turn found so far; a new stretch starts from where the last stood.
    const std::size_t stretches = std::size_t(counts_.stretch.back()) + 1;
    while (fit_.offsetX.size() < stretches) {
        fit_.offsetX.push_back(fit_.offsetX.back());
        fit_.offsetY.push_back(fit_.offsetY.back());
    }
    const std::size_t a = b - 1;
    double x = 0, y = 0;
    countsBetween(counts_, fit_.turn, a, b, x, y);
    fit_.x.push_back(fit_.x[a] + fit_.scaleX * x);
    fit_.y.push_back(fit_.y[a] + fit_.scaleY * y);
}

void LiveStitcher::matchNew(std::size_t b)
{
    // Until the page was seen to repeat itself, its frames were matched as
    // far as the counts can be off, where a period away may pass for the
    // true place (on a checkerboard, a diagonal square off): once it is
    // seen, only what lies within two pixels of where it was expected is
    // kept, as the batch re-stitcher keeps its first pass.
    const bool nowRepeating = 2 * repeats_ > matched_;
    if (nowRepeating && !repeating_) dropFarMatches();
    repeating_ = nowRepeating;
    const auto tryPair = [&](std::size_t a, int within) {
        double dx = 0, dy = 0;
        inFramePixels(a, b, fit_, counts_, fit_.x[b] - fit_.x[a], fit_.y[b] - fit_.y[a], dx, dy);
        const double across = side - std::max(0.0, std::abs(dx) - within - 0.5);
        const double down = side - std::max(0.0, std::abs(dy) - within - 0.5);
        if (across <= 0 || down <= 0 || across * down < criteria.leastOverlap) return false;
        Match found{a, b, 0, 0, criteria.weight};
        // On a page seen to repeat itself (pairs refused for it half as
        // many as matched, or more), as the batch re-stitcher judges it: a
        // repeat looked for as far each way and diagonally for every match.
        MatchCriteria judged = criteria;
        const bool repeating = 2 * repeats_ > matched_;
        if (!repeating) judged.repeatReachBoth = widestSearch;
        if (!matchFrames(levels_[a], levels_[b], smooth_[a], smooth_[b], dx, dy, widestSearch, judged, found)) {
            if (found.refusal == MatchRefusal::Repeats) ++repeats_;
            return false;
        }
        if (std::abs(found.wholeX) > within || std::abs(found.wholeY) > within) return false;
        ++matched_;
        // Kept whole: a match that tells one axis only says so.
        found.a = a, found.b = b, found.weight = criteria.weight, found.trust = 1;
        matches_.push_back(found);
        if (a + 1 == b) {
            missesScratch_.clear();
            countsMisses(counts_, fit_, found, missesScratch_);
            for (const double miss : missesScratch_) {
                if (misses_.size() < recentMisses) misses_.push_back(miss);
                else misses_[missNext_++ % recentMisses] = miss;
            }
        }
        return true;
    };
    // Its last frames in time, as far from where the counts put it as the
    // counts can be off over a few frames.
    const std::size_t first = b > settings.neighbours ? b - settings.neighbours : 0;
    // On a page that repeats itself, a period away is as good as the true
    // place: only what lies within two pixels of the prediction is taken.
    const int nearWithin = repeating_ ? repeatingNear : widestSearch;
    for (std::size_t a = first; a < b; ++a) tryPair(a, nearWithin);
    const std::size_t window = b + 1 > settings.window ? b + 1 - settings.window : 0;
    solveWindow(window);

    // Then the earlier frames that lie where it now does: of each pass over
    // its place (a run in time) the one that overlaps it most, of the
    // passes at most mostOthers spread over the scan.
    struct Candidate {
        std::size_t a;
        double overlap;
    };
    std::vector<Candidate> near;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            const auto found = grid_.find(keyOf(fit_.x[b], fit_.y[b], i, j));
            if (found == grid_.end()) continue;
            const auto& list = found->second;
            // Under a hand held still very many lie here: an even share.
            const std::size_t stride = std::max<std::size_t>(1, list.size() / 256);
            for (std::size_t at = 0; at < list.size(); at += stride) {
                const std::size_t a = list[at];
                if (a >= first) continue;
                const double dx = std::abs(fit_.x[b] - fit_.x[a]), dy = std::abs(fit_.y[b] - fit_.y[a]);
                if (dx >= side || dy >= side) continue;
                near.push_back({a, (side - dx) * (side - dy)});
            }
        }
    if (!near.empty()) {
        std::sort(near.begin(), near.end(), [](const Candidate& l, const Candidate& r) { return l.a < r.a; });
        std::vector<Candidate> best;
        for (std::size_t i = 0; i < near.size(); ++i) {
            if (best.empty() || near[i].a - near[i - 1].a > 4) {
                best.push_back(near[i]);
            } else if (near[i].overlap > best.back().overlap) {
                best.back() = near[i];
            }
        }
        const std::size_t count = best.size(), taken = std::min(count, settings.mostOthers);
        bool matched = false;
        for (std::size_t v = 0; v < count; ++v) {
            if (count > taken && v * taken / count == (v + 1) * taken / count) continue;
            // There a match that slipped through may be a period off: only
            // those a pixel from where the solve so far expects them are taken.
            const int within = 2 * repeats_ > matched_ ? 1 : settings.othersWithin;
            if (tryPair(best[v].a, within)) matched = turnTold_ = true;
        }
        if (matched) solveWindow(window);
    }
}

// The window's places solved again, each axis alone, with the scale, the
// turn and the counts' offsets held where the whole solve has them, and
// the frames before the window where they are: the counts tie each frame
// to its place, each match ties two. Matches it then disagrees with are
// trusted less, and those within the window that still disagree dropped.
void LiveStitcher::solveWindow(std::size_t from)
{
    const std::size_t n = counts_.size(), w = n - from;
    if (w == 0 || n < 2) return;
    const std::size_t firstMatch = matchesFrom_[from];
    std::vector<double> a, rhs;
    // Beside the places, where the counts' line starts for the window: the
    // counts then shape the window (their error is each frame's own), and
    // where it lies comes from the matches with the frames before it. The
    // whole solve's offsets can lag far behind the matches' news.
    const std::size_t u = from > 0 ? w + 1 : w;
    // The counts over the window, turned as the whole solve has the turn:
    // to its first frame to first order in the turn (where nothing ties the
    // window to the frames before, that is where it lies), and on from
    // there frame by frame.
    windowX_.assign(w, 0.0), windowY_.assign(w, 0.0);
    windowX_[0] = counts_.sumX[from] - counts_.sumX[0] - fit_.turn * (counts_.acrossX[from] - counts_.acrossX[0]);
    windowY_[0] = counts_.sumY[from] - counts_.sumY[0] + fit_.turn * (counts_.acrossY[from] - counts_.acrossY[0]);
    for (std::size_t k = from + 1; k < n; ++k) {
        double x = 0, y = 0;
        countsBetween(counts_, fit_.turn, k - 1, k, x, y);
        windowX_[k - from] = windowX_[k - from - 1] + x, windowY_[k - from] = windowY_[k - from - 1] + y;
    }
    // The window's matches turned onto the page, as the whole solve has the
    // turn (which the window holds): once, for both axes and both rounds.
    windowMatches_.clear();
    for (std::size_t j = firstMatch; j < matches_.size(); ++j) {
        TurnedMatch& t = windowMatches_.emplace_back();
        onPage(matches_[j], fit_, counts_, t.x, t.y, t.c, t.s);
    }
    const auto once = [&] {
        for (int axis = 0; axis < 2; ++axis) {
            a.assign(u * u, 0.0);
            rhs.assign(u, 0.0);
            std::vector<double>& place = axis == 0 ? fit_.x : fit_.y;
            const double scale = axis == 0 ? fit_.scaleX : fit_.scaleY;
            const std::vector<double>& turned = axis == 0 ? windowX_ : windowY_;
            const std::vector<double>& offset = axis == 0 ? fit_.offsetX : fit_.offsetY;
            // In pixels, the counts' error scaled with them.
            const double countWeight = priors.countWeight / (scale * scale);
            for (std::size_t k = from; k < n; ++k) {
                // Where the counts put it, as the whole solve has their line.
                const double counted = scale * (turned[k - from] - offset[std::size_t(counts_.stretch[k])]);
                const std::size_t i = k - from;
                a[i * u + i] += countWeight;
                rhs[i] += countWeight * counted;
                if (u > w) {
                    a[i * u + w] -= countWeight;
                    a[w * u + i] -= countWeight;
                    a[w * u + w] += countWeight;
                    rhs[w] -= countWeight * counted;
                }
            }
            if (u > w) a[w * u + w] += 1e-6;
            for (std::size_t j = firstMatch; j < matches_.size(); ++j) {
                const Match& m = matches_[j];
                const TurnedMatch& t = windowMatches_[j - firstMatch];
                const double ox = t.x, oy = t.y, c = t.c, s = t.s;
                double o = axis == 0 ? ox : oy, weight = m.weight * m.trust;
                if (m.oneAxis) {
                    // It tells n . (Pb - Pa) = n . m alone, n its axis on the
                    // page: solved for this axis with the other where the
                    // places have it, and of no use for an axis it hardly
                    // points along.
                    double nx = 0, ny = 0;
                    axisOnPage(m, c, s, nx, ny);
                    const double along = axis == 0 ? nx : ny, beside = axis == 0 ? ny : nx;
                    if (std::abs(along) < 0.5) continue;
                    const std::vector<double>& other = axis == 0 ? fit_.y : fit_.x;
                    o = (nx * ox + ny * oy - beside * (other[m.b] - other[m.a])) / along;
                    weight *= along * along;
                } else if (unevenShares(m)) {
                    // Its weight along this axis of the page, from a's
                    // across and down, turned onto it, each as surely as it
                    // tells it (what they tell together, solved an axis at
                    // a time, is left out).
                    weight *= axis == 0 ? m.shareX * c * c + m.shareY * s * s : m.shareX * s * s + m.shareY * c * c;
                }
                const std::size_t ib = m.b - from;
                a[ib * u + ib] += weight;
                rhs[ib] += weight * o;
                if (m.a >= from) {
                    const std::size_t ia = m.a - from;
                    a[ia * u + ia] += weight;
                    a[ia * u + ib] -= weight;
                    a[ib * u + ia] -= weight;
                    rhs[ia] -= weight * o;
                } else {
                    rhs[ib] += weight * place[m.a];
                }
            }
            if (!solveDense(a, rhs, u)) return;
            for (std::size_t i = 0; i < w; ++i) place[from + i] = rhs[i];
        }
    };
    // The offsets are in counts from the first frame's place at 0, 0 as the
    // whole solve left it.
    const auto disagreement = [&](const Match& m) { return stitching::disagreement(counts_, fit_, m); };
    once();
    const double scale2 = robust.trustScale * robust.trustScale;
    for (int round = 0; round < robust.rounds; ++round) {
        for (std::size_t j = firstMatch; j < matches_.size(); ++j) {
            matches_[j].trust = 1 / (1 + disagreement(matches_[j]) / scale2);
        }
        once();
    }
    // Only the newest frame's matches are judged for good: the window's
    // others were judged as they came, and a match with an earlier pass
    // may disagree only because the scan's drift is not yet spread back.
    std::size_t kept = matchesFrom_[n - 1];
    for (std::size_t j = matchesFrom_[n - 1]; j < matches_.size(); ++j) {
        if (matches_[j].a >= from && disagreement(matches_[j]) > robust.dropBeyond * robust.dropBeyond) continue;
        windowMatches_[kept - firstMatch] = windowMatches_[j - firstMatch];
        matches_[kept++] = matches_[j];
    }
    matches_.resize(kept);
    windowMatches_.resize(kept - firstMatch);
    for (std::size_t j = firstMatch; j < matches_.size(); ++j) matches_[j].trust = 1;
    once();
}

void LiveStitcher::paint(std::size_t k, const Painted& at, int sign, LiveChange& change)
{
    // Only within what a re-stitched mosaic may cover, about where the scan
    // began: counts that run further come from a damaged or crafted
    // recording, and no view is given more than that to draw.
    constexpr long reach = largestMosaic / 2;
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.angle) || std::abs(at.x) > double(reach) ||
        std::abs(at.y) > double(reach)) {
        return;
    }
    const double c = std::cos(at.angle), s = std::sin(at.angle);
    const Levels& levels = levels_[k];
    long minX = std::numeric_limits<long>::max(), minY = minX, maxX = std::numeric_limits<long>::min(), maxY = maxX;
    for (int r = 0; r < side; ++r)
        for (int col = 0; col < side; ++col) {
            const double u = col + 0.5 - centre, v = r + 0.5 - centre;
            const long x = long(std::floor(at.x + centre + c * u - s * v));
            const long y = long(std::floor(at.y + centre + s * u + c * v));
            const long tx = long(std::floor(double(x) / tile)), ty = long(std::floor(double(y) / tile));
            Tile& t = tiles_[tileKey(tx, ty)];
            if (t.sum.empty()) t.sum.assign(tile * tile, 0), t.count.assign(tile * tile, 0);
            const std::size_t i = std::size_t((y - ty * tile) * tile + (x - tx * tile));
            t.sum[i] = std::uint32_t(std::int64_t(t.sum[i]) + sign * levels[std::size_t(r * side + col)]);
            t.count[i] = std::uint32_t(std::int64_t(t.count[i]) + sign);
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    if (change.empty()) {
        change.left = minX, change.top = minY, change.right = maxX + 1, change.bottom = maxY + 1;
    } else {
        change.left = std::min(change.left, minX), change.top = std::min(change.top, minY);
        change.right = std::max(change.right, maxX + 1), change.bottom = std::max(change.bottom, maxY + 1);
    }
    if (sign > 0) {
        if (right_ <= left_) {
            left_ = minX, top_ = minY, right_ = maxX + 1, bottom_ = maxY + 1;
        } else {
            left_ = std::min(left_, minX), top_ = std::min(top_, minY);
            right_ = std::max(right_, maxX + 1), bottom_ = std::max(bottom_, maxY + 1);
        }
    }
}

void LiveStitcher::repaint(LiveChange& change)
{
    const std::size_t n = counts_.size();
    painted_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        Painted& was = painted_[k];
        const Painted now{shown_.x[k], shown_.y[k], angleOf(k), true};
        if (was.on) {
            const double moved = std::max(std::abs(now.x - was.x), std::abs(now.y - was.y)) +
                                 std::abs(now.angle - was.angle) * halfDiagonal;
            if (moved < settings.repaintBeyond) continue;
            paint(k, was, -1, change);
        }
        paint(k, now, 1, change);
        gridMove(k, was, now);
        was = now;
        change.moved.push_back(k);
    }
}

Placement LiveStitcher::placement() const
{
    Placement placement;
    const std::size_t n = counts_.size();
    placement.frames = counts_.frames;
    placement.scanned = counts_.scanned;
    placement.x = shown_.x, placement.y = shown_.y;
    placement.x.resize(n), placement.y.resize(n);
    placement.angle.resize(n);
    for (std::size_t k = 0; k < n; ++k) placement.angle[k] = angleOf(k);
    placement.scaleX = fit_.scaleX, placement.scaleY = fit_.scaleY;
    placement.turnDegreesPerMinute = fit_.turn * 180 / std::numbers::pi;
    placement.matches = matches_.size();
    placement.oneAxis = std::size_t(std::count_if(matches_.begin(), matches_.end(), [](const Match& m) { return m.oneAxis; }));
    placement.countsOnly = n >= 2 && matches_.empty();
    return placement;
}

MosaicBounds LiveStitcher::painted() const
{
    MosaicBounds bounds;
    if (right_ <= left_) return bounds;
    bounds.left = left_, bounds.top = top_;
    bounds.width = int(right_ - left_), bounds.height = int(bottom_ - top_);
    return bounds;
}

files::LevelImage LiveStitcher::mosaic(long left, long top, int width, int height) const
{
    files::LevelImage image;
    if (width <= 0 || height <= 0) return image;
    image.width = width, image.height = height;
    image.levels.assign(std::size_t(width) * std::size_t(height), files::LevelImage::unpainted);
    for (long ty = long(std::floor(double(top) / tile)); ty * tile < top + height; ++ty)
        for (long tx = long(std::floor(double(left) / tile)); tx * tile < left + width; ++tx) {
            const auto found = tiles_.find(tileKey(tx, ty));
            if (found == tiles_.end()) continue;
            const Tile& t = found->second;
            const long x0 = std::max(left, tx * tile), x1 = std::min(left + width, (tx + 1) * tile);
            const long y0 = std::max(top, ty * tile), y1 = std::min(top + height, (ty + 1) * tile);
            for (long y = y0; y < y1; ++y)
                for (long x = x0; x < x1; ++x) {
                    const std::size_t i = std::size_t((y - ty * tile) * tile + (x - tx * tile));
                    if (t.count[i] == 0) continue;
                    image.levels[std::size_t(y - top) * std::size_t(width) + std::size_t(x - left)] =
                        static_cast<std::uint8_t>((t.sum[i] + t.count[i] / 2) / t.count[i]);
                }
        }
    return image;
}

files::LevelImage LiveStitcher::mosaic() const
{
    const MosaicBounds bounds = painted();
    return mosaic(bounds.left, bounds.top, bounds.width, bounds.height);
}

}  // namespace korvix::stitching
