// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRectF>
#include <QWidget>

namespace korvix::ui {

class PictureBox;

// View > Whole Mosaic: everything painted on the drawing area's canvas,
// scaled to fit this window with the sensor's pixels kept sharp, and a frame
// round the part the main window shows. It follows the canvas live, redrawing
// what a frame changed when the frame is shown, and never more often.
class MosaicView : public QWidget {
    Q_OBJECT

public:
    explicit MosaicView(const PictureBox& pic, QWidget* parent = nullptr);

    // Where the painted part of the canvas lands in this window, and the
    // frame round the main window's part of it; empty while nothing is painted.
    [[nodiscard]] QRectF shownRect() const;
    [[nodiscard]] QRectF markedFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void canvasChanged(const QRect& canvasRect);
    [[nodiscard]] double scale() const;

    const PictureBox& pic_;
    QRect source_;  // the painted part of the canvas the last paint showed
};

}  // namespace korvix::ui
