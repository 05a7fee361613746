// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

class QCheckBox;
class QTimer;

namespace korvix::sim {
class SimulatedSensor;
}

namespace korvix::ui {

// The page under the simulated sensor, scaled to fit, with the sensor's
// 18 x 18 footprint on it. Dragging the footprint moves the sensor; the arrow
// keys nudge it a pixel (with Shift, ten).
class PageView : public QWidget {
    Q_OBJECT

public:
    explicit PageView(sim::SimulatedSensor& sensor, QWidget* parent = nullptr);

    // Where the footprint is drawn, in this widget's pixels.
    [[nodiscard]] QRectF footprint() const;
    [[nodiscard]] double scale() const;

signals:
    // The user took hold of the sensor.
    void steered();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    [[nodiscard]] QRectF pageRect() const;

    sim::SimulatedSensor& sensor_;
    QImage page_;
    bool dragging_ = false;
    QPointF dragFrom_;
};

// Sensor > Simulated Page...: the page view and the "Glide" box. The glide
// stays on until the first drag or key; checking "Glide" again resumes the
// path from where the sensor stands. The sensor keeps its place while the
// window is closed.
class PageWindow : public QWidget {
    Q_OBJECT

public:
    explicit PageWindow(sim::SimulatedSensor& sensor, QWidget* parent = nullptr);

    [[nodiscard]] PageView& view() const { return *view_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    sim::SimulatedSensor& sensor_;
    PageView* view_;
    QCheckBox* glide_;
    QTimer* refresh_;
};

}  // namespace korvix::ui
