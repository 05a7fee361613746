#include "ui/picture_box.h"

#include <QPaintEvent>
#include <QPainter>
#include <qdrawutil.h>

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
    canvas_.useDevicePixels();
}

void PictureBox::setUserHeight(float units)
{
    canvas_.setUserHeight(units);
}

void PictureBox::setUserWidth(float units)
{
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

void PictureBox::fillBox(float x1, float y1, float x2, float y2, Rgb24 colour)
{
    canvas_.fillBox(x1, y1, x2, y2, colour);
}

void PictureBox::clear()
{
    canvas_.clear();
    showPainted();
}

QRect PictureBox::paintedRect() const
{
    return rectOf(canvas_.painted());
}

void PictureBox::showPainted()
{
    const QRect changed = rectOf(canvas_.takeChanged());
    if (changed.isEmpty()) return;
    const QRect shown = changed & visible_.rect();
    if (!shown.isEmpty()) update(shown.translated(border, border));
    emit canvasChanged(changed);
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    qDrawWinPanel(&painter, rect(), palette(), true, nullptr);
    const QRect inner(border, border, visible_.width(), visible_.height());
    const QRect target = event->rect() & inner;
    painter.drawImage(target, visible_, target.translated(-border, -border));
}

}  // namespace korvix::ui
