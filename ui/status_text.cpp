// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/status_text.h"

#include "ui/message_boxes.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>

namespace korvix::ui {

StatusText::StatusText(QMainWindow& window, const QTimer& timer1)
    : window_(window),
      timer1_(timer1),
      sensorStatus_(new QLabel(&window)),
      rateStatus_(new QLabel(&window))
{
    // A warning must never be pushed out of sight: the sensor's name gives
    // way (its tooltip keeps it whole).
    sensorStatus_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A recording's name, a device's words: shown as they are.
    sensorStatus_->setTextFormat(Qt::PlainText);
    rateStatus_->setTextFormat(Qt::PlainText);
    window.statusBar()->addWidget(sensorStatus_, 1);
    window.statusBar()->addPermanentWidget(rateStatus_);
}

void StatusText::showFailure(const QString& what, const QString& detail)
{
    lastFailure_ = detail;
    auto* box = plainBox(QMessageBox::Warning, QStringLiteral("Korvix"), what, QMessageBox::Ok, &window_);
    setPlainInformativeText(*box, detail);
    widenInformativeText(*box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void StatusText::showFinding(const QString& text)
{
    lastRestitch_ = text;
    window_.statusBar()->showMessage(lastRestitch_, 10000);
}

void StatusText::showSensorInUse(const QString& text, bool replaying)
{
    sensorStatus_->setToolTip(plainToolTip(text));
    if (timer1_.isActive()) rateStatus_->setToolTip(plainToolTip(text));
    // A replay is named where its progress is shown, on the right; while
    // running, what is in use is in the rate's tooltip.
    if (replaying || timer1_.isActive()) {
        sensorStatus_->clear();
        return;
    }
    sensorStatus_->setText(text);
}

void StatusText::showRate(const QString& text)
{
    rateStatus_->setText(text);
}

void StatusText::clearRate()
{
    rateStatus_->clear();
}

void StatusText::showStarting()
{
    rateStatus_->setText(tr("Starting…"));
    // Running, the rate and the figures need the whole bar; what is in use
    // stays in the tooltip, and shows again at "Stop". The label is emptied,
    // not hidden: the bar hides it itself under a passing message, and
    // showing it again would lay the two texts over each other.
    rateStatus_->setToolTip(sensorStatus_->toolTip());
    sensorStatus_->clear();
}

void StatusText::showStopped()
{
    rateStatus_->clear();
    rateStatus_->setToolTip({});
}

}  // namespace korvix::ui
