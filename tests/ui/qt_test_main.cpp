// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the window's tests inside a QApplication, on Qt's offscreen platform
// unless another is asked for, so no display is needed.
#include "support/window_controls.h"

#include <QApplication>
#include <QEvent>

#include <gtest/gtest.h>

namespace {

// Timer1's own timeouts held back, unless a test asks for the real timer
// (support/window_controls.h says why).
class TicksByHandOnly : public QObject {
protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        return event->type() == QEvent::Timer && target->objectName() == QLatin1String("Timer1") &&
               !korvix::testing::timer1FiresOnItsOwn();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TicksByHandOnly ticksByHandOnly;
    app.installEventFilter(&ticksByHandOnly);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
