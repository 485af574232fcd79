// SPDX-License-Identifier: MIT
// The toolkit's modal dialogs, the file dialog and the message box, and the
// clipboard: what the toolkit takes from the desktop around the window.
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>

#include "platform/InvalidOperationException.h"
#include "platform/forms/Application.h"
#include "platform/forms/Clipboard.h"
#include "platform/forms/Control.h"
#include "platform/forms/MessageBox.h"
#include "platform/forms/SaveFileDialog.h"
#include "platform/forms/internal/DialogCalls.h"

namespace IoPane::platform::forms {

namespace {

class SystemDialogs : public DialogCalls {
public:
    std::optional<std::string> AskSaveFileName(QWidget* parent, const std::string& title,
                                               const std::string& fileName,
                                               const std::string& filter) override {
        const QString chosen = QFileDialog::getSaveFileName(parent, QString::fromStdString(title),
                                                            QString::fromStdString(fileName),
                                                            QString::fromStdString(filter));
        if (chosen.isEmpty()) {
            return std::nullopt;
        }
        return chosen.toStdString();
    }

    void ShowMessage(QWidget* parent, MessageBoxIcon icon, const std::string& caption,
                     const std::string& text) override {
        const QString title = QString::fromStdString(caption);
        const QString body = QString::fromStdString(text);
        switch (icon) {
            case MessageBoxIcon::Information:
                QMessageBox::information(parent, title, body);
                break;
            case MessageBoxIcon::Warning:
                QMessageBox::warning(parent, title, body);
                break;
            case MessageBoxIcon::Error:
                QMessageBox::critical(parent, title, body);
                break;
        }
    }
};

DialogCalls* current = nullptr;

QWidget* WindowOf(Control& owner, const char* operation) {
    QWidget* widget = owner.Widget();
    if (widget == nullptr) {
        throw ObjectDisposedException("Control",
                                      std::string(operation) + ": the owner is disposed");
    }
    return widget->window();
}

}  // namespace

DialogCalls& DialogCalls::System() {
    static SystemDialogs system;
    return system;
}

DialogCalls& CurrentDialogCalls() {
    return current != nullptr ? *current : DialogCalls::System();
}

void SetDialogCalls(DialogCalls* calls) {
    current = calls;
}

std::optional<std::string> SaveFileDialog::ShowDialog(Control& owner) const {
    return CurrentDialogCalls().AskSaveFileName(WindowOf(owner, "SaveFileDialog::ShowDialog"),
                                                title_, fileName_, filter_);
}

void MessageBox::Show(Control& owner, const std::string& text, const std::string& caption,
                      MessageBoxIcon icon) {
    CurrentDialogCalls().ShowMessage(WindowOf(owner, "MessageBox::Show"), icon, caption, text);
}

std::string Clipboard::GetText() {
    Application::EnsureStarted();
    return QGuiApplication::clipboard()->text().toStdString();
}

void Clipboard::SetText(const std::string& text) {
    Application::EnsureStarted();
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace IoPane::platform::forms
