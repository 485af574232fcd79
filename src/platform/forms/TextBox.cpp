#include "platform/forms/TextBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <exception>
#include <limits>

#include "platform/forms/Application.h"

namespace IoPane::platform::forms {

// The line edit behind a TextBox: hands typed characters to the TextBox first.
class TextBoxInput : public QLineEdit {
public:
    explicit TextBoxInput(TextBox& box) : box_(box) {
        // Qt would cut longer text to 32767 characters without a word.
        setMaxLength(std::numeric_limits<int>::max());
        connect(this, &QLineEdit::textChanged, this,
                [this](const QString& text) { box_.OnEdited(text.toStdString()); });
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        const std::u32string typed =
            enter ? std::u32string(1, U'\r') : event->text().toStdU32String();
        bool take = true;
        if (!typed.empty()) {
            try {
                take = box_.OnKeyTyped(typed.data(), static_cast<int>(typed.size()));
            } catch (...) {
                // Exceptions cannot cross Qt's event loop.
                Application::OnThreadException(std::current_exception());
            }
        }
        if (take) {
            QLineEdit::keyPressEvent(event);
        } else {
            event->accept();
        }
    }

private:
    TextBox& box_;
};

TextBox::TextBox() : Control([this] { return new TextBoxInput(*this); }) {}

void TextBox::MirrorText() {
    auto* edit = static_cast<QLineEdit*>(Widget());
    const QString text = QString::fromStdString(Text());
    if (edit->text() != text) {
        edit->setText(text);
    }
}

bool TextBox::OnKeyTyped(const char32_t* characters, int count) {
    bool take = true;
    for (int i = 0; i < count; ++i) {
        KeyPressEventArgs args(characters[i]);
        KeyPress.Raise(*this, args);
        take = take && !args.Handled();
    }
    return take;
}

}  // namespace IoPane::platform::forms
