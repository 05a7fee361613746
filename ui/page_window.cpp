// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/page_window.h"

#include "model/frame_geometry.h"
#include "simsensor/simulated_sensor.h"
#include "ui/level_picture.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace korvix::ui {

namespace {

// Draws a page scaled to fit and centred, with the simulated sensor's footprint on it, and turns
// drags and arrow keys into moves in page pixels. The view keeps no position of its own: each
// paint asks the sensor, so drags, keys and the glide show up the same way. Taking hold of the
// footprint or pressing an arrow emits steered(), on which the window clears its Glide box. While
// the window is shown, a timer repaints the view.
constexpr double side = frameSide;  // the sensor's view, in page pixels

QImage pageImage(const sim::Surface& surface)
{
    return pictureOfLevels(surface.width(), surface.height(), surface.levels(), Unpainted::White);
}

}  // namespace

PageView::PageView(sim::SimulatedSensor& sensor, QWidget* parent)
    : QWidget(parent), sensor_(sensor), page_(pageImage(sensor.surface()))
{
    setObjectName(QStringLiteral("pageView"));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(200, 200);
    // Qt then clears no background, so paintEvent() must cover the whole widget, which its first
    // fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

double PageView::scale() const
{
    // The smaller ratio fits the whole page: a 200 x 100 page in a 400 x 300 widget gets min(2, 3)
    // = 2 and is centred 50 pixels down.
    return std::min(double(width()) / page_.width(), double(height()) / page_.height());
}

QRectF PageView::pageRect() const
{
    const double s = scale();
    const QSizeF size(page_.width() * s, page_.height() * s);
    return {QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

QRectF PageView::footprint() const
{
    const sim::ViewPosition p = sensor_.position();
    const double s = scale();
    const QPointF origin = pageRect().topLeft();
    // With that page, a sensor at (10, 20) is drawn at (20, 90), 36 pixels a side.
    return {origin.x() + p.x * s, origin.y() + p.y * s, side * s, side * s};
}

void PageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(48, 48, 48));
    painter.drawImage(pageRect(), page_);
    painter.setPen(QPen(QColor(255, 80, 40), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(footprint());
}

void PageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !footprint().contains(event->position())) return;
    dragging_ = true;
    dragFrom_ = event->position();
    sensor_.moveBy(0, 0);  // taken hold of: the glide stops here
    emit steered();
}

void PageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_) return;
    // Widget pixels to page pixels: at scale 2, a drag of 6 moves the sensor 3. Each event counts
    // from the one before.
    const QPointF moved = (event->position() - dragFrom_) / scale();
    dragFrom_ = event->position();
    sensor_.moveBy(moved.x(), moved.y());
    update();
}

void PageView::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
}

void PageView::keyPressEvent(QKeyEvent* event)
{
    const double step = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    double dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left: dx = -step; break;
    case Qt::Key_Right: dx = step; break;
    case Qt::Key_Up: dy = -step; break;
    case Qt::Key_Down: dy = step; break;
    // Other keys leave before steered(), so they don't clear the Glide box.
    default: QWidget::keyPressEvent(event); return;
    }
    emit steered();
    sensor_.moveBy(dx, dy);
    update();
}

PageWindow::PageWindow(sim::SimulatedSensor& sensor, QWidget* parent)
    : QWidget(parent, Qt::Window),
      sensor_(sensor),
      view_(new PageView(sensor, this)),
      glide_(new QCheckBox(tr("Glide"), this)),
      refresh_(new QTimer(this))
{
    setObjectName(QStringLiteral("pageWindow"));
    setWindowTitle(tr("Simulated Page — Korvix"));
    glide_->setObjectName(QStringLiteral("glide"));
    // Set before toggled is connected, so taking over the sensor's state here doesn't call
    // glide().
    glide_->setChecked(sensor_.gliding());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_, 1);
    layout->addWidget(glide_);
    resize(560, 600);

    connect(view_, &PageView::steered, this, [this] { glide_->setChecked(false); });
    connect(glide_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) sensor_.glide();
    });
    // The footprint follows the glide; a frame's worth of time apart is smooth enough.
    refresh_->setInterval(50);
    connect(refresh_, &QTimer::timeout, view_, qOverload<>(&QWidget::update));
}

void PageWindow::showEvent(QShowEvent* event)
{
    // The sensor may have started or stopped gliding while the window was hidden.
    glide_->setChecked(sensor_.gliding());
    refresh_->start();
    view_->setFocus();
    QWidget::showEvent(event);
}

void PageWindow::hideEvent(QHideEvent* event)
{
    refresh_->stop();
    QWidget::hideEvent(event);
}

}  // namespace korvix::ui
