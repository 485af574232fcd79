// SPDX-License-Identifier: MIT
#include "platform/forms/FindBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <exception>

#include "platform/forms/Application.h"
#include "platform/forms/internal/AccessibilityEvents.h"

namespace IoPane::platform::forms {

// The bar's widget: one row while it is wide enough, and otherwise two, the
// options on the second; its height for a width says which.
class FindBarWidget : public QWidget {
public:
    FindBarWidget() {
        auto* rows = new QVBoxLayout(this);
        rows->setContentsMargins(4, 2, 4, 2);
        rows->setSpacing(0);
        first = new QHBoxLayout;
        second = new QHBoxLayout;
        rows->addLayout(first);
        rows->addLayout(second);
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QMargins margins = layout()->contentsMargins();
        const int row = first->sizeHint().height();
        const int options = optionsRow.empty() ? 0 : optionsRow.front()->sizeHint().height();
        const int one = std::max(row, options) + margins.top() + margins.bottom();
        return width >= OneRowWidth() ? one : one + options + 2;
    }
    QSize minimumSizeHint() const override {
        return {TwoRowWidth(), heightForWidth(TwoRowWidth())};
    }
    QSize sizeHint() const override {
        const int width = OneRowWidth();
        return {width, heightForWidth(width)};
    }

    // The widths the parts need in one row, and in two.
    int OneRowWidth() const {
        int width = 0;
        for (QWidget* part : optionsRow) {
            width += part->sizeHint().width() + Spacing();
        }
        for (QWidget* part : mainRow) {
            width += part->minimumSizeHint().width() + Spacing();
        }
        const QMargins margins = layout()->contentsMargins();
        return width + margins.left() + margins.right();
    }
    int TwoRowWidth() const {
        int main = 0;
        for (QWidget* part : mainRow) {
            main += part->minimumSizeHint().width() + Spacing();
        }
        int options = 0;
        for (QWidget* part : optionsRow) {
            options += part->sizeHint().width() + Spacing();
        }
        const QMargins margins = layout()->contentsMargins();
        return std::max(main, options) + margins.left() + margins.right();
    }
    int Spacing() const { return std::max(first->spacing(), 0); }

    // Puts the parts in their rows for the width the bar has now.
    void Arrange() {
        const bool one = width() >= OneRowWidth();
        if (arranged && one == oneRow) {
            return;
        }
        arranged = true;
        oneRow = one;
        for (QWidget* part : mainRow) {
            first->removeWidget(part);
        }
        for (QWidget* part : optionsRow) {
            first->removeWidget(part);
            second->removeWidget(part);
        }
        // Search box, options, status, Previous, Next, Close; or the options below.
        first->addWidget(mainRow[0], 3);
        for (QWidget* part : optionsRow) {
            (one ? first : second)->addWidget(part);
        }
        if (!one) {
            second->addStretch(1);
        } else {
            while (QLayoutItem* item = second->takeAt(0)) {
                delete item;
            }
        }
        first->addWidget(mainRow[1], 1);
        for (std::size_t i = 2; i < mainRow.size(); ++i) {
            first->addWidget(mainRow[i]);
        }
        // Tab follows the eye: along the first row, then the second.
        std::vector<QWidget*> order{mainRow[0]};
        if (one) {
            order.insert(order.end(), optionsRow.begin(), optionsRow.end());
        }
        order.insert(order.end(), mainRow.begin() + 2, mainRow.end());
        if (!one) {
            order.insert(order.end(), optionsRow.begin(), optionsRow.end());
        }
        for (std::size_t i = 1; i < order.size(); ++i) {
            QWidget::setTabOrder(order[i - 1], order[i]);
        }
    }

    QHBoxLayout* first;
    QHBoxLayout* second;
    std::vector<QWidget*> mainRow;     // search box, status, Previous, Next, Close
    std::vector<QWidget*> optionsRow;  // Match case, Whole word, Regular expression
    bool arranged = false;
    bool oneRow = true;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        Arrange();
    }
};

FindBar::FindBar()
    : Control([] {
          auto* bar = new FindBarWidget;
          bar->setAccessibleName(QStringLiteral("Find"));
          return bar;
      }),
      search_(std::make_shared<TextBox>()),
      matchCase_(std::make_shared<CheckBox>()),
      wholeWord_(std::make_shared<CheckBox>()),
      regularExpression_(std::make_shared<CheckBox>()),
      status_(std::make_shared<Label>()),
      previous_(std::make_shared<Button>()),
      next_(std::make_shared<Button>()),
      close_(std::make_shared<Button>()) {
    auto* edit = static_cast<QLineEdit*>(search_->Widget());
    edit->setAccessibleName(QStringLiteral("Find"));
    edit->setPlaceholderText(QStringLiteral("Find"));
    matchCase_->SetText("Match &case");
    wholeWord_->SetText("&Whole word");
    regularExpression_->SetText("Regular e&xpression");
    status_->Widget()->setAccessibleDescription(QStringLiteral("Find status"));
    status_->Widget()->setMinimumWidth(
        status_->Widget()->fontMetrics().horizontalAdvance(QStringLiteral("00000 of 00000")));
    previous_->SetText("&Previous");
    next_->SetText("&Next");
    close_->SetText("\u00D7");
    close_->SetAccessibleName("Close find bar");
    close_->Widget()->setToolTip(QStringLiteral("Close (Esc)"));

    auto* bar = static_cast<FindBarWidget*>(Widget());
    bar->mainRow = {search_->Widget(), status_->Widget(), previous_->Widget(), next_->Widget(),
                    close_->Widget()};
    bar->optionsRow = {matchCase_->Widget(), wholeWord_->Widget(), regularExpression_->Widget()};
    bar->Arrange();
    Widget()->setFocusProxy(search_->Widget());

    QObject::connect(edit, &QLineEdit::textChanged, Widget(), [this] { Raise(SearchChanged); });
    for (CheckBox* option : {matchCase_.get(), wholeWord_.get(), regularExpression_.get()}) {
        option->CheckedChanged += [this](Control&, EventArgs&) { OnOptionChanged(); };
    }
    previous_->Click += [this](Control&, EventArgs&) { Raise(FindPrevious); };
    next_->Click += [this](Control&, EventArgs&) { Raise(FindNext); };
    close_->Click += [this](Control&, EventArgs&) { Close(); };

    // Enter belongs to the box (on a button it clicks the button); F3 and
    // Escape to the whole bar.
    const auto on = [this](Control& scope, const char* keys, const Event<EventArgs>& event) {
        auto shortcut = std::make_unique<Shortcut>(scope, keys);
        shortcut->Activated += [this, &event](Control&, EventArgs&) { Raise(event); };
        shortcuts_.push_back(std::move(shortcut));
    };
    for (const char* keys : {"Return", "Enter"}) {
        on(*search_, keys, FindNext);
    }
    for (const char* keys : {"Shift+Return", "Shift+Enter"}) {
        on(*search_, keys, FindPrevious);
    }
    on(*this, "F3", FindNext);
    on(*this, "Shift+F3", FindPrevious);
    auto escape = std::make_unique<Shortcut>(*this, "Esc");
    escape->Activated += [this](Control&, EventArgs&) { Close(); };
    shortcuts_.push_back(std::move(escape));
}

FindBar::~FindBar() {
    if (!IsDisposed()) {
        FindBar::Dispose(true);
    }
}

void FindBar::SetSearchText(std::string text) {
    search_->SetText(std::move(text));
}

FindOptions FindBar::Options() const noexcept {
    return {.matchCase = matchCase_->Checked(),
            .wholeWord = wholeWord_->Checked(),
            .regularExpression = regularExpression_->Checked()};
}

void FindBar::SetOptions(FindOptions options) {
    const bool changed = options != Options();
    settingOptions_ = true;
    try {
        matchCase_->SetChecked(options.matchCase);
        wholeWord_->SetChecked(options.wholeWord);
        regularExpression_->SetChecked(options.regularExpression);
    } catch (...) {
        settingOptions_ = false;
        throw;
    }
    settingOptions_ = false;
    if (changed) {
        Raise(SearchChanged);
    }
}

void FindBar::SetStatus(std::string status) {
    if (status == status_->Text()) {
        return;
    }
    status_->SetText(std::move(status));
    if (QWidget* label = status_->Widget()) {
        // What a screen reader announces: the status's name has changed.
        RaiseAccessibilityEvent(label, QAccessible::NameChanged);
    }
}

bool FindBar::IsOpen() const {
    return Widget() != nullptr && !Widget()->isHidden();
}

void FindBar::Open() {
    if (QWidget* bar = Widget()) {
        bar->show();
        search_->Focus();
        static_cast<QLineEdit*>(search_->Widget())->selectAll();
    }
}

void FindBar::Close() {
    if (!IsOpen()) {
        return;
    }
    Widget()->hide();
    Raise(Closed);
}

void FindBar::Raise(const Event<EventArgs>& event) {
    try {
        EventArgs args;
        event.Raise(*this, args);
    } catch (...) {
        // Exceptions cannot cross Qt's event loop.
        Application::OnThreadException(std::current_exception());
    }
}

void FindBar::OnOptionChanged() {
    if (!settingOptions_) {
        Raise(SearchChanged);
    }
}

forms::Size FindBar::ScreenSize(SizeF factor) const {
    forms::Size size = Control::ScreenSize(factor);
    if (Widget() != nullptr) {
        const QSize hint = Widget()->sizeHint();
        if (size.Width == 0) {
            size.Width = hint.width();
        }
        if (size.Height == 0) {
            size.Height = hint.height();
        }
    }
    return size;
}

void FindBar::Dispose(bool disposing) {
    shortcuts_.clear();
    for (Control* part : std::initializer_list<Control*>{
             search_.get(), matchCase_.get(), wholeWord_.get(), regularExpression_.get(),
             status_.get(), previous_.get(), next_.get(), close_.get()}) {
        part->Dispose();
    }
    Control::Dispose(disposing);
}

}  // namespace IoPane::platform::forms
