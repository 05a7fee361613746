#pragma once

#include "imaging/area_units.h"
#include "imaging/drawing_area.h"

#include <QImage>
#include <QRect>
#include <QWidget>

namespace korvix::ui {

// The drawing area `pic`: a sunken panel whose inner part frames are painted
// on. It keeps what was painted in an image of its own and shows it again on
// every repaint, so covering, minimising or moving the window loses nothing
// of a picture — a scan-mode mosaic above all.
class PictureBox : public QWidget, public DrawingArea {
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

    // Puts on screen what was painted since the last call.
    void showPainted();

    // The inner part as it is shown.
    [[nodiscard]] const QImage& picture() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AreaUnits units_;
    QImage image_;
    QRect painted_;
};

}  // namespace korvix::ui
