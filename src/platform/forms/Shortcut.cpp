// SPDX-License-Identifier: MIT
#include "platform/forms/Shortcut.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>
#include <exception>

#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/forms/Application.h"
#include "platform/forms/Control.h"
#include "platform/forms/internal/KeySequenceText.h"

namespace IoPane::platform::forms {

Shortcut::Shortcut(Control& scope, std::string keys) : scope_(scope), keys_(std::move(keys)) {
    const QKeySequence sequence = ParseKeySequence(keys_, "Shortcut");
    if (scope.Widget() == nullptr) {
        throw platform::ObjectDisposedException(
            scope.Name(), "Shortcut: the control '" + scope.Name() + "' is disposed");
    }
    shortcut_ = new QShortcut(sequence, scope.Widget());
    shortcut_->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut_.data(), &QShortcut::activated, shortcut_.data(),
                     [this] { OnActivated(); });
}

Shortcut::~Shortcut() {
    if (!IsDisposed()) {
        Shortcut::Dispose(true);
    }
}

void Shortcut::SetEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    if (shortcut_) {
        shortcut_->setEnabled(enabled_);
    }
}

void Shortcut::Dispose(bool disposing) {
    delete shortcut_.data();
    Component::Dispose(disposing);
}

void Shortcut::OnActivated() {
    try {
        EventArgs args;
        Activated.Raise(scope_, args);
    } catch (...) {
        Application::OnThreadException(std::current_exception());
    }
}

}  // namespace IoPane::platform::forms
