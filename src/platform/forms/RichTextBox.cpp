#include "platform/forms/RichTextBox.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "platform/forms/FixedWidthFont.h"

namespace IoPane::platform::forms {

namespace {

QPlainTextEdit* Editor(QWidget* widget) {
    return static_cast<QPlainTextEdit*>(widget);
}

}  // namespace

RichTextBox::RichTextBox()
    : Control([] {
          auto* editor = new QPlainTextEdit;
          editor->setFont(FixedWidthFont());
          // A pane that only grows gains nothing from undo steps but their memory.
          editor->setUndoRedoEnabled(false);
          editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
          return editor;
      }) {}

void RichTextBox::SetReadOnly(bool readOnly) {
    if (readOnly == readOnly_) {
        return;
    }
    readOnly_ = readOnly;
    if (auto* editor = Editor(Widget())) {
        editor->setReadOnly(readOnly);
        editor->setTextInteractionFlags(readOnly ? Qt::TextSelectableByMouse |
                                                       Qt::TextSelectableByKeyboard
                                                 : Qt::TextEditorInteraction);
        ApplyFocusPolicy();
    }
}

bool RichTextBox::DefaultTabStop() const {
    // A read-only pane is no stop for Tab: the keyboard goes to what takes input.
    return !readOnly_;
}

void RichTextBox::SetText(std::string text) {
    if (text.size() > text_.size() && text.compare(0, text_.size(), text_) == 0) {
        AppendText(std::string_view(text).substr(text_.size()));
        return;
    }
    Control::SetText(std::move(text));
}

void RichTextBox::AppendText(std::string_view text) {
    if (text.empty()) {
        return;
    }
    text_.append(text);
    if (Widget() != nullptr) {
        AppendToDocument(text);
    }
}

void RichTextBox::MirrorText() {
    Editor(Widget())->setPlainText(QString::fromStdString(text_));
}

void RichTextBox::AppendToDocument(std::string_view text) {
    QPlainTextEdit* editor = Editor(Widget());
    QScrollBar* bar = editor->verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();
    QTextCursor end(editor->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (atBottom) {
        bar->setValue(bar->maximum());
    }
}

}  // namespace IoPane::platform::forms
