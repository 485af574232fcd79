// SPDX-License-Identifier: MIT
#include "platform/forms/TextBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <exception>
#include <limits>

#include "platform/forms/Application.h"
#include "platform/forms/internal/KeySequenceText.h"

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
        const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (box_.historyEnabled_ && plain &&
            (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
            box_.Recall(event->key() == Qt::Key_Up ? -1 : +1);
            event->accept();
            return;
        }
        if (enter && box_.historyEnabled_ && !box_.useSystemPasswordChar_) {
            box_.Remember();
        }
        const std::u32string typed = enter ? std::u32string(1, U'\r') : TypedCharacters(*event);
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

void TextBox::SetUseSystemPasswordChar(bool use) {
    if (use == useSystemPasswordChar_) {
        return;
    }
    useSystemPasswordChar_ = use;
    if (auto* edit = static_cast<QLineEdit*>(Widget())) {
        edit->setEchoMode(use ? QLineEdit::Password : QLineEdit::Normal);
    }
}

int TextBox::SelectionLength() const {
    const auto* edit = static_cast<const QLineEdit*>(Widget());
    return edit == nullptr ? 0 : static_cast<int>(edit->selectedText().size());
}

void TextBox::Remember() {
    if (!Text().empty() && (history_.empty() || history_.back() != Text())) {
        if (history_.size() == MostRemembered) {
            history_.erase(history_.begin());
        }
        history_.push_back(Text());
    }
    recalled_ = history_.size();
    draft_.clear();
}

void TextBox::Recall(int step) {
    if (step < 0) {
        if (recalled_ == 0) {
            return;
        }
        if (recalled_ == history_.size()) {
            draft_ = Text();
        }
        --recalled_;
        SetText(history_[recalled_]);
    } else {
        if (recalled_ >= history_.size()) {
            return;
        }
        ++recalled_;
        SetText(recalled_ == history_.size() ? draft_ : history_[recalled_]);
    }
    static_cast<QLineEdit*>(Widget())->end(false);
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
