// SPDX-License-Identifier: MIT
#include "platform/forms/Control.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QRect>
#include <QThread>
#include <QWidget>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/InvalidOperationException.h"
#include "platform/forms/Application.h"
#include "platform/forms/internal/AutoScale.h"

namespace IoPane::platform::forms {

// Calls waiting for the user-interface thread. Everything a call needs travels
// under this queue's lock, so the hand-over never depends on Qt's locking,
// which ThreadSanitizer cannot see. Qt only carries a bare event that tells the
// notifier, made on the user-interface thread with the widget, to drain.
struct Control::InvokeQueue {
    struct Call {
        std::function<void()> run;
        bool waited = true;  // false for BeginInvoke: nobody takes the outcome
        bool finished = false;
        bool refused = false;
        std::exception_ptr failure;
    };

    std::mutex lock;
    std::condition_variable finished;
    std::deque<std::shared_ptr<Call>> waiting;
    QObject* notifier = nullptr;  // null once disposal closed the queue

    void RunWaiting() {
        // Only the calls queued before this run: a call that queues another
        // from this thread must let the event loop turn before it runs.
        std::size_t queued = 0;
        {
            const std::lock_guard hold(lock);
            queued = waiting.size();
        }
        for (; queued > 0; --queued) {
            std::shared_ptr<Call> call;
            {
                const std::lock_guard hold(lock);
                if (waiting.empty()) {
                    return;
                }
                call = waiting.front();
                waiting.pop_front();
            }
            std::exception_ptr failure;
            try {
                call->run();
            } catch (...) {
                failure = std::current_exception();
            }
            if (!call->waited) {
                call.reset();
                if (failure) {
                    Application::OnThreadException(failure);
                }
                continue;
            }
            // Let go of the call under the lock, so the caller's copy is the
            // last and the call (and any exception in it) dies on its thread.
            const std::lock_guard hold(lock);
            call->failure = std::move(failure);
            call->finished = true;
            call.reset();
            finished.notify_all();
        }
    }

    void Close() {
        const std::lock_guard hold(lock);
        notifier = nullptr;
        for (const auto& call : waiting) {
            call->refused = true;
        }
        waiting.clear();
        finished.notify_all();
    }
};

namespace {

// Runs the waiting calls when the event loop delivers its event; the event
// itself, made on another thread, is never read. It dies with the widget,
// which a host may delete without the control knowing: it closes the queue
// first, so no other thread posts to it once it is going.
class InvokeNotifier : public QObject {
public:
    InvokeNotifier(QObject* parent, std::function<void()> runWaiting, std::function<void()> close)
        : QObject(parent), runWaiting_(std::move(runWaiting)), close_(std::move(close)) {}
    InvokeNotifier(const InvokeNotifier&) = delete;
    InvokeNotifier& operator=(const InvokeNotifier&) = delete;
    ~InvokeNotifier() override { close_(); }

protected:
    void customEvent(QEvent* /*event*/) override { runWaiting_(); }

private:
    std::function<void()> runWaiting_;
    std::function<void()> close_;
};

const QEvent::Type kRunInvokes = static_cast<QEvent::Type>(QEvent::registerEventType());

bool OnUserInterfaceThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

Control::Control(const std::function<QWidget*()>& makeWidget)
    : invokes_(std::make_shared<InvokeQueue>()) {
    Application::EnsureStarted();
    widget_ = makeWidget();
    const std::weak_ptr<InvokeQueue> queue = invokes_;
    invokes_->notifier = new InvokeNotifier(
        widget_.data(),
        [queue] {
            if (auto alive = queue.lock()) {
                alive->RunWaiting();
            }
        },
        [queue] {
            if (auto alive = queue.lock()) {
                alive->Close();
            }
        });
}

Control::~Control() {
    if (!IsDisposed()) {
        Control::Dispose(true);
    }
}

QWidget* Control::Widget() const noexcept {
    return widget_.data();
}

void Control::SetName(std::string name) {
    if (name == name_) {
        return;
    }
    name_ = std::move(name);
    if (widget_) {
        widget_->setObjectName(QString::fromStdString(name_));
    }
}

void Control::SetText(std::string text) {
    if (text == text_) {
        return;
    }
    text_ = std::move(text);
    if (widget_) {
        MirrorText();
    }
}

void Control::SetLocation(Point location) {
    if (location == location_) {
        return;
    }
    location_ = location;
    ApplyGeometry();
}

void Control::SetSize(forms::Size size) {
    if (size == size_) {
        return;
    }
    size_ = size;
    ApplyGeometry();
}

void Control::SetTabIndex(int tabIndex) {
    tabIndex_ = tabIndex;
    if (parent_ != nullptr && !parent_->LayoutSuspended()) {
        parent_->OnTabOrderChanged();
    }
}

void Control::SetTabStop(bool tabStop) {
    tabStop_ = tabStop;
    ApplyFocusPolicy();
}

void Control::ApplyFocusPolicy() {
    if (widget_ && widget_->focusPolicy() != Qt::NoFocus) {
        widget_->setFocusPolicy(TabStop() ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void Control::SetAnchor(AnchorStyles anchor) {
    if (anchor == anchor_) {
        return;
    }
    anchor_ = anchor;
    ApplyGeometry();
}

void Control::Focus() {
    if (widget_) {
        widget_->setFocus(Qt::OtherFocusReason);
    }
}

bool Control::ContainsFocus() const {
    const QWidget* focus = QApplication::focusWidget();
    return widget_ && focus != nullptr && (focus == widget_ || widget_->isAncestorOf(focus));
}

bool Control::Shown() const {
    return widget_ && !widget_->isHidden();
}

void Control::SetShown(bool shown) {
    if (widget_) {
        widget_->setVisible(shown);
    }
}

void Control::Invoke(const std::function<void()>& call) {
    // Only the user-interface thread may read the name.
    const auto refuse = [](const std::string& name) {
        return platform::ObjectDisposedException(
            name, "Control::Invoke: the control '" + name + "' is disposed");
    };
    if (OnUserInterfaceThread()) {
        if (IsDisposed() || !widget_) {
            throw refuse(Name());
        }
        call();
        return;
    }
    auto queued = std::make_shared<InvokeQueue::Call>();
    queued->run = call;
    std::unique_lock hold(invokes_->lock);
    if (invokes_->notifier == nullptr) {
        throw refuse({});
    }
    invokes_->waiting.push_back(queued);
    // The notifier is alive while the queue is open: disposal, or the
    // notifier's own end with a widget someone else deleted, closes the queue
    // under this lock before the notifier goes.
    QCoreApplication::postEvent(invokes_->notifier, new QEvent(kRunInvokes));
    invokes_->finished.wait(hold, [&] { return queued->finished || queued->refused; });
    if (queued->refused) {
        throw refuse({});
    }
    if (queued->failure) {
        std::rethrow_exception(queued->failure);
    }
}

void Control::BeginInvoke(std::function<void()> call) {
    auto queued = std::make_shared<InvokeQueue::Call>();
    queued->run = std::move(call);
    queued->waited = false;
    const std::lock_guard hold(invokes_->lock);
    if (invokes_->notifier == nullptr) {
        throw platform::ObjectDisposedException({},
                                                "Control::BeginInvoke: the control is disposed");
    }
    invokes_->waiting.push_back(std::move(queued));
    QCoreApplication::postEvent(invokes_->notifier, new QEvent(kRunInvokes));
}

void Control::RunPendingInvokes() {
    invokes_->RunWaiting();
}

void Control::ApplyGeometry() {
    if (!widget_) {
        return;
    }
    SizeF factor{1, 1};
    forms::Size growth;
    if (parent_ != nullptr) {
        if (parent_->LayoutSuspended()) {
            return;
        }
        factor = parent_->ScaleFactor();
        growth = parent_->ClientGrowth();
    }
    Point at = ScalePoint(location_, factor);
    forms::Size size = ScreenSize(factor);
    ApplyAnchor(anchor_, growth, at, size);
    widget_->setGeometry(QRect(at.X, at.Y, size.Width, size.Height));
}

forms::Size Control::ScreenSize(SizeF factor) const {
    return ScaleSize(size_, factor);
}

void Control::Dispose(bool disposing) {
    invokes_->Close();
    delete widget_.data();
    widget_.clear();
    Component::Dispose(disposing);
}

void ControlParent::LayOut(Control& child) {
    child.ApplyGeometry();
}

void ControlParent::Adopt(Control& child) {
    Control& self = ParentControl();
    if (!child.widget_ || !self.widget_) {
        throw platform::ObjectDisposedException(
            child.Name(), "Controls.Add: the control or the form is disposed");
    }
    child.parent_ = this;
    child.widget_->setParent(self.widget_.data());
    child.widget_->show();
}

}  // namespace IoPane::platform::forms
