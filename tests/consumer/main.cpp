// SPDX-License-Identifier: MIT
// Opens the window offscreen, writes through getOS with a std::ostream,
// presses Enter through a real key event, and checks what the pane shows.
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <cstdio>

#include "platform/io/TextWriterStream.h"
#include "platform/io/TextWriterStreamBuf.h"  // its former name, which must keep working
#include "version/Version.h"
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

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    IoPane::IoPane pane;
    pane.Show();
    IoPane::platform::io::TextWriterStream out(pane.getOS());
    out << "from the consumer, " << 2 << " of " << 2 << std::endl;

    QLineEdit* box = pane.Widget()->findChild<QLineEdit*>();
    for (int press = 0; press < 2; ++press) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QCoreApplication::sendEvent(box, &enter);
    }
    const QString shown = PaneText(pane.Widget());
    if (shown != "test inside\nfrom the consumer, 2 of 2\n") {
        std::fprintf(stderr, "unexpected pane text: %s\n", shown.toUtf8().constData());
        return 1;
    }
    std::printf("consumer ok with IoPane %s\n", IoPane::Version().c_str());
    return 0;
}
