#pragma once

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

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

}  // namespace korvix::testing
