#include "platform/forms/Form.h"

#include <QCloseEvent>
#include <QFontMetricsF>
#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/InvalidOperationException.h"
#include "platform/forms/AutoScale.h"

namespace IoPane::platform::forms {

namespace {

// Turns a window manager's close request into Form::Close, run after the
// event, since closing deletes the widget that is handling it.
class FormWindow : public QWidget {
public:
    explicit FormWindow(Form& form) : QWidget(nullptr, Qt::Window), form_(form) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        QTimer::singleShot(0, this, [this] { form_.Close(); });
    }

private:
    Form& form_;
};

}  // namespace

Form::Form() : Control([this] { return new FormWindow(*this); }), controls_(*this) {
    ApplyWindowFlags();
}

Form::~Form() {
    if (!IsDisposed()) {
        Form::Dispose(true);
    }
}

void Form::SuspendLayout() {
    ++layoutSuspended_;
}

void Form::ResumeLayout(bool performLayout) {
    if (layoutSuspended_ > 0) {
        --layoutSuspended_;
    }
    if (performLayout) {
        PerformLayout();
    }
}

void Form::PerformLayout() {
    if (LayoutSuspended() || Widget() == nullptr) {
        return;
    }
    scaleFactor_ = autoScaleMode_ == forms::AutoScaleMode::Font
                       ? AutoScaleFactor(autoScaleDimensions_, CurrentAutoScaleDimensions())
                       : SizeF{1, 1};
    ApplyGeometry();
    for (const auto& control : controls_) {
        control->ApplyGeometry();
    }
    ApplyTabOrder();
}

void Form::SetAutoScaleDimensions(SizeF dimensions) {
    autoScaleDimensions_ = dimensions;
    PerformLayout();
}

void Form::SetAutoScaleMode(forms::AutoScaleMode mode) {
    autoScaleMode_ = mode;
    PerformLayout();
}

SizeF Form::CurrentAutoScaleDimensions() const {
    if (Widget() == nullptr) {
        return autoScaleDimensions_;
    }
    // The average width of the Latin letters, rounded, and the line height,
    // the measure the designed dimensions were taken with.
    static const QString letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const QFontMetricsF metrics(Widget()->font());
    return {static_cast<float>(std::round(metrics.horizontalAdvance(letters) /
                                          static_cast<qreal>(letters.size()))),
            static_cast<float>(std::ceil(metrics.height()))};
}

void Form::SetClientSize(forms::Size size) {
    if (size == clientSize_) {
        return;
    }
    clientSize_ = size;
    ApplyGeometry();
}

void Form::SetControlBox(bool controlBox) {
    if (controlBox == controlBox_) {
        return;
    }
    controlBox_ = controlBox;
    ApplyWindowFlags();
}

void Form::SetIcon(std::vector<std::string> files) {
    icon_ = std::move(files);
    if (Widget() != nullptr) {
        QIcon icon;
        for (const std::string& file : icon_) {
            icon.addFile(QString::fromStdString(file));
        }
        Widget()->setWindowIcon(icon);
    }
}

void Form::Show() {
    CheckNotDisposed("Show");
    PerformLayout();
    Widget()->show();
    if (Widget()->focusWidget() == nullptr) {
        // Like a console: the first control in tab order that takes the keyboard gets it.
        for (Control* control : ControlsInTabOrder()) {
            if (control->Widget()->focusPolicy() & Qt::TabFocus) {
                control->Focus();
                break;
            }
        }
    }
}

void Form::Hide() {
    if (Widget() != nullptr) {
        Widget()->hide();
    }
}

bool Form::Visible() const {
    return Widget() != nullptr && Widget()->isVisible();
}

void Form::Close() {
    if (IsDisposed()) {
        return;
    }
    EventArgs args;
    FormClosed.Raise(*this, args);
    Dispose();
}

void Form::Dispose(bool disposing) {
    if (disposing) {
        for (const auto& control : controls_) {
            control->Dispose();
        }
    }
    Control::Dispose(disposing);
}

void Form::ApplyGeometry() {
    if (Widget() == nullptr || LayoutSuspended()) {
        return;
    }
    const forms::Size size = ScaleSize(clientSize_, scaleFactor_);
    Widget()->resize(size.Width, size.Height);
}

void Form::MirrorText() {
    Widget()->setWindowTitle(QString::fromStdString(Text()));
}

void Form::ApplyWindowFlags() {
    QWidget* window = Widget();
    if (window == nullptr) {
        return;
    }
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (controlBox_) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    }
    const bool wasVisible = window->isVisible();
    window->setWindowFlags(flags);  // hides the window
    if (wasVisible) {
        window->show();
    }
}

std::vector<Control*> Form::ControlsInTabOrder() const {
    std::vector<Control*> controls;
    for (const auto& control : controls_) {
        if (control->Widget() != nullptr) {
            controls.push_back(control.get());
        }
    }
    std::stable_sort(controls.begin(), controls.end(),
                     [](Control* a, Control* b) { return a->TabIndex() < b->TabIndex(); });
    return controls;
}

void Form::ApplyTabOrder() {
    const std::vector<Control*> controls = ControlsInTabOrder();
    for (std::size_t i = 1; i < controls.size(); ++i) {
        QWidget::setTabOrder(controls[i - 1]->Widget(), controls[i]->Widget());
    }
}

void Form::CheckNotDisposed(const char* operation) const {
    if (IsDisposed() || Widget() == nullptr) {
        throw platform::ObjectDisposedException(
            Name(), std::string("Form::") + operation + ": the form '" + Name() + "' is disposed");
    }
}

}  // namespace IoPane::platform::forms
