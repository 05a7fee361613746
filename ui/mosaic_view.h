// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

class QCheckBox;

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

    // The "Re-stitched" box: available once a scan has stopped, it shows the
    // recording re-stitched instead of the live mosaic. Asking for it the
    // first time emits restitchedWanted(), and the box stays ticked while the
    // window re-stitches; the window answers with setRestitched(), or with
    // restitchedNotHad() (refused or cancelled), which takes the box back.
    // Not allowed, the box is taken back and the re-stitched mosaic dropped
    // (a new scan began).
    void allowRestitched(bool allowed);
    void setRestitched(const QImage& mosaic);
    void restitchedNotHad();
    [[nodiscard]] bool showingRestitched() const;
    [[nodiscard]] const QImage& restitched() const { return restitched_; }

    // The scan re-stitched live while it runs (the box available then): shown
    // while "Re-stitched" is ticked, each change repainting only what it
    // covers; kept once the scan stops, until the box asks for the
    // recording re-stitched whole. `area` and `painted` are in the live
    // stitcher's pixels, `patch` the mosaic over `area` as it now is;
    // `afresh`, all shown before is dropped first (scan mode entered again).
    void liveBegan();
    void liveChanged(const QRect& area, const QImage& patch, const QRect& painted, bool afresh = false);
    [[nodiscard]] bool showingLive() const;
    [[nodiscard]] const QImage& live() const { return live_; }
    [[nodiscard]] QRect livePainted() const { return livePainted_; }

signals:
    void restitchedWanted();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void canvasChanged(const QRect& canvasRect);
    [[nodiscard]] double scale() const;

    [[nodiscard]] QSize shownSize() const;

    const PictureBox& pic_;
    QRect source_;  // the painted part of the canvas the last paint showed
    QCheckBox* restitchedBox_;
    QImage restitched_;
    QImage live_;        // the live re-stitch, over liveRect_
    QRect liveRect_, livePainted_;
    bool liveRunning_ = false;
};

}  // namespace korvix::ui
