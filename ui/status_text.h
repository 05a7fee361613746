// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class QLabel;
class QMainWindow;
class QTimer;

namespace korvix::ui {

// What the window tells the user: the status bar's two texts (what is in
// use on the left, the rate and the figures or a replay's progress on the
// right), what a re-stitch found, and a failure's box.
class StatusText : public QObject {
    Q_OBJECT

public:
    // `timer1` running is acquisition running: what is in use then moves
    // into the rate's tooltip.
    StatusText(QMainWindow& window, const QTimer& timer1);

    // A box over the window saying `what` failed and why (`detail`).
    void showFailure(const QString& what, const QString& detail);
    // The last failure shown to the user, empty if none.
    [[nodiscard]] const QString& lastFailure() const { return lastFailure_; }

    // What a re-stitch found, shown for a while over the bar.
    void showFinding(const QString& text);
    [[nodiscard]] const QString& lastRestitch() const { return lastRestitch_; }

    // The sensor in use; a replay is named where its progress is shown.
    void showSensorInUse(const QString& text, bool replaying);
    void showRate(const QString& text);
    void clearRate();
    // "Go": the rate and the figures need the whole bar from now.
    void showStarting();
    // "Stop": no rate; what is in use shows again once told.
    void showStopped();

private:
    QMainWindow& window_;
    const QTimer& timer1_;
    QLabel* sensorStatus_;
    QLabel* rateStatus_;
    QString lastFailure_;
    QString lastRestitch_;
};

}  // namespace korvix::ui
