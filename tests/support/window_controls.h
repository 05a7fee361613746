// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/sensor_board.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace korvix::testing {

// The window's menu item of that text (without its & marker).
inline QAction* menuAction(const QMainWindow& window, const QString& text)
{
    for (QAction* menu : window.menuBar()->actions())
        for (QAction* a : menu->menu()->actions())
            if (a->text().remove('&') == text) return a;
    ADD_FAILURE() << "no menu item " << text.toStdString();
    return nullptr;
}

// The port list's entries but the serial devices this machine happens to
// have (Windows, and Wine, list COM ports a test cannot take away).
inline QStringList portsBesideSerialDevices(const QComboBox& portsel)
{
    QStringList entries;
    for (int i = 0; i < portsel.count(); ++i) {
        if (serialDeviceOfChoice(portsel.itemText(i).toStdString()).empty()) entries << portsel.itemText(i);
    }
    return entries;
}

inline QPushButton* gobutton(const QMainWindow& window)
{
    return window.findChild<QPushButton*>("gobutton");
}

inline QTimer* timer1(const QMainWindow& window)
{
    return window.findChild<QTimer*>("Timer1");
}

// In the window's tests every frame comes from tick(): the tests' main holds
// back Timer1's own timeouts (else a busy machine, slow between two steps
// that let events through, slips a frame in). A test of what the running
// timer does lets them through while a RealTimer1 lives.
inline bool& timer1FiresOnItsOwn()
{
    static bool fires = false;
    return fires;
}

struct RealTimer1 {
    RealTimer1() { timer1FiresOnItsOwn() = true; }
    ~RealTimer1() { timer1FiresOnItsOwn() = false; }
    RealTimer1(const RealTimer1&) = delete;
    RealTimer1& operator=(const RealTimer1&) = delete;
};

// One tick of the acquisition timer, at once, without waiting for it.
inline void tick(const QMainWindow& window)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(timer1(window), "timeout", Qt::DirectConnection));
}

// Answers the question the window is asking (such as whether to save a
// scan before it is lost) with `button`.
inline void answerQuestion(const QMainWindow& window, QMessageBox::StandardButton button)
{
    QMessageBox* box = window.findChild<QMessageBox*>("discardQuestion");
    ASSERT_NE(box, nullptr) << "no question asked";
    ASSERT_TRUE(box->isVisible());
    box->button(button)->click();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The message boxes a failure left open, which would otherwise outlive the test.
inline void closeMessageBoxes(const QMainWindow& window)
{
    for (QMessageBox* box : window.findChildren<QMessageBox*>()) box->close();
}

}  // namespace korvix::testing
