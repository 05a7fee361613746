// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mosaic_view.h"

#include "ui/picture_box.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace korvix::ui {

namespace {

const QColor surround(48, 48, 48);
const QColor marker(255, 200, 0);

}  // namespace

MosaicView::MosaicView(const PictureBox& pic, QWidget* parent)
    : QWidget(parent, Qt::Window), pic_(pic), restitchedBox_(new QCheckBox(tr("Re-stitched"), this))
{
    setObjectName(QStringLiteral("mosaicView"));
    setWindowTitle(tr("Whole Mosaic — Korvix"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(520, 520);
    restitchedBox_->setObjectName(QStringLiteral("restitchedToggle"));
    restitchedBox_->setToolTip(tr("The scan placed by what its frames show, once it has stopped"));
    restitchedBox_->setStyleSheet(QStringLiteral("QCheckBox { color: white; }"));
    restitchedBox_->move(8, 6);
    restitchedBox_->adjustSize();
    restitchedBox_->setEnabled(false);
    connect(restitchedBox_, &QCheckBox::toggled, this, [this](bool on) {
        if (on && restitched_.isNull()) emit restitchedWanted();
        update();
    });
    connect(&pic_, &PictureBox::canvasChanged, this, &MosaicView::canvasChanged);
}

void MosaicView::allowRestitched(bool allowed)
{
    restitchedBox_->setEnabled(allowed);
    if (!allowed) {
        restitched_ = QImage();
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
    if (!restitched_.isNull()) return;
    const QSignalBlocker quiet(restitchedBox_);
    restitchedBox_->setChecked(false);
    update();
}

bool MosaicView::showingRestitched() const
{
    return restitchedBox_->isChecked() && !restitched_.isNull();
}

QSize MosaicView::shownSize() const
{
    return showingRestitched() ? restitched_.size() : pic_.paintedRect().size();
}

double MosaicView::scale() const
{
    const QSize painted = shownSize();
    if (painted.isEmpty()) return 0;
    return std::min(double(QWidget::width()) / painted.width(), double(QWidget::height()) / painted.height());
}

QRectF MosaicView::shownRect() const
{
    const QSize painted = shownSize();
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
    if (!isVisible() || showingRestitched()) return;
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
