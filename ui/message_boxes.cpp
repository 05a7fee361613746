// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/message_boxes.h"

#include <QLabel>
#include <QTextDocument>

namespace korvix::ui {

// Makes message boxes and tooltips that show their text literally, by fixing the label's format or
// by escaping the text.
QMessageBox* plainBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                      QMessageBox::StandardButtons buttons, QWidget* parent)
{
    auto* box = new QMessageBox(icon, title, QString(), buttons, parent);
    box->setTextFormat(Qt::PlainText);
    // Set only after the format, so the text is never examined for markup.
    box->setText(text);
    return box;
}

void setPlainInformativeText(QMessageBox& box, const QString& text)
{
    box.setInformativeText(text);
    // The label exists only once informative text has been set, and QMessageBox offers no setter
    // for its format, so it is found by its object name.
    for (QLabel* label : box.findChildren<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
    }
}

void widenInformativeText(QMessageBox& box)
{
    box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 26em; }"));
}

QString plainToolTip(const QString& text)
{
    // Converting empty text could yield tags, and so a blank tooltip instead of none.
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace korvix::ui
