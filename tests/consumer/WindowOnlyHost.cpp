// SPDX-License-Identifier: MIT
// A host that uses only the window, built with pkg-config: it calls nothing of
// the core itself, so with --as-needed it does not name libiopane-core and the
// window library must find it on its own.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstdio>

#include "window/IoPane.h"

int main() {
    IoPane::IoPane pane;  // makes the QApplication
    pane.getOS();         // writes and flushes "test inside"
    pane.Show();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(pane.Widget()->findChild<QLineEdit*>(), &enter);
    const QString shown = pane.Widget()->findChild<QPlainTextEdit*>()->toPlainText();
    if (shown != "test inside\n") {
        std::fprintf(stderr, "unexpected pane text: %s\n", shown.toUtf8().constData());
        return 1;
    }
    std::printf("window-only host ok\n");
    return 0;
}
