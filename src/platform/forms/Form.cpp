// SPDX-License-Identifier: MIT
#include "platform/forms/Form.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QIcon>
#include <QResizeEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/forms/internal/AutoScale.h"

namespace IoPane::platform::forms {

namespace {

// Turns a window manager's close request into Form::Close, run after the
// event, since closing deletes the widget that is handling it. Offers the
// designed size to a host's layout, and has the form follow a resize.
class FormWindow : public QWidget {
public:
    FormWindow(Form& form, std::function<void()> resized)
        : QWidget(nullptr, Qt::Window), form_(form), resized_(std::move(resized)) {}

    QSize sizeHint() const override {
        const forms::Size size = ScaleSize(form_.ClientSize(), form_.ScaleFactor());
        return {size.Width, size.Height};
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        QTimer::singleShot(0, this, [this] { form_.Close(); });
    }

    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        resized_();
    }

private:
    Form& form_;
    std::function<void()> resized_;
};

// Reads a form's controls to assistive technology in the order the eye reads
// them, top to bottom, then left to right, instead of the order in which they
// became children of the window; children hidden on purpose are left out.
class FormAccessible : public QAccessibleWidget {
public:
    // The role stays Qt's own for a widget (Client), for a form embedded in a host as well.
    explicit FormAccessible(QWidget* window) : QAccessibleWidget(window) {}

    int childCount() const override { return static_cast<int>(InReadingOrder().size()); }

    QAccessibleInterface* child(int index) const override {
        const std::vector<QAccessibleInterface*> children = InReadingOrder();
        return index >= 0 && static_cast<std::size_t>(index) < children.size()
                   ? children[static_cast<std::size_t>(index)]
                   : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<QAccessibleInterface*> children = InReadingOrder();
        const auto found = std::find(children.begin(), children.end(), child);
        return found == children.end() ? -1 : static_cast<int>(found - children.begin());
    }

private:
    std::vector<QAccessibleInterface*> InReadingOrder() const {
        std::vector<QAccessibleInterface*> children;
        const int count = QAccessibleWidget::childCount();
        for (int i = 0; i < count; ++i) {
            // A control hidden on purpose (an overlay not in use) is no part of what is read.
            QAccessibleInterface* c = QAccessibleWidget::child(i);
            const auto* w = c != nullptr ? qobject_cast<const QWidget*>(c->object()) : nullptr;
            if (c != nullptr && (w == nullptr || !w->isHidden())) {
                children.push_back(c);
            }
        }
        // The widgets' own geometry, which holds before the window is shown.
        const auto at = [](QAccessibleInterface* c) {
            const auto* w = qobject_cast<const QWidget*>(c->object());
            return w != nullptr ? w->geometry().topLeft() : QPoint();
        };
        std::stable_sort(children.begin(), children.end(),
                         [&](QAccessibleInterface* a, QAccessibleInterface* b) {
                             const QPoint p = at(a);
                             const QPoint q = at(b);
                             return p.y() != q.y() ? p.y() < q.y() : p.x() < q.x();
                         });
        return children;
    }
};

QAccessibleInterface* MakeFormAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("QWidget") && dynamic_cast<FormWindow*>(object) != nullptr) {
        return new FormAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

}  // namespace

Form::Form()
    : Control([this] { return new FormWindow(*this, [this] { OnResized(); }); }), controls_(*this) {
    // Forms are made on the user-interface thread only, so this needs no lock.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(MakeFormAccessible);
        return true;
    }();
    static_cast<void>(accessibleInstalled);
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
        LayOut(*control);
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

void Form::SetMinimumSize(forms::Size size) {
    if (size.Width < 0 || size.Height < 0) {
        throw platform::ArgumentOutOfRangeException(
            "size", "Form::SetMinimumSize: " + std::to_string(size.Width) + " x " +
                        std::to_string(size.Height) + " has a negative side");
    }
    if (size == minimumSize_) {
        return;
    }
    minimumSize_ = size;
    ApplyGeometry();
}

void Form::SetActiveControl(Control* control) {
    if (control != nullptr && control->Parent() != this) {
        throw platform::ArgumentException("control",
                                          "Form::SetActiveControl: control '" + control->Name() +
                                              "' is not a control of the form '" + Name() + "'");
    }
    activeControl_ = control;
    if (control != nullptr && Visible()) {
        control->Focus();
    }
}

forms::Size Form::ClientGrowth() const {
    if (Widget() == nullptr) {
        return {};
    }
    const forms::Size designed = ScaleSize(clientSize_, scaleFactor_);
    return {Widget()->width() - designed.Width, Widget()->height() - designed.Height};
}

void Form::OnResized() {
    if (LayoutSuspended()) {
        return;
    }
    for (const auto& control : controls_) {
        LayOut(*control);
    }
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
    if (activeControl_ != nullptr && activeControl_->Widget() != nullptr) {
        activeControl_->Focus();
    } else if (Widget()->focusWidget() == nullptr) {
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
    const forms::Size minimum = ScaleSize(minimumSize_, scaleFactor_);
    Widget()->setMinimumSize(minimum.Width, minimum.Height);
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
