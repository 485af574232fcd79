// SPDX-License-Identifier: MIT
// A host that uses only the window, built with pkg-config: it calls nothing of
// the core itself, so with --as-needed it does not name libiopane-core and the
// window library must find it on its own.
#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <cstdio>

#include "window/IoPane.h"

namespace {

// What the pane shows, read as a screen reader reads it: the window's
// read-only text named after its heading, through Qt's accessibility.
QString PaneText(QWidget* window) {
    QAccessibleInterface* form = QAccessible::queryAccessibleInterface(window);
    for (int i = 0; form != nullptr && i < form->childCount(); ++i) {
        QAccessibleInterface* child = form->child(i);
        QAccessibleTextInterface* text = child->textInterface();
        if (child->text(QAccessible::Name) == "Standard Out" && child->state().readOnly &&
            child->role() == QAccessible::EditableText && text != nullptr) {
            return text->text(0, text->characterCount());
        }
    }
    return "<no pane found>";
}

}  // namespace

int main() {
    IoPane::IoPane pane;  // makes the QApplication
    pane.getOS();         // writes and flushes "test inside"
    pane.Show();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(pane.Widget()->findChild<QLineEdit*>(), &enter);
    const QString shown = PaneText(pane.Widget());
    if (shown != "test inside\n") {
        std::fprintf(stderr, "unexpected pane text: %s\n", shown.toUtf8().constData());
        return 1;
    }
    std::printf("window-only host ok\n");
    return 0;
}
