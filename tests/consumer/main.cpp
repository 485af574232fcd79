// SPDX-License-Identifier: MIT
// Opens the window offscreen, writes through getOS with a std::ostream,
// presses Enter through a real key event, and checks what the pane shows.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstdio>

#include "platform/io/TextWriterStream.h"
#include "platform/io/TextWriterStreamBuf.h"  // its former name, which must keep working
#include "version/Version.h"
#include "window/IoPane.h"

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
    const QString shown = pane.Widget()->findChild<QPlainTextEdit*>()->toPlainText();
    if (shown != "test inside\nfrom the consumer, 2 of 2\n") {
        std::fprintf(stderr, "unexpected pane text: %s\n", shown.toUtf8().constData());
        return 1;
    }
    std::printf("consumer ok with IoPane %s\n", IoPane::Version().c_str());
    return 0;
}
