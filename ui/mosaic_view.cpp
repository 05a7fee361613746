// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mosaic_view.h"

#include "ui/picture_box.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace korvix::ui {

namespace {

// Paints one of three images, scaled to fit the window: the recording re-stitched whole, the live
// re-stitch, or the canvas with a marker round the visible part. The first two need the box
// ticked, and the whole one wins over the live one. The size, scale and position helpers follow
// the same choice, so painting and partial updates agree. A change repaints only its own part
// while the painted area keeps its bounds, and the whole window once they move.
const QColor surround(48, 48, 48);
const QColor marker(255, 200, 0);

}  // namespace

MosaicView::MosaicView(const PictureBox& pic, QWidget* parent)
    : QWidget(parent, Qt::Window), pic_(pic), restitchedBox_(new QCheckBox(tr("Re-stitched"), this))
{
    setObjectName(QStringLiteral("mosaicView"));
    setWindowTitle(tr("Whole Mosaic — Korvix"));
    // Qt then erases nothing before a paint, so paintEvent() must fill the exposed region itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(520, 520);
    restitchedBox_->setObjectName(QStringLiteral("restitchedToggle"));
    restitchedBox_->setToolTip(tr("The scan placed by what its frames show: as it runs, and the whole recording once it has stopped"));
    restitchedBox_->setStyleSheet(QStringLiteral("QCheckBox { color: white; }"));
    restitchedBox_->move(8, 6);
    restitchedBox_->adjustSize();
    restitchedBox_->setEnabled(false);
    connect(restitchedBox_, &QCheckBox::toggled, this, [this](bool on) {
        // The whole re-stitch is asked for only when there is none yet and no scan is running;
        // during a scan the tick just shows the live one.
        if (on && restitched_.isNull() && !liveRunning_) emit restitchedWanted();
        update();
    });
    connect(&pic_, &PictureBox::canvasChanged, this, &MosaicView::canvasChanged);
}

void MosaicView::allowRestitched(bool allowed)
{
    if (allowed) liveRunning_ = false;
    // During a live scan the box stays usable even when the whole re-stitch is not allowed, though
    // it is unticked below.
    restitchedBox_->setEnabled(allowed || liveRunning_);
    if (!allowed) {
        restitched_ = QImage();
        // With the signal blocked the toggled slot does not run, hence the update() by hand.
        const QSignalBlocker quiet(restitchedBox_);
        restitchedBox_->setChecked(false);
        update();
    }
}

void MosaicView::setRestitched(const QImage& mosaic)
{
    restitched_ = mosaic;
    update();
}

void MosaicView::restitchedNotHad()
{
    // A mosaic obtained earlier is still good to show, so the tick stays.
    if (!restitched_.isNull()) return;
    const QSignalBlocker quiet(restitchedBox_);
    restitchedBox_->setChecked(false);
    update();
}

bool MosaicView::showingRestitched() const
{
    return restitchedBox_->isChecked() && !restitched_.isNull();
}

void MosaicView::liveBegan()
{
    live_ = QImage();
    liveRect_ = livePainted_ = QRect();
    liveRunning_ = true;
    restitchedBox_->setEnabled(true);
    update();
}

void MosaicView::liveChanged(const QRect& area, const QImage& patch, const QRect& painted, bool afresh)
{
    // The box is held back only while a scan runs: this is its live re-stitch.
    if (!restitchedBox_->isEnabled()) {
        liveRunning_ = true;
        restitchedBox_->setEnabled(true);
    }
    if (afresh) {
        live_ = QImage();
        liveRect_ = livePainted_ = QRect();
        update();
    }
    if (patch.isNull() || painted.isEmpty()) return;
    // The image is replaced only when the painted part leaves it. A first 100 x 100 part at (0, 0)
    // gives a 228 x 228 image from (-64, -64); growth to 150 wide still fits.
    if (live_.isNull() || !liveRect_.contains(painted)) {
        // Grown with room to spare, so that a scan's growth seldom copies it.
        const QRect grown = (live_.isNull() ? painted : liveRect_.united(painted)).adjusted(-64, -64, 64, 64);
        QImage larger(grown.size(), QImage::Format_ARGB32);
        larger.fill(Qt::transparent);
        if (!live_.isNull()) {
            QPainter copy(&larger);
            // Source mode copies the pixels with their alpha instead of blending them.
            copy.setCompositionMode(QPainter::CompositionMode_Source);
            copy.drawImage(liveRect_.topLeft() - grown.topLeft(), live_);
        }
        live_ = std::move(larger);
        liveRect_ = grown;
    }
    {
        QPainter painter(&live_);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // The patch is placed relative to the image's own corner: an area at (0, 0) in an image
        // starting at (-64, -64) goes to (64, 64). In source mode its transparent pixels also
        // clear what was there.
        painter.drawImage(area.topLeft() - liveRect_.topLeft(), patch);
    }
    const bool shown = isVisible() && showingLive();
    // New bounds change the scale and so move every pixel, which calls for a full repaint. When
    // the live mosaic is not on show, only the bounds are remembered.
    if (!shown || painted != livePainted_) {
        livePainted_ = painted;
        if (shown) update();  // grown: laid out afresh
        return;
    }
    const double s = scale();
    const QRectF at = shownRect();
    const QRect changed = area & painted;
    update(QRectF(at.x() + (changed.x() - painted.x()) * s, at.y() + (changed.y() - painted.y()) * s,
                  changed.width() * s, changed.height() * s)
               .toAlignedRect()
               .adjusted(-1, -1, 1, 1));
}

bool MosaicView::showingLive() const
{
    return restitchedBox_->isChecked() && restitched_.isNull() && !live_.isNull();
}

QSize MosaicView::shownSize() const
{
    if (showingRestitched()) return restitched_.size();
    return showingLive() ? livePainted_.size() : pic_.paintedRect().size();
}

double MosaicView::scale() const
{
    const QSize painted = shownSize();
    // Also keeps the division below from dividing by zero.
    if (painted.isEmpty()) return 0;
    // The smaller ratio makes both sides fit: 1000 x 500 in a 520 x 520 window gives 0.52, not
    // 1.04.
    return std::min(double(QWidget::width()) / painted.width(), double(QWidget::height()) / painted.height());
}

QRectF MosaicView::shownRect() const
{
    const QSize painted = shownSize();
    if (painted.isEmpty()) return {};
    const double s = scale();
    const QSizeF size(painted.width() * s, painted.height() * s);
    // Centres the image: 520 x 260 in that window starts at (0, 130).
    return {QPointF((QWidget::width() - size.width()) / 2, (QWidget::height() - size.height()) / 2), size};
}

QRectF MosaicView::markedFrame() const
{
    const QRect painted = pic_.paintedRect();
    if (painted.isEmpty()) return {};
    const double s = scale();
    const QRectF shown = shownRect();
    // The visible part starts at the canvas origin, so with the painted part starting at x = 40
    // and a scale of 0.5 the frame begins 20 pixels left of the shown image.
    const QRectF visible(pic_.picture().rect());
    return {shown.x() + (visible.x() - painted.x()) * s, shown.y() + (visible.y() - painted.y()) * s,
            visible.width() * s, visible.height() * s};
}

void MosaicView::canvasChanged(const QRect& canvasRect)
{
    // Nothing is lost by returning: paintEvent() reads the canvas afresh when it next shows it.
    if (!isVisible() || showingRestitched() || showingLive()) return;
    const QRect painted = pic_.paintedRect();
    if (painted != source_ || painted.isEmpty()) {
        update();  // the mosaic grew or was cleared: it is laid out afresh
        return;
    }
    // Only the part the frame changed, a pixel wider for the rounding, and
    // the marker over it.
    const double s = scale();
    const QRectF shown = shownRect();
    const QRect changed = canvasRect & painted;
    const QRectF target(shown.x() + (changed.x() - painted.x()) * s, shown.y() + (changed.y() - painted.y()) * s,
                        changed.width() * s, changed.height() * s);
    update(target.toAlignedRect().adjusted(-1, -1, 1, 1));
}

void MosaicView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), surround);
    if (showingRestitched()) {
        // Unpainted is transparent: the surround shows through.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(shownRect(), restitched_);
        return;
    }
    if (showingLive()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // The source rectangle is in the image's own pixels and leaves out the spare margin.
        painter.drawImage(shownRect(), live_, livePainted_.translated(-liveRect_.topLeft()));
        return;
    }
    // Remembered so that canvasChanged() can tell whether the layout on screen still holds.
    source_ = pic_.paintedRect();
    if (source_.isEmpty()) {
        painter.setPen(Qt::lightGray);
        painter.drawText(rect(), Qt::AlignCenter, tr("Nothing painted yet"));
        return;
    }
    // No smoothing: each sensor pixel stays a sharp block.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(shownRect(), pic_.wholeCanvas(), source_);
    painter.setPen(QPen(marker, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws on the far edges too, so the rectangle is a pixel smaller to keep its
    // right and bottom lines inside the frame.
    painter.drawRect(markedFrame().adjusted(0, 0, -1, -1));
}

}  // namespace korvix::ui
