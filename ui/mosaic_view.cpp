// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mosaic_view.h"

#include "ui/picture_box.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace korvix::ui {

namespace {

const QColor surround(48, 48, 48);
const QColor marker(255, 200, 0);

}  // namespace

MosaicView::MosaicView(const PictureBox& pic, QWidget* parent) : QWidget(parent, Qt::Window), pic_(pic)
{
    setObjectName(QStringLiteral("mosaicView"));
    setWindowTitle(tr("Whole Mosaic — Korvix"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(520, 520);
    connect(&pic_, &PictureBox::canvasChanged, this, &MosaicView::canvasChanged);
}

double MosaicView::scale() const
{
    const QRect painted = pic_.paintedRect();
    if (painted.isEmpty()) return 0;
    return std::min(double(QWidget::width()) / painted.width(), double(QWidget::height()) / painted.height());
}

QRectF MosaicView::shownRect() const
{
    const QRect painted = pic_.paintedRect();
    if (painted.isEmpty()) return {};
    const double s = scale();
    const QSizeF size(painted.width() * s, painted.height() * s);
    return {QPointF((QWidget::width() - size.width()) / 2, (QWidget::height() - size.height()) / 2), size};
}

QRectF MosaicView::markedFrame() const
{
    const QRect painted = pic_.paintedRect();
    if (painted.isEmpty()) return {};
    const double s = scale();
    const QRectF shown = shownRect();
    const QRectF visible(pic_.picture().rect());
    return {shown.x() + (visible.x() - painted.x()) * s, shown.y() + (visible.y() - painted.y()) * s,
            visible.width() * s, visible.height() * s};
}

void MosaicView::canvasChanged(const QRect& canvasRect)
{
    if (!isVisible()) return;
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
    painter.drawRect(markedFrame().adjusted(0, 0, -1, -1));
}

}  // namespace korvix::ui
