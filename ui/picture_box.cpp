#include "ui/picture_box.h"

#include <QPaintEvent>
#include <QPainter>
#include <qdrawutil.h>

#include <algorithm>

namespace korvix::ui {

PictureBox::PictureBox(QSize outer, float userWidth, float userHeight, QWidget* parent)
    : QWidget(parent),
      units_(outer.width() - 2 * border, outer.height() - 2 * border, userWidth, userHeight),
      image_(outer.width() - 2 * border, outer.height() - 2 * border, QImage::Format_RGB32)
{
    setFixedSize(outer);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    image_.fill(palette().color(QPalette::Window));
}

void PictureBox::useDevicePixels()
{
    units_.useDevicePixels();
}

void PictureBox::setUserHeight(float units)
{
    units_.setUserHeight(units);
}

void PictureBox::setUserWidth(float units)
{
    units_.setUserWidth(units);
}

float PictureBox::width() const
{
    return units_.width();
}

float PictureBox::height() const
{
    return units_.height();
}

void PictureBox::fillBox(float x1, float y1, float x2, float y2, Rgb24 colour)
{
    const PixelSpan xs = units_.columns(x1, x2);
    const PixelSpan ys = units_.rows(y1, y2);
    if (xs.empty() || ys.empty()) return;
    const QRgb pixel = 0xFF000000u | colour;
    for (int y = ys.first; y < ys.last; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
        std::fill(line + xs.first, line + xs.last, pixel);
    }
    painted_ |= QRect(xs.first, ys.first, xs.last - xs.first, ys.last - ys.first);
}

void PictureBox::clear()
{
    image_.fill(palette().color(QPalette::Window));
    painted_ = image_.rect();
    showPainted();
}

void PictureBox::showPainted()
{
    if (painted_.isEmpty()) return;
    update(painted_.translated(border, border));
    painted_ = QRect();
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    qDrawWinPanel(&painter, rect(), palette(), true, nullptr);
    const QRect inner(border, border, image_.width(), image_.height());
    const QRect target = event->rect() & inner;
    painter.drawImage(target, image_, target.translated(-border, -border));
}

}  // namespace korvix::ui
