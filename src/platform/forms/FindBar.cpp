// SPDX-License-Identifier: MIT
#include "platform/forms/FindBar.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QShortcutEvent>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <exception>

#include "platform/forms/Application.h"
#include "platform/forms/internal/AccessibilityEvents.h"

namespace IoPane::platform::forms {

// The bar's widget: one row while it is wide enough to leave the search box
// a comfortable width, and otherwise two, the options and the status on the
// second; its height for a width says which, whatever the status says. The
// search box takes whatever room its row has. In one row the status takes
// the width of its text out of that room, down to the box's comfortable
// width; in two it has the rest of the second row to itself, or in a bar
// too narrow even for that, a fixed place before Previous. Past that it is
// elided with the whole text in its tooltip, so that no message changes the
// bar's rows or hides behind the buttons.
class FindBarWidget : public QWidget {
public:
    // What the search box keeps for itself in a row, in average characters.
    static constexpr int kFieldCharacters = 20;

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
        int options = optionsRow.empty() ? 0 : optionsRow.front()->sizeHint().height();
        if (status != nullptr) {
            options = std::max(options, status->sizeHint().height());
        }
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

    // The box's comfortable width.
    int FieldWidth() const {
        return mainRow.empty() ? 0
                               : mainRow[0]->fontMetrics().averageCharWidth() * kFieldCharacters;
    }
    // The width the status keeps whatever it says.
    int StatusReserve() const { return mainRow.size() > 1 ? mainRow[1]->minimumWidth() : 0; }
    // What the main row's parts but the box and the status take.
    int ButtonsWidth() const {
        int width = 0;
        for (std::size_t i = 2; i < mainRow.size(); ++i) {
            width += mainRow[i]->sizeHint().width() + Spacing();
        }
        return width;
    }
    int OptionsWidth() const {
        int width = 0;
        for (QWidget* part : optionsRow) {
            width += part->sizeHint().width() + Spacing();
        }
        return width;
    }

    // The widths the parts need in one row, and in two; neither depends on
    // the status's text.
    int OneRowWidth() const {
        const QMargins margins = layout()->contentsMargins();
        return OptionsWidth() + FieldWidth() + StatusReserve() + 2 * Spacing() + ButtonsWidth() +
               margins.left() + margins.right();
    }
    int TwoRowWidth() const {
        const int field = mainRow.empty() ? 0 : mainRow[0]->minimumSizeHint().width();
        const int main = field + StatusReserve() + 2 * Spacing() + ButtonsWidth();
        const QMargins margins = layout()->contentsMargins();
        return std::max(main, OptionsWidth()) + margins.left() + margins.right();
    }
    // Where the status goes: in the one row; below, after the options, when
    // the second row has its reserve to spare; else above, before Previous.
    enum class Place { OneRow, Below, Above };
    Place PlaceFor(int width) const {
        if (width >= OneRowWidth()) {
            return Place::OneRow;
        }
        const QMargins margins = layout()->contentsMargins();
        const int below = width - margins.left() - margins.right() - OptionsWidth();
        return below >= StatusReserve() ? Place::Below : Place::Above;
    }
    int Spacing() const { return std::max(first->spacing(), 0); }

    // Puts the parts in their rows for the width the bar has now.
    void Arrange() {
        const Place wanted = PlaceFor(width());
        if (!arranged || wanted != place) {
            Rearrange(wanted);
        }
        FitStatus();
    }

    // The status's text as it fits the room its row leaves it.
    void FitStatus() {
        if (status == nullptr) {
            return;
        }
        const QMargins margins = layout()->contentsMargins();
        const int inside = width() - margins.left() - margins.right();
        int room = StatusReserve();  // above, the box comes first
        if (place == Place::OneRow) {
            room = inside - OptionsWidth() - FieldWidth() - 2 * Spacing() - ButtonsWidth();
        } else if (place == Place::Below) {
            room = inside - OptionsWidth();
        }
        const QFontMetrics metrics = status->fontMetrics();
        const int frame = status->contentsMargins().left() + status->contentsMargins().right() +
                          2 * status->margin();
        // The bounding box may reach a pixel past the advance (QLabel sizes by it).
        const int text = std::max(metrics.horizontalAdvance(statusText),
                                  metrics.boundingRect(statusText).width() + 2);
        const int wanted = text + frame;
        const int fit = std::max(StatusReserve(), std::min(wanted, room));
        const QString shown = wanted <= fit
                                  ? statusText
                                  : metrics.elidedText(statusText, Qt::ElideRight, fit - frame);
        if (status->width() != fit || status->maximumWidth() != fit) {
            status->setFixedWidth(fit);
        }
        if (status->text() != shown) {
            status->setText(shown);
        }
        const QString tip = shown == statusText ? QString() : statusText;
        if (status->toolTip() != tip) {
            status->setToolTip(tip);
        }
    }

    QHBoxLayout* first;
    QHBoxLayout* second;
    std::vector<QWidget*> mainRow;     // search box, status, Previous, Next, Close
    std::vector<QWidget*> optionsRow;  // Match case, Whole word, Regular expression
    QLabel* status = nullptr;
    QString statusText;  // whole, as the owner set it
    bool arranged = false;
    Place place = Place::OneRow;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        Arrange();
    }
    // An option's mnemonic (Alt+C, Alt+W, Alt+X) toggles it and leaves the
    // keyboard where it was, in the search box as a rule: the user goes on
    // typing. A click or Tab still gives the option the keyboard.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Shortcut) {
            auto* option = qobject_cast<QAbstractButton*>(watched);
            if (option != nullptr && !static_cast<QShortcutEvent*>(event)->isAmbiguous() &&
                option->isEnabled()) {
                option->click();
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void Rearrange(Place where) {
        arranged = true;
        place = where;
        const bool one = where == Place::OneRow;
        for (QHBoxLayout* row : {first, second}) {
            while (QLayoutItem* item = row->takeAt(0)) {
                delete item;  // the layout's item only; the part stays
            }
        }
        // Search box, options, status, Previous, Next, Close; or the options
        // (and the status, if it has room there) below.
        first->addWidget(mainRow[0], 1);
        QHBoxLayout* rest = one ? first : second;
        for (QWidget* part : optionsRow) {
            rest->addWidget(part);
        }
        (where == Place::Above ? first : rest)->addWidget(mainRow[1]);
        if (!one) {
            second->addStretch(1);
        }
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
    regularExpression_->Widget()->setToolTip(QStringLiteral(
        "RE2 syntax, matched in time linear in the text: no look-around, back-references, "
        "possessive quantifiers or atomic groups"));
    status_->Widget()->setAccessibleDescription(QStringLiteral("Find status"));
    status_->Widget()->setMinimumWidth(
        status_->Widget()->fontMetrics().horizontalAdvance(QStringLiteral("00000 of 00000")));
    previous_->SetText("&Previous");
    next_->SetText("&Next");
    close_->SetText("\u00D7");
    close_->SetAccessibleName("Close find bar");
    close_->Widget()->setToolTip(QStringLiteral("Close (Esc)"));
    // A square: the width of a push button's text would be wasted on one sign.
    close_->Widget()->setFixedWidth(close_->Widget()->sizeHint().height());

    auto* bar = static_cast<FindBarWidget*>(Widget());
    bar->mainRow = {search_->Widget(), status_->Widget(), previous_->Widget(), next_->Widget(),
                    close_->Widget()};
    bar->optionsRow = {matchCase_->Widget(), wholeWord_->Widget(), regularExpression_->Widget()};
    bar->status = static_cast<QLabel*>(status_->Widget());
    for (QWidget* option : bar->optionsRow) {
        option->installEventFilter(bar);
    }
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
    if (auto* bar = static_cast<FindBarWidget*>(Widget())) {
        bar->statusText = QString::fromStdString(status_->Text());
        // Read whole, whatever part of it fits.
        bar->status->setAccessibleName(bar->statusText);
        bar->FitStatus();
    }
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
