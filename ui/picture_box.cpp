// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/picture_box.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <qdrawutil.h>

#include <cmath>
#include <optional>

namespace korvix::ui {

namespace {

QImage view(const WholeCanvas& canvas, int width, int height)
{
    // Format_RGB32 is the canvas's own 0xFFRRGGBB words.
    const auto* bits = reinterpret_cast<const uchar*>(canvas.pixels());
    return {bits, width, height, qsizetype(canvas.stride()) * 4, QImage::Format_RGB32};
}

QRect rectOf(const PixelRect& r)
{
    return r.empty() ? QRect() : QRect(r.x, r.y, r.width, r.height);
}

// The window's own pixels, where the painter lays them one to one as opaque
// 32-bit words: on a screen at one pixel per unit, Qt's usual backing store.
struct WindowPixels {
    std::uint32_t* words;
    std::ptrdiff_t stride;
    QPoint offset;  // of this widget's (0, 0)
    QRect bounds;
};

std::optional<WindowPixels> windowPixels(QPainter& painter)
{
    // The painter is paintEvent's own, with no clip, opacity or composition
    // of its own; what is left to ask is where it paints.
    QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster) return std::nullopt;
    QPaintDevice* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) return std::nullopt;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    if ((format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32 &&
         format != QImage::Format_ARGB32) ||
        image->devicePixelRatio() != 1.0 || !image->isDetached()) {
        return std::nullopt;
    }
    const QTransform transform = painter.deviceTransform();
    const QPoint offset(int(transform.dx()), int(transform.dy()));
    if (transform.type() > QTransform::TxTranslate || offset.x() != transform.dx() || offset.y() != transform.dy()) {
        return std::nullopt;
    }
    return WindowPixels{reinterpret_cast<std::uint32_t*>(image->bits()), image->bytesPerLine() / 4, offset,
                        image->rect()};
}

}  // namespace

PictureBox::PictureBox(QSize outer, float userWidth, float userHeight, QWidget* parent)
    : QWidget(parent),
      canvas_(outer.width() - 2 * border, outer.height() - 2 * border, userWidth, userHeight,
              palette().color(QPalette::Window).rgb() & 0xFFFFFFu),
      visible_(view(canvas_, canvas_.visibleWidth(), canvas_.visibleHeight())),
      whole_(view(canvas_, canvas_.canvasWidth(), canvas_.canvasHeight()))
{
    setFixedSize(outer);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::useDevicePixels()
{
    settle();
    canvas_.useDevicePixels();
}

void PictureBox::setUserHeight(float units)
{
    settle();
    canvas_.setUserHeight(units);
}

void PictureBox::setUserWidth(float units)
{
    settle();
    canvas_.setUserWidth(units);
}

float PictureBox::width() const
{
    return canvas_.width();
}

float PictureBox::height() const
{
    return canvas_.height();
}

PictureBox::Cell* PictureBox::cellFor(float x1, float y1, float x2, float y2)
{
    if (!canvas_.inUserUnits() || x1 != std::floor(x1) || y1 != std::floor(y1) || x2 != x1 + 1 || y2 != y1 + 1 ||
        x1 < 0 || y1 < 0 || x1 >= cells || y1 >= cells) {
        return nullptr;
    }
    return &cells_[std::size_t(y1) * cells + std::size_t(x1)];
}

void PictureBox::fillBox(float x1, float y1, float x2, float y2, Rgb24 colour)
{
    if (Cell* cell = cellFor(x1, y1, x2, y2)) {
        if (!cell->pending) {
            cell->pixels = canvas_.boxPixels(x1, y1, x2, y2);
            cell->pending = true;
            ++pending_;
            pendingArea_.unite(cell->pixels);
        }
        cell->colour = colour;
        pendingChanged_.unite(cell->pixels);
        return;
    }
    // Anything else lands in order: after every cell painted before it.
    settle();
    canvas_.fillBox(x1, y1, x2, y2, colour);
}

void PictureBox::settle() const
{
    if (pending_ == 0) return;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        Cell& cell = cells_[i];
        if (!cell.pending) continue;
        const auto x = float(i % cells), y = float(i / cells);
        canvas_.fillBox(x, y, x + 1, y + 1, cell.colour);
        cell.pending = false;
    }
    pending_ = 0;
    pendingArea_ = {};
}

void PictureBox::clear()
{
    for (Cell& cell : cells_) cell.pending = false;
    pending_ = 0;
    pendingArea_ = {};
    pendingChanged_ = {};
    canvas_.clear();
    showPainted();
}

const QImage& PictureBox::picture() const
{
    settle();
    return visible_;
}

const WholeCanvas& PictureBox::canvas() const
{
    settle();
    return canvas_;
}

const QImage& PictureBox::wholeCanvas() const
{
    settle();
    return whole_;
}

QRect PictureBox::paintedRect() const
{
    PixelRect painted = canvas_.painted();
    painted.unite(pendingArea_);
    return rectOf(painted);
}

void PictureBox::showPainted()
{
    PixelRect changedArea = canvas_.takeChanged();
    changedArea.unite(pendingChanged_);
    pendingChanged_ = {};
    const QRect changed = rectOf(changedArea);
    if (changed.isEmpty()) return;
    const QRect shown = changed & visible_.rect();
    if (!shown.isEmpty()) update(shown.translated(border, border));
    emit canvasChanged(changed);
}

void PictureBox::writeCells(std::uint32_t* words, std::ptrdiff_t stride, QPoint origin, const QRect& area) const
{
    // A row of cells at a time, each line of pixels left to right: written
    // cell by cell, the same pixels cost the window about a sixth more.
    std::array<PixelRun, cells> runs;
    std::size_t count = 0;
    QRect band;
    const auto fill = [&] {
        if (count > 0) fillRuns(words, stride, band.y(), band.height(), {runs.data(), count});
        count = 0;
    };
    for (const Cell& cell : cells_) {
        if (!cell.pending) continue;
        const QRect box = rectOf(cell.pixels).translated(origin) & area;
        if (box.isEmpty()) continue;
        if (count == runs.size() || box.top() != band.top() || box.height() != band.height()) {
            fill();
            band = box;
        }
        runs[count++] = {box.x(), box.width(), 0xFF000000u | cell.colour};
    }
    fill();
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect inner(border, border, visible_.width(), visible_.height());
    if (!inner.contains(event->rect())) qDrawWinPanel(&painter, rect(), palette(), true, nullptr);
    const QRect target = event->rect() & inner;
    const QRect source = target.translated(-border, -border);

    // Where every cell of the grid is pending, they alone make the picture.
    const bool cellsCoverIt = pending_ == cells * cells && rectOf(pendingArea_).contains(source);
    if (!cellsCoverIt) painter.drawImage(target, visible_, source);
    if (pending_ == 0) return;

    // Three hundred fillRect calls cost the window more than the pixels they
    // fill, so where it can the box writes its cells itself.
    if (const std::optional<WindowPixels> window = windowPixels(painter)) {
        const QPoint origin = window->offset + QPoint(border, border);
        for (const QRect& part : event->region()) {
            const QRect area = (part & target).translated(window->offset) & window->bounds;
            if (!area.isEmpty()) writeCells(window->words, window->stride, origin, area);
        }
        return;
    }
    for (const Cell& cell : cells_) {
        if (!cell.pending) continue;
        const QRect box = rectOf(cell.pixels).translated(border, border) & target;
        if (!box.isEmpty()) painter.fillRect(box, QColor::fromRgb(0xFF000000u | cell.colour));
    }
}

}  // namespace korvix::ui
