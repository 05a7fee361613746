// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/frame_sink.h"
#include "imaging/drawing_area.h"
#include "imaging/whole_canvas.h"
#include "model/frame_geometry.h"

#include <QImage>

#include <array>
#include <QRect>
#include <QWidget>

namespace korvix::ui {

// The drawing area `pic`: a sunken panel whose inner part shows the visible
// corner of a whole-range canvas. The canvas keeps everything painted, the
// part beyond the panel's edge too, so covering, minimising or moving the
// window loses nothing, and a mosaic slid out of sight is still there to
// view and save. Fed every frame as a session's sink, it shows what the
// frame painted.
class PictureBox : public QWidget, public DrawingArea, public FrameSink {
    Q_OBJECT

public:
    static constexpr int border = 2;

    // `outer` is the widget's size, border included; the starting units make
    // the inner part userWidth x userHeight.
    PictureBox(QSize outer, float userWidth, float userHeight, QWidget* parent = nullptr);

    void useDevicePixels() override;
    void setUserHeight(float units) override;
    void setUserWidth(float units) override;
    [[nodiscard]] float width() const override;
    [[nodiscard]] float height() const override;
    void fillBox(float x1, float y1, float x2, float y2, Rgb24 colour) override;
    void clear() override;

    // Puts on screen what was painted since the last call, and tells
    // canvasChanged() which part of the canvas that was.
    void showPainted();
    // As the session's sink: shows what the frame painted.
    void frameDone(const SessionFrame&) override { showPainted(); }

    // The inner part as it is shown; and the whole canvas. Both look at the
    // canvas's own pixels, without a copy.
    [[nodiscard]] const QImage& picture() const;
    [[nodiscard]] const QImage& wholeCanvas() const;
    // What was painted since the last clear, in canvas pixels; empty if nothing.
    [[nodiscard]] QRect paintedRect() const;
    // The canvas itself, every cell written into it, for what reads its
    // pixels and what was painted (a mosaic file).
    [[nodiscard]] const WholeCanvas& canvas() const;

signals:
    void canvasChanged(const QRect& canvasRect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // In the area's own units a frame paints whole unit cells, and in the
    // 18 x 18 grid its cells cover the whole area. Such a cell is painted
    // straight to the screen, and written into the canvas only when the
    // canvas is next read or painted on otherwise: so each frame's pixels
    // are written once, not once into the canvas and again to the screen.
    struct Cell {
        PixelRect pixels;
        Rgb24 colour = 0;
        bool pending = false;
    };
    static constexpr int cells = frameSide;

    [[nodiscard]] Cell* cellFor(float x1, float y1, float x2, float y2);
    // Writes the pending cells into the canvas.
    void settle() const;
    // Writes the pending cells straight into a window's 32-bit pixels, within
    // `area` there, with the canvas's top-left corner at `origin`.
    void writeCells(std::uint32_t* words, std::ptrdiff_t stride, QPoint origin, const QRect& area) const;

    mutable WholeCanvas canvas_;
    QImage visible_;
    QImage whole_;
    mutable std::array<Cell, cells * cells> cells_{};
    mutable int pending_ = 0;
    mutable PixelRect pendingArea_;  // all pending cells
    PixelRect pendingChanged_;       // cells changed since last shown
};

}  // namespace korvix::ui
