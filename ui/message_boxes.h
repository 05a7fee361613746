// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace korvix::ui {

// What a file or a device said, in a message box, shows as it is: never as
// markup, whatever it holds.
QMessageBox* plainBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                      QMessageBox::StandardButtons buttons, QWidget* parent);
void setPlainInformativeText(QMessageBox& box, const QString& text);
// Room for a sentence of advice without wrapping it word by word.
void widenInformativeText(QMessageBox& box);

// A tooltip takes markup when its text looks like some: this one never does.
QString plainToolTip(const QString& text);

}  // namespace korvix::ui
