// SPDX-License-Identifier: MIT
#include "platform/forms/RichTextBox.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/forms/Application.h"
#include "platform/forms/TextSurface.h"
#include "platform/forms/internal/FixedWidthFont.h"
#include "platform/forms/internal/KeySequenceText.h"
#include "platform/forms/internal/LineIndex.h"
#include "platform/forms/internal/LinkFinder.h"
#include "platform/forms/internal/PaneDocument.h"
#include "platform/forms/internal/PaneEditor.h"
#include "platform/forms/internal/PaneFind.h"
#include "platform/forms/internal/TextSearch.h"

namespace IoPane::platform::forms {

namespace {

PaneEditor* Editor(QWidget* widget) {
    return static_cast<PaneEditor*>(widget);
}

std::vector<TextSurface::Run> SurfaceRuns(std::span<const RichTextBox::TextRun> runs) {
    std::vector<TextSurface::Run> out;
    out.reserve(runs.size());
    for (const RichTextBox::TextRun& run : runs) {
        out.push_back(TextSurface::Run{run.text, run.style, run.link});
    }
    return out;
}

std::size_t CountLineFeeds(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Where the text after the `lines`-th line feed of `text` starts, or npos when
// it has fewer.
std::size_t AfterLineFeeds(std::string_view text, std::size_t lines) {
    std::size_t at = 0;
    for (; lines > 0; --lines) {
        const void* found = std::memchr(text.data() + at, '\n', text.size() - at);
        if (found == nullptr) {
            return std::string_view::npos;
        }
        at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
    }
    return at;
}

// The relative luminance of WCAG, which its contrast ratio is built on.
double Luminance(const QColor& colour) {
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double x = Luminance(a);
    const double y = Luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The base colours as terminals commonly draw them.
constexpr std::array<std::array<int, 3>, 16> kBaseColours{{{0, 0, 0},
                                                           {205, 0, 0},
                                                           {0, 205, 0},
                                                           {205, 205, 0},
                                                           {0, 0, 238},
                                                           {205, 0, 205},
                                                           {0, 205, 205},
                                                           {229, 229, 229},
                                                           {127, 127, 127},
                                                           {255, 0, 0},
                                                           {0, 255, 0},
                                                           {255, 255, 0},
                                                           {92, 92, 255},
                                                           {255, 0, 255},
                                                           {0, 255, 255},
                                                           {255, 255, 255}}};

// `colour`, made lighter or darker in steps, keeping its hue, until it has
// `contrast` with `base`.
QColor WithContrast(QColor colour, const QColor& base, double contrast) {
    const bool darken = Luminance(base) > 0.18;
    for (int step = 0; step < 100 && Contrast(colour, base) < contrast; ++step) {
        colour = darken ? colour.darker(105) : colour.lighter(105);
        if (!darken && colour.value() == 255 && colour.hsvSaturationF() > 0) {
            // Full brightness: only less saturation makes it lighter still.
            colour.setHsvF(colour.hsvHueF(), std::max(0.0F, colour.hsvSaturationF() - 0.05F), 1.0F);
        } else if (!darken && colour.value() == 0) {
            colour = QColor(16, 16, 16);
        }
    }
    return colour;
}

QColor Resolve(const TextColor& colour, const QPalette& palette) {
    switch (colour.kind) {
        case TextColor::Kind::Indexed:
            return RichTextBox::TerminalColor(colour.index, palette);
        case TextColor::Kind::Rgb:
            return QColor(colour.red, colour.green, colour.blue);
        case TextColor::Kind::Default:
            break;
    }
    return {};
}

std::size_t Mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t ColourKey(const TextColor& colour) {
    return (static_cast<std::size_t>(colour.kind) << 32) |
           (static_cast<std::size_t>(colour.index) << 24) |
           (static_cast<std::size_t>(colour.red) << 16) |
           (static_cast<std::size_t>(colour.green) << 8) | colour.blue;
}

}  // namespace

// The styles drawn so far, by number, and the formats that draw them on the
// pane's palette and font: the document keeps a style's number, not its
// format, per run.
struct RichTextBox::Formats {
    using Id = PaneDocument::StyleId;

    struct Key {
        TextStyle style;
        std::string link;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Hash {
        std::size_t operator()(const Key& key) const noexcept {
            const TextStyle& s = key.style;
            std::size_t seed = Mix(ColourKey(s.foreground), ColourKey(s.background));
            const unsigned flags = (s.bold ? 1U : 0U) | (s.faint ? 2U : 0U) | (s.italic ? 4U : 0U) |
                                   (s.underline ? 8U : 0U) | (s.reverse ? 16U : 0U) |
                                   (s.strike ? 32U : 0U) | (s.error ? 64U : 0U);
            seed = Mix(seed, flags);
            return Mix(seed, std::hash<std::string>{}(key.link));
        }
    };
    // Enough for every style and link a program's output uses; past it,
    // 24-bit colours are taken to the nearest of the 256 indexed ones and
    // links are drawn as text, so that a stream of new colours cannot grow
    // the table without end.
    static constexpr std::size_t kMost = 1 << 16;

    Id IdOf(TextStyle style, std::string_view link) {
        if (link.empty() && style == TextStyle::Normal) {
            return 0;
        }
        Key key{style, std::string(link)};
        if (const auto found = ids_.find(key); found != ids_.end()) {
            return found->second;
        }
        if (styles_.size() >= kMost) {
            key.style.foreground = Nearest(key.style.foreground);
            key.style.background = Nearest(key.style.background);
            key.link.clear();
            if (const auto found = ids_.find(key); found != ids_.end()) {
                return found->second;
            }
        }
        styles_.push_back(key);
        const auto id = static_cast<Id>(styles_.size());
        ids_.emplace(std::move(key), id);
        return id;
    }

    std::string_view LinkOf(Id id) const {
        return id == 0 || id > styles_.size() ? std::string_view() : styles_[id - 1].link;
    }

    QTextCharFormat FormatOf(Id id, const QPalette& palette, const QFont& font) {
        if (id == 0 || id > styles_.size()) {
            return {};
        }
        if (palette != palette_ || font != font_) {
            made_.clear();
            palette_ = palette;
            font_ = font;
        }
        if (made_.size() < styles_.size()) {
            made_.resize(styles_.size());
        }
        std::optional<QTextCharFormat>& format = made_[id - 1];
        if (!format) {
            const Key& key = styles_[id - 1];
            format = Format(key.style, key.link, palette, font);
        }
        return *format;
    }

    static TextColor Nearest(const TextColor& colour) {
        if (colour.kind != TextColor::Kind::Rgb) {
            return colour;
        }
        const auto step = [](std::uint8_t value) { return (value * 5 + 127) / 255; };
        return TextColor::Indexed(static_cast<std::uint8_t>(
            16 + 36 * step(colour.red) + 6 * step(colour.green) + step(colour.blue)));
    }

    std::unordered_map<Key, Id, Hash> ids_;
    std::vector<Key> styles_;                           // by id - 1
    std::vector<std::optional<QTextCharFormat>> made_;  // by id - 1, once made
    QPalette palette_;
    QFont font_;
};

RichTextBox::RichTextBox()
    : Control([this] {
          auto* editor = new PaneEditor(
              [this](int from, int to) { return QString::fromStdString(TextBetween(from, to)); },
              [this](int position) { return document_->LineAround(position); },
              [this] {
                  EventArgs args;
                  Resize.Raise(*this, args);
              });
          editor->SetDesignedFont(FixedWidthFont());
          // A pane that only grows gains nothing from undo steps but their memory.
          editor->setUndoRedoEnabled(false);
          editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
          return editor;
      }),
      formats_(std::make_unique<Formats>()),
      index_(std::make_unique<LineIndex>()),
      view_(std::make_unique<View>()) {
    auto* editor = Editor(Widget());
    document_ =
        std::make_unique<PaneDocument>(*editor->document(), [this](PaneDocument::StyleId style) {
            const auto* view = Editor(Widget());
            return view == nullptr ? QTextCharFormat()
                                   : formats_->FormatOf(style, view->palette(), view->font());
        });
    find_ = std::make_unique<PaneFind>(
        text_, *index_, [this] { OnFindStatus(); },
        [this](TextMatch match) {
            Select(match.offset, match.length);
            Redecorate();
        });
    editor->SetHooks(PaneEditor::Hooks{
        .beforePaint = [this] { Decorate(); },
        .followingChanged =
            [this] {
                if (Following()) {
                    SetUnseen(false);
                }
                EventArgs args;
                FollowingChanged.Raise(*this, args);
            },
        .key =
            [this](QKeyEvent* event) {
                if (RaiseKeyPress(*event)) {
                    return true;
                }
                const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
                if (!readOnly_ || !enter || event->modifiers() != Qt::NoModifier) {
                    return false;
                }
                const auto link = LinkAtCaret();
                if (link) {
                    ActivateLink(*link);
                }
                return link.has_value();
            },
        .click =
            [this](QMouseEvent* event) {
                if (!event->modifiers().testFlag(Qt::ControlModifier)) {
                    return false;
                }
                const QPoint at =
                    Editor(Widget())->viewport()->mapTo(Widget(), event->position().toPoint());
                const auto link = LinkAt(Point{at.x(), at.y()});
                if (link) {
                    ActivateLink(*link);
                }
                return link.has_value();
            },
        .hover =
            [this](QPoint at) {
                auto* pane = Editor(Widget());
                const QPoint inPane = pane->viewport()->mapTo(pane, at);
                pane->viewport()->setCursor(LinkAt(Point{inPane.x(), inPane.y()})
                                                ? Qt::PointingHandCursor
                                                : Qt::IBeamCursor);
            },
    });
}

RichTextBox::RichTextBox(std::unique_ptr<TextSurface> surface)
    : Control([&surface] {
          if (!surface || surface->Widget() == nullptr) {
              throw ArgumentException("surface",
                                      "RichTextBox: a surface must be given, with its widget");
          }
          return surface->Widget();
      }),
      formats_(std::make_unique<Formats>()),
      index_(std::make_unique<LineIndex>()),
      view_(std::make_unique<View>()),
      surface_(std::move(surface)) {
    surface_->SetDesignedFont(FixedWidthFont());
    surface_->Attach(TextSurface::Callbacks{
        .followingChanged =
            [this] {
                EventArgs args;
                FollowingChanged.Raise(*this, args);
            },
        .resized =
            [this] {
                EventArgs args;
                Resize.Raise(*this, args);
            },
        .key = [this](QKeyEvent* event) { return event != nullptr && RaiseKeyPress(*event); },
        .linkActivated = [this](const forms::Link& link) { ActivateLink(link); },
        .findChanged = [this] { OnFindStatus(); },
    });
}

RichTextBox::~RichTextBox() {
    if (surface_) {
        // The surface's widget reads what the surface keeps: it goes first.
        delete Widget();
    }
}

const std::string& RichTextBox::Text() const {
    if (!surface_) {
        return text_;
    }
    if (surfaceVersion_ != surface_->Version()) {
        surfaceText_ = surface_->Text();
        surfaceVersion_ = surface_->Version();
    }
    return surfaceText_;
}

bool RichTextBox::HasUnseenText() const noexcept {
    return surface_ ? surface_->HasUnseenText() : unseen_;
}

void RichTextBox::SetReadOnly(bool readOnly) {
    if (readOnly == readOnly_) {
        return;
    }
    readOnly_ = readOnly;
    if (surface_) {
        ApplyFocusPolicy();
        return;
    }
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

bool RichTextBox::Following() const noexcept {
    if (surface_) {
        return surface_->Following();
    }
    const auto* editor = Editor(Widget());
    return editor != nullptr && editor->Following();
}

bool RichTextBox::RaiseKeyPress(const QKeyEvent& event) {
    const std::u32string typed = TypedCharacters(event);
    bool handled = false;
    try {
        for (const char32_t character : typed) {
            KeyPressEventArgs args(character);
            KeyPress.Raise(*this, args);
            handled = handled || args.Handled();
        }
    } catch (...) {
        // Exceptions cannot cross Qt's event loop.
        Application::OnThreadException(std::current_exception());
    }
    return handled;
}

void RichTextBox::SetWordWrap(bool wrap) {
    if (wrap == wordWrap_) {
        return;
    }
    wordWrap_ = wrap;
    if (surface_) {
        surface_->SetWordWrap(wrap);
        return;
    }
    if (auto* editor = Editor(Widget())) {
        editor->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    }
}

int RichTextBox::Zoom() const {
    if (surface_) {
        return surface_->Zoom();
    }
    const auto* editor = Editor(Widget());
    return editor != nullptr ? editor->Zoom() : 0;
}

void RichTextBox::SetZoom(int steps) {
    if (steps < kLeastZoom || steps > kMostZoom) {
        throw ArgumentOutOfRangeException(
            "steps", "RichTextBox::SetZoom: " + std::to_string(steps) +
                         " steps are out of range; give " + std::to_string(kLeastZoom) + " to " +
                         std::to_string(kMostZoom));
    }
    if (surface_) {
        surface_->SetZoom(steps);
        return;
    }
    if (auto* editor = Editor(Widget())) {
        editor->SetZoom(steps);
    }
}

int RichTextBox::VisibleRows() const {
    if (surface_) {
        return surface_->VisibleRows();
    }
    auto* editor = Editor(Widget());
    if (editor == nullptr) {
        return 1;
    }
    const QFontMetricsF metrics(editor->font());
    return std::max(1, static_cast<int>(editor->ViewportSize().height() / metrics.lineSpacing()));
}

int RichTextBox::VisibleColumns() const {
    if (surface_) {
        return surface_->VisibleColumns();
    }
    auto* editor = Editor(Widget());
    if (editor == nullptr) {
        return 1;
    }
    const QFontMetricsF metrics(editor->font());
    const qreal margins = 2 * editor->document()->documentMargin();
    return std::max(1, static_cast<int>((editor->ViewportSize().width() - margins) /
                                        metrics.horizontalAdvance(u' ')));
}

void RichTextBox::SetText(std::string text) {
    if (surface_) {
        surface_->SetText(text);
        return;
    }
    if (text.size() > text_.size() && text.compare(0, text_.size(), text_) == 0) {
        AppendText(std::string_view(text).substr(text_.size()));
        return;
    }
    const bool had = !text_.empty();
    Control::SetText(std::move(text));
    lineFeeds_ = CountLineFeeds(text_);
    index_->Reset();
    ++textChanges_;
    find_->Restart();
    Trim();
    if (!text_.empty() || had) {
        SetUnseen(!Following() && !text_.empty());
    }
}

void RichTextBox::AppendText(std::string_view text, const TextStyle& style) {
    if (text.empty()) {
        return;
    }
    const TextRun run{text, style};
    ReplaceEnd(0, std::span(&run, 1));
}

int RichTextBox::LineCount() const noexcept {
    if (surface_) {
        return surface_->LineCount();
    }
    const bool open = !text_.empty() && text_.back() != '\n';
    return static_cast<int>(lineFeeds_) + (open ? 1 : 0);
}

void RichTextBox::SetMaximumLines(int lines) {
    if (lines < 0) {
        throw ArgumentOutOfRangeException(
            "lines", "RichTextBox::SetMaximumLines: the number of lines to keep is " +
                         std::to_string(lines) + "; it must be 0 (keep all) or more");
    }
    maximumLines_ = lines;
    if (surface_) {
        surface_->SetMaximumLines(lines);
        return;
    }
    Trim();
}

QColor RichTextBox::ErrorColor(const QPalette& palette) {
    // A dark and a light red; the one that stands out more from the pane's
    // base colour wins, so errors stay readable on light and dark palettes.
    const QColor dark(176, 0, 0);
    const QColor light(255, 120, 110);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    return Contrast(dark, base) >= Contrast(light, base) ? dark : light;
}

QColor RichTextBox::TerminalColor(int index, const QPalette& palette) {
    index = std::clamp(index, 0, 255);
    if (index < 16) {
        const auto& rgb = kBaseColours[static_cast<std::size_t>(index)];
        return WithContrast(QColor(rgb[0], rgb[1], rgb[2]),
                            palette.color(QPalette::Active, QPalette::Base), kBaseColourContrast);
    }
    if (index < 232) {
        // The 6 x 6 x 6 cube.
        const int cube = index - 16;
        const auto level = [](int step) { return step == 0 ? 0 : 55 + step * 40; };
        return QColor(level(cube / 36), level(cube / 6 % 6), level(cube % 6));
    }
    const int grey = 8 + (index - 232) * 10;
    return QColor(grey, grey, grey);
}

QTextCharFormat RichTextBox::Format(const TextStyle& style, std::string_view link,
                                    const QPalette& palette, const QFont& font) {
    QTextCharFormat format;
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    QColor foreground = Resolve(style.foreground, palette);
    QColor background = Resolve(style.background, palette);
    if (!foreground.isValid() && style.error) {
        foreground = ErrorColor(palette);
    }
    if (style.reverse) {
        const QColor front = foreground.isValid() ? foreground : text;
        foreground = background.isValid() ? background : base;
        background = front;
    }
    if (background.isValid() && !foreground.isValid()) {
        // The palette's text may not show on the program's background: take
        // whichever of black and white stands out more.
        foreground = Contrast(Qt::black, background) >= Contrast(Qt::white, background)
                         ? QColor(Qt::black)
                         : QColor(Qt::white);
    }
    if (style.faint) {
        const QColor front = foreground.isValid() ? foreground : text;
        const QColor back = background.isValid() ? background : base;
        foreground = QColor((front.red() + back.red()) / 2, (front.green() + back.green()) / 2,
                            (front.blue() + back.blue()) / 2);
    }
    if (foreground.isValid()) {
        format.setForeground(foreground);
    }
    if (background.isValid()) {
        format.setBackground(background);
    }
    if (style.bold) {
        format.setFontWeight(QFont::Bold);
        // Bold keeps the grid: where the bold face advances wider, its
        // letters move closer by the difference.
        QFont bold = font;
        bold.setBold(true);
        const qreal wider = QFontMetricsF(bold).horizontalAdvance(u'M') -
                            QFontMetricsF(font).horizontalAdvance(u'M');
        if (std::abs(wider) > 0.01) {
            format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            format.setFontLetterSpacing(-wider);
        }
    }
    if (style.italic) {
        format.setFontItalic(true);
    }
    if (style.underline) {
        format.setFontUnderline(true);
    }
    if (style.strike) {
        format.setFontStrikeOut(true);
    }
    if (!link.empty()) {
        format.setAnchor(true);
        format.setAnchorHref(QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size())));
        format.setFontUnderline(true);
    }
    return format;
}

void RichTextBox::MirrorText() {
    if (surface_) {
        return;  // the surface keeps the text
    }
    auto* editor = Editor(Widget());
    editor->BeginChange();
    document_->Clear();
    QTextCursor cursor(editor->document());
    cursor.beginEditBlock();
    document_->Append(cursor, text_);
    cursor.endEditBlock();
    editor->EndChange();
    if (editor->Following()) {
        editor->Follow();
    }
}

std::size_t RichTextBox::EndOfLines(std::size_t lines) const {
    return AfterLineFeeds(text_, lines);
}

void RichTextBox::ReplaceEnd(std::size_t length, std::span<const TextRun> runs) {
    const std::size_t size = surface_ ? surface_->TextSize() : text_.size();
    if (length > size) {
        throw ArgumentOutOfRangeException(
            "length", "RichTextBox::ReplaceEnd: cannot replace the last " + std::to_string(length) +
                          " bytes of a text of " + std::to_string(size) + " bytes");
    }
    if (surface_) {
        surface_->ReplaceEnd(length, SurfaceRuns(runs));
        return;
    }
    const std::size_t headSize = text_.size() - length;
    const std::size_t headFeeds =
        lineFeeds_ - CountLineFeeds(std::string_view(text_).substr(headSize));
    std::size_t runFeeds = 0;
    bool endsOpen = headSize > 0 && text_[headSize - 1] != '\n';
    for (const TextRun& run : runs) {
        runFeeds += CountLineFeeds(run.text);
        if (!run.text.empty()) {
            endsOpen = run.text.back() != '\n';
        }
    }
    const std::size_t lines = headFeeds + runFeeds + (endsOpen ? 1 : 0);
    const auto limit = static_cast<std::size_t>(maximumLines_);
    const std::size_t drop = limit > 0 && lines > limit ? lines - limit : 0;

    // Line feeds the limit takes from the runs: those runs are never drawn.
    std::size_t skipFeeds = drop > headFeeds ? drop - headFeeds : 0;
    std::size_t firstRun = 0;
    std::size_t firstOffset = 0;
    while (skipFeeds > 0 && firstRun < runs.size()) {
        const std::string_view text = runs[firstRun].text;
        const std::size_t feeds = CountLineFeeds(text);
        if (feeds < skipFeeds) {
            skipFeeds -= feeds;
            ++firstRun;
            continue;
        }
        firstOffset = AfterLineFeeds(text, skipFeeds);
        skipFeeds = 0;
    }
    // Past the head's own line feeds the limit takes the head's open line too.
    const bool headGoes = drop > headFeeds;
    const std::size_t headLines = headGoes ? 0 : drop;

    // What is known of lines and matches from the head on no longer holds.
    if (headGoes) {
        index_->DroppedFront(text_.size(), lineFeeds_ + 1);
    } else {
        index_->ChangedFrom(headSize);
    }
    // The document first: text_ still tells how much of it goes.
    if (auto* editor = Editor(Widget())) {
        editor->BeginChange();
        if (headGoes) {
            // Removing line by line costs far more than starting afresh.
            document_->Clear();
        }
        QTextCursor cursor(editor->document());
        cursor.beginEditBlock();
        if (!headGoes) {
            document_->RemoveTail(cursor, std::string_view(text_).substr(headSize));
        }
        std::vector<PaneDocument::Piece> pieces;
        pieces.reserve(runs.size() - std::min(firstRun, runs.size()));
        for (std::size_t i = firstRun; i < runs.size(); ++i) {
            pieces.push_back(
                PaneDocument::Piece{runs[i].text.substr(i == firstRun ? firstOffset : 0),
                                    formats_->IdOf(runs[i].style, runs[i].link)});
        }
        document_->Append(cursor, pieces);
        cursor.endEditBlock();
        // Trimmed as a change of its own: one change from the first block to
        // the last would have the editor clear the layout of every block.
        if (headLines > 0) {
            cursor.beginEditBlock();
            document_->RemoveFirstLines(cursor, headLines);
            cursor.endEditBlock();
        }
        editor->EndChange();
    }

    if (headGoes) {
        text_.clear();
    } else {
        text_.resize(headSize);
    }
    for (std::size_t i = firstRun; i < runs.size(); ++i) {
        text_.append(runs[i].text.substr(i == firstRun ? firstOffset : 0));
    }
    std::size_t frontBytes = 0;
    if (headLines > 0) {
        frontBytes = EndOfLines(headLines);
        text_.erase(0, frontBytes);
        index_->DroppedFront(frontBytes, headLines);
    }
    lineFeeds_ = headFeeds + runFeeds - drop;
    ++textChanges_;
    if (headGoes || headLines > 0) {
        find_->DroppedFront();
    }
    find_->ChangedFrom(headGoes ? 0 : headSize - frontBytes);
    if (auto* editor = Editor(Widget());
        editor != nullptr && changes_ == 0 && editor->Following()) {
        editor->Follow();
    }
    if (!runs.empty()) {
        SetUnseen(!Following());
    }
}

void RichTextBox::InsertAboveLastLine(std::span<const TextRun> runs) {
    std::size_t feeds = 0;
    const TextRun* last = nullptr;
    for (const TextRun& run : runs) {
        feeds += CountLineFeeds(run.text);
        if (!run.text.empty()) {
            last = &run;
        }
    }
    if (last == nullptr) {
        return;
    }
    if (last->text.back() != '\n') {
        throw ArgumentException("runs",
                                "RichTextBox::InsertAboveLastLine: the text inserted must be "
                                "whole lines, ending in a line feed");
    }
    if (surface_) {
        surface_->InsertAboveLastLine(SurfaceRuns(runs));
        return;
    }
    const std::size_t feed = text_.rfind('\n');
    const std::size_t at = feed == std::string::npos ? 0 : feed + 1;
    index_->ChangedFrom(at);
    BeginChanges();
    if (auto* editor = Editor(Widget())) {
        std::vector<PaneDocument::Piece> pieces;
        pieces.reserve(runs.size());
        for (const TextRun& run : runs) {
            pieces.push_back(PaneDocument::Piece{run.text, formats_->IdOf(run.style, run.link)});
        }
        QTextCursor cursor(editor->document());
        cursor.beginEditBlock();
        document_->InsertAboveLastLine(cursor, pieces);
        cursor.endEditBlock();
    }
    std::string inserted;
    for (const TextRun& run : runs) {
        inserted.append(run.text);
    }
    text_.insert(at, inserted);
    lineFeeds_ += feeds;
    ++textChanges_;
    const std::uint64_t dropped = index_->DroppedBytes();
    Trim();
    // The inserted lines, or what the limit left of them, are searched anew.
    const std::uint64_t trimmed = index_->DroppedBytes() - dropped;
    find_->ChangedFrom(trimmed >= at ? 0 : at - static_cast<std::size_t>(trimmed));
    SetUnseen(!Following());
    EndChanges();
}

void RichTextBox::BeginChanges(Pace pace) {
    if (surface_) {
        surface_->BeginChanges();
        return;
    }
    if (changes_++ > 0) {
        return;
    }
    pace_ = pace;
    if (auto* editor = Editor(Widget())) {
        editor->BeginChange();
        if (pace == Pace::Frames) {
            editor->BeginFramedChange();
        }
    }
}

void RichTextBox::EndChanges() {
    if (surface_) {
        surface_->EndChanges();
        return;
    }
    if (changes_ == 0 || --changes_ > 0) {
        return;
    }
    if (auto* editor = Editor(Widget())) {
        editor->EndChange();
        if (pace_ == Pace::Frames) {
            editor->EndFramedChange();
        } else if (editor->Following()) {
            editor->Follow();
        }
    }
}

void RichTextBox::Trim() {
    const auto limit = static_cast<std::size_t>(maximumLines_);
    const auto lines = static_cast<std::size_t>(LineCount());
    if (limit == 0 || lines <= limit) {
        return;
    }
    const std::size_t drop = lines - limit;
    if (auto* editor = Editor(Widget())) {
        editor->BeginChange();
        QTextCursor cursor(editor->document());
        cursor.beginEditBlock();
        document_->RemoveFirstLines(cursor, drop);
        cursor.endEditBlock();
        editor->EndChange();
        if (changes_ == 0 && editor->Following()) {
            editor->Follow();
        }
    }
    const std::size_t bytes = EndOfLines(drop);
    text_.erase(0, bytes);
    lineFeeds_ -= drop;
    index_->DroppedFront(bytes, drop);
    ++textChanges_;
    find_->DroppedFront();
}

std::size_t RichTextBox::OffsetOf(std::size_t line, std::size_t column) const {
    std::size_t at = index_->StartOfLine(text_, lineFeeds_, line);
    // Columns count UTF-16 units: a character of four UTF-8 bytes takes two.
    while (column > 0 && at < text_.size() && text_[at] != '\n') {
        const auto lead = static_cast<unsigned char>(text_[at]);
        const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        column -= std::min<std::size_t>(column, bytes == 4 ? 2 : 1);
        at = std::min(at + bytes, text_.size());
    }
    return at;
}

std::string RichTextBox::TextBetween(int from, int to) const {
    if (from > to) {
        std::swap(from, to);
    }
    const PaneDocument::Place start = document_->PlaceOf(from);
    const PaneDocument::Place end = document_->PlaceOf(to);
    const std::size_t first = OffsetOf(start.line, start.column);
    const std::size_t last = OffsetOf(end.line, end.column);
    return text_.substr(first, last - std::min(first, last));
}

// What was last drawn over the text, and for which view: it is found again
// only when the view, the text or the find changed.
struct RichTextBox::View {
    struct Key {
        int first = -1;
        int last = -1;
        QSize size;
        int scrolledAcross = 0;
        std::uint64_t textChanges = 0;
        std::uint64_t findChanges = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    // What each drawn range is, to tell whether anything changed.
    struct Drawn {
        int start;
        int end;
        int kind;
        friend bool operator==(const Drawn&, const Drawn&) = default;
    };
    Key key;
    std::vector<Drawn> drawn;
};

struct RichTextBox::ViewLink {
    int start;  // document positions
    int end;
    forms::Link link;
};

// Keeps the pane's overlays over its bottom edge, in the form's widget: their
// place follows the pane's, and the view's room for the bar follows whether
// it is shown.
class RichTextBox::Overlays : public QObject {
public:
    Overlays(QAbstractScrollArea& pane, std::function<void(int)> bottomMargin, Control* bar,
             Control* corner)
        : pane_(&pane),
          bottomMargin_(std::move(bottomMargin)),
          bar_(bar != nullptr ? bar->Widget() : nullptr),
          corner_(corner != nullptr ? corner->Widget() : nullptr) {
        QWidget* window = pane.parentWidget();
        pane.installEventFilter(this);
        for (QWidget* overlay : {bar_.data(), corner_.data()}) {
            if (overlay != nullptr) {
                overlay->setParent(window);
                overlay->hide();
                overlay->installEventFilter(this);
            }
        }
        Place();
    }

    ~Overlays() override {
        for (QObject* watched :
             {static_cast<QObject*>(pane_.data()), static_cast<QObject*>(bar_.data()),
              static_cast<QObject*>(corner_.data())}) {
            if (watched != nullptr) {
                watched->removeEventFilter(this);
            }
        }
    }

    void Place() {
        if (pane_ == nullptr) {
            return;
        }
        const QRect pane = pane_->geometry();
        const QRect view = pane_->viewport()->geometry();
        // The view's width, inside the pane's frame, so that the scroll bar stays in reach.
        const int left = pane.x() + view.x();
        const int width = view.width();
        int bottom = pane.y() + pane.height() - pane_->frameWidth();
        int margin = 0;
        if (bar_ != nullptr && !bar_->isHidden()) {
            const int height =
                bar_->hasHeightForWidth() ? bar_->heightForWidth(width) : bar_->sizeHint().height();
            bar_->setGeometry(left, bottom - height, width, height);
            bar_->raise();
            bottom -= height;
            margin = height;
        }
        if (margin != margin_) {
            margin_ = margin;
            if (bottomMargin_) {
                bottomMargin_(margin);
            }
        }
        if (corner_ != nullptr && !corner_->isHidden()) {
            const QSize size = corner_->sizeHint();
            const int gap = 4;
            corner_->setGeometry(left + width - size.width() - gap, bottom - size.height() - gap,
                                 size.width(), size.height());
            corner_->raise();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
                if (watched == pane_) {
                    Place();
                }
                break;
            case QEvent::Show:
            case QEvent::Hide:
                if (watched != pane_) {
                    Place();
                    if (event->type() == QEvent::Show) {
                        ChainAfterPane();
                    }
                }
                break;
            case QEvent::LayoutRequest:
                if (watched == bar_) {
                    Place();
                }
                break;
            default:
                break;
        }
        return false;
    }

private:
    // Tab from the pane reaches the corner control, then every part of the bar.
    void ChainAfterPane() {
        QWidget* previous = pane_;
        for (QWidget* overlay : {corner_.data(), bar_.data()}) {
            if (overlay == nullptr || overlay->isHidden()) {
                continue;
            }
            std::vector<QWidget*> parts;
            if (overlay->focusPolicy() & Qt::TabFocus) {
                parts.push_back(overlay);
            }
            for (QWidget* child : overlay->findChildren<QWidget*>()) {
                if ((child->focusPolicy() & Qt::TabFocus) != 0) {
                    parts.push_back(child);
                }
            }
            // In the overlay's own order.
            std::vector<QWidget*> ordered;
            QWidget* walk = parts.empty() ? nullptr : parts.front();
            for (std::size_t guard = 0; walk != nullptr && guard < 4 * parts.size() + 8; ++guard) {
                if (std::find(parts.begin(), parts.end(), walk) != parts.end() &&
                    std::find(ordered.begin(), ordered.end(), walk) == ordered.end()) {
                    ordered.push_back(walk);
                }
                walk = walk->nextInFocusChain();
                if (walk == parts.front()) {
                    break;
                }
            }
            for (QWidget* part : ordered) {
                QWidget::setTabOrder(previous, part);
                previous = part;
            }
        }
    }

    QPointer<QAbstractScrollArea> pane_;
    std::function<void(int)> bottomMargin_;
    QPointer<QWidget> bar_;
    QPointer<QWidget> corner_;
    int margin_ = 0;
};

void RichTextBox::SetOverlays(Control* bottomBar, Control* corner) {
    auto* area = qobject_cast<QAbstractScrollArea*>(Widget());
    if (area == nullptr || area->parentWidget() == nullptr) {
        throw InvalidOperationException(
            "RichTextBox::SetOverlays: the pane must be on a form before controls go over it");
    }
    std::function<void(int)> margin;
    if (surface_) {
        margin = [surface = surface_.get()](int height) { surface->SetBottomMargin(height); };
    } else {
        margin = [editor = QPointer<PaneEditor>(Editor(area))](int height) {
            if (editor != nullptr) {
                editor->SetBottomMargin(height);
            }
        };
    }
    overlays_.reset();
    overlays_ = std::make_unique<Overlays>(*area, std::move(margin), bottomBar, corner);
}

void RichTextBox::SetUnseen(bool unseen) {
    if (unseen == unseen_) {
        return;
    }
    unseen_ = unseen;
    EventArgs args;
    FollowingChanged.Raise(*this, args);
}

void RichTextBox::Follow() {
    if (surface_) {
        surface_->Follow();
        return;
    }
    if (auto* editor = Editor(Widget())) {
        editor->Follow();
    }
    SetUnseen(false);
}

bool RichTextBox::HasSelection() const {
    if (surface_) {
        return surface_->HasSelection();
    }
    const auto* editor = Editor(Widget());
    return editor != nullptr && editor->textCursor().hasSelection();
}

void RichTextBox::Copy() {
    if (surface_) {
        surface_->Copy();
        return;
    }
    if (auto* editor = Editor(Widget())) {
        editor->copy();
    }
}

void RichTextBox::SelectAll() {
    if (surface_) {
        surface_->SelectAll();
        return;
    }
    if (auto* editor = Editor(Widget())) {
        editor->selectAll();
    }
}

void RichTextBox::ActivateLink(const forms::Link& link) {
    try {
        LinkActivatedEventArgs args(link);
        LinkActivated.Raise(*this, args);
    } catch (...) {
        // Exceptions cannot cross Qt's event loop.
        Application::OnThreadException(std::current_exception());
    }
}

std::size_t RichTextBox::OffsetOfPosition(int position) const {
    const PaneDocument::Place place = document_->PlaceOf(position);
    return OffsetOf(place.line, place.column);
}

int RichTextBox::PositionOfOffset(std::size_t offset) const {
    offset = std::min(offset, text_.size());
    const std::size_t line = index_->LineOf(text_, lineFeeds_, offset);
    std::size_t at = index_->StartOfLine(text_, lineFeeds_, line);
    std::size_t column = 0;
    while (at < offset) {
        const auto lead = static_cast<unsigned char>(text_[at]);
        const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        column += bytes == 4 ? 2 : 1;
        at += bytes;
    }
    return document_->PositionOf(PaneDocument::Place{line, column});
}

void RichTextBox::Select(std::size_t offset, std::size_t length) {
    auto* editor = Editor(Widget());
    if (editor == nullptr) {
        return;
    }
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(PositionOfOffset(offset));
    cursor.setPosition(PositionOfOffset(offset + length), QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    editor->ShowCaret();
}

void RichTextBox::Redecorate() {
    ++findChanges_;
    if (auto* editor = Editor(Widget())) {
        editor->viewport()->update();
    }
}

void RichTextBox::SetFind(std::string_view pattern, FindOptions options) {
    if (surface_) {
        surface_->SetHighlights(pattern, options);
        if (!pattern.empty()) {
            surface_->FindAsTyped(pattern, options);
        }
        OnFindStatus();
        return;
    }
    if (pattern.empty()) {
        ClearFind();
        return;
    }
    highlight_ = true;
    std::optional<std::size_t> anchor;
    if (const auto* editor = Editor(Widget())) {
        anchor = OffsetOfPosition(editor->cursorForPosition(QPoint(0, 0)).position());
    }
    find_->Start(pattern, options, anchor);
    Redecorate();
}

void RichTextBox::ClearFind() {
    if (surface_) {
        surface_->SetHighlights({}, FindOptions{});
        OnFindStatus();
        return;
    }
    const bool was = highlight_ || find_->Active();
    highlight_ = false;
    find_->Stop();
    if (was) {
        Redecorate();
    }
}

RichTextBox::FindStatus RichTextBox::GetFindStatus() const {
    if (surface_) {
        TextSurface::Count count = surface_->CountMatches();
        return FindStatus{count.matches, count.current, count.complete, std::move(count.error)};
    }
    const PaneFind::Status status = find_->GetStatus();
    return FindStatus{status.matches, status.current, status.complete, status.error};
}

void RichTextBox::OnFindStatus() {
    EventArgs args;
    FindStatusChanged.Raise(*this, args);
}

bool RichTextBox::FindNext(std::string_view pattern, FindOptions options) {
    return Step(pattern, options, true);
}

bool RichTextBox::FindPrevious(std::string_view pattern, FindOptions options) {
    return Step(pattern, options, false);
}

bool RichTextBox::Step(std::string_view pattern, FindOptions options, bool forward) {
    if (surface_) {
        const bool found = surface_->Find(pattern, options, forward);
        if (found) {
            OnFindStatus();
        }
        return found;
    }
    auto* editor = Editor(Widget());
    if (editor == nullptr || pattern.empty()) {
        return false;
    }
    const QTextCursor cursor = editor->textCursor();
    const std::size_t start = OffsetOfPosition(cursor.selectionStart());
    const std::size_t end = OffsetOfPosition(cursor.selectionEnd());
    std::optional<TextMatch> found;
    const auto selected = [&](const std::optional<TextMatch>& m) {
        return m && m->offset == start && m->offset + m->length == end;
    };
    if (find_->Is(pattern, options)) {
        found = forward ? find_->Next(end) : find_->Previous(start);
        // An empty match where the caret is: the next one is further on.
        if (selected(found) && found->length == 0) {
            found = forward ? find_->Next(end + 1) : find_->Previous(start == 0 ? 0 : start - 1);
        }
    } else {
        TextSearch search(pattern, options);
        found = forward ? search.FindNext(text_, end) : search.FindPrevious(text_, start);
        if (selected(found) && found->length == 0) {
            found = forward ? search.FindNext(text_, std::min(end + 1, text_.size()))
                            : search.FindPrevious(text_, start == 0 ? 0 : start - 1);
        }
    }
    if (!found) {
        return false;
    }
    Select(found->offset, found->length);
    Redecorate();
    return true;
}

std::vector<RichTextBox::ViewLink> RichTextBox::LinksInLine(std::size_t line, std::size_t from,
                                                            std::size_t to) const {
    std::vector<ViewLink> links;
    const QTextDocument* document = Editor(Widget())->document();
    const int lineEnd = document_->PositionOf(PaneDocument::Place{line, SIZE_MAX});
    const std::size_t lineLength = document_->PlaceOf(lineEnd).column;
    constexpr auto kMargin = static_cast<std::size_t>(kMaxLinkLength) + 1;
    const std::size_t first = from > kMargin ? from - kMargin : 0;
    const std::size_t last =
        to >= lineLength - std::min(lineLength, kMargin) ? lineLength : to + kMargin;
    if (first >= last) {
        return links;
    }
    // The window's text from the blocks that draw it: the pieces of one line
    // follow each other, their breaks no part of any block's text.
    const int start = document_->PositionOf(PaneDocument::Place{line, first});
    const int stop = document_->PositionOf(PaneDocument::Place{line, last});
    QString text;
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() <= stop;
         block = block.next()) {
        const QString blockText = block.text();
        const int begin = std::max(start - block.position(), 0);
        const int end = std::min(stop - block.position(), static_cast<int>(blockText.size()));
        if (end > begin) {
            text += QStringView(blockText).sliced(begin, end - begin);
        }
    }
    std::size_t examined = 0;
    for (const FoundLink& found : FindLinks(text, &examined)) {
        // A link cut by the window's edges may be no link, or another one.
        if ((found.start == 0 && first > 0) ||
            (found.start + found.length == text.size() && last < lineLength)) {
            continue;
        }
        const std::size_t column = first + static_cast<std::size_t>(found.start);
        ViewLink link;
        link.start = document_->PositionOf(PaneDocument::Place{line, column});
        link.end = document_->PositionOf(
            PaneDocument::Place{line, column + static_cast<std::size_t>(found.length)});
        link.link.kind = found.kind == FoundLink::Kind::Url ? forms::Link::Kind::Url
                                                            : forms::Link::Kind::FilePlace;
        link.link.target = found.target.toStdString();
        link.link.line = found.line;
        link.link.column = found.column;
        links.push_back(std::move(link));
    }
    linkExamined_ += examined;
    return links;
}

std::optional<forms::Link> RichTextBox::LinkAtPosition(int position, bool caret) const {
    const auto* editor = Editor(Widget());
    if (editor == nullptr) {
        return std::nullopt;
    }
    // A link the program's output carries, in the style of the character.
    for (const int at : {position, caret ? position - 1 : position}) {
        if (at < 0 || at >= editor->document()->characterCount() - 1) {
            continue;
        }
        const std::string_view target = formats_->LinkOf(document_->StyleAt(at));
        if (!target.empty()) {
            return forms::Link{forms::Link::Kind::Url, std::string(target), 0, 0};
        }
    }
    const PaneDocument::Place place = document_->PlaceOf(position);
    for (const ViewLink& link : LinksInLine(place.line, place.column, place.column + 1)) {
        if (link.start <= position && (position < link.end || (caret && position == link.end))) {
            return link.link;
        }
    }
    return std::nullopt;
}

std::optional<forms::Link> RichTextBox::LinkAt(Point location) const {
    if (surface_) {
        return surface_->LinkAt(location.X, location.Y);
    }
    const auto* editor = Editor(Widget());
    if (editor == nullptr) {
        return std::nullopt;
    }
    const QPoint at = editor->viewport()->mapFrom(editor, QPoint(location.X, location.Y));
    if (!editor->viewport()->rect().contains(at)) {
        return std::nullopt;
    }
    // The character under the point, not the nearest gap between two.
    const QTextCursor cursor = editor->cursorForPosition(at);
    int position = cursor.position();
    const QRect before = editor->cursorRect(cursor);
    if (at.x() < before.left() && position > 0) {
        --position;
    }
    // Past the end of its line: nothing there.
    const QChar under = editor->document()->characterAt(position);
    if (under == QChar::ParagraphSeparator || under == QChar::LineSeparator || under.isNull()) {
        return std::nullopt;
    }
    return LinkAtPosition(position, false);
}

std::optional<forms::Link> RichTextBox::LinkAtCaret() const {
    if (surface_) {
        return surface_->LinkAtCaret();
    }
    const auto* editor = Editor(Widget());
    if (editor == nullptr) {
        return std::nullopt;
    }
    return LinkAtPosition(editor->textCursor().position(), true);
}

void RichTextBox::Decorate() {
    auto* editor = Editor(Widget());
    const QRect area = editor->viewport()->rect();
    View::Key key;
    key.first = editor->cursorForPosition(area.topLeft()).position();
    key.last = editor->cursorForPosition(area.bottomRight()).position();
    key.size = area.size();
    key.scrolledAcross = editor->horizontalScrollBar()->value();
    key.textChanges = textChanges_;
    key.findChanges = findChanges_;
    if (key == view_->key) {
        return;
    }
    view_->key = key;

    QList<QTextEdit::ExtraSelection> selections;
    std::vector<View::Drawn> drawn;
    const QPalette palette = editor->palette();
    const auto add = [&](int start, int end, const QTextCharFormat& format, int kind) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(editor->document());
        selection.cursor.setPosition(start);
        selection.cursor.setPosition(end, QTextCursor::KeepAnchor);
        selection.format = format;
        selections.push_back(selection);
        drawn.push_back(View::Drawn{start, end, kind});
    };

    // Links, line by line, in the columns in view: without wrapping, a long
    // line shows only the columns scrolled to.
    const PaneDocument::Place top = document_->PlaceOf(key.first);
    const PaneDocument::Place bottom = document_->PlaceOf(key.last);
    std::size_t left = 0;
    std::size_t right = SIZE_MAX;
    if (!wordWrap_) {
        const qreal advance = QFontMetricsF(editor->font()).horizontalAdvance(u' ');
        left = static_cast<std::size_t>(std::max(0.0, key.scrolledAcross / advance));
        right = left + static_cast<std::size_t>(VisibleColumns()) + 1;
    }
    QTextCharFormat linkFormat;
    linkFormat.setFontUnderline(true);
    linkFormat.setUnderlineColor(palette.color(QPalette::Active, QPalette::Link));
    for (std::size_t line = top.line; line <= bottom.line; ++line) {
        const std::size_t from = std::max(left, line == top.line ? top.column : 0);
        const std::size_t to = std::min(right, line == bottom.line ? bottom.column : SIZE_MAX);
        for (const ViewLink& link : LinksInLine(line, from, std::max(from, to))) {
            add(link.start, link.end, linkFormat, 0);
        }
    }

    // The matches in view, from a search of the lines in view alone.
    if (highlight_ && find_->Active() && !find_->Search()->FindsNothing()) {
        const std::size_t start = index_->StartOfLine(text_, lineFeeds_, top.line);
        const std::size_t end = index_->StartOfLine(text_, lineFeeds_, bottom.line + 1);
        std::vector<TextMatch> matches;
        // A few milliseconds at most, for a huge line in view; a busy machine
        // may take them from the first slice, so each slice gets its own.
        constexpr auto kSlice = std::chrono::milliseconds(2);
        constexpr int kSlices = 4;
        std::size_t searched = start;
        for (int slice = 0; slice < kSlices && searched < end; ++slice) {
            searched = find_->Search()->FindAll(text_, searched, end, matches,
                                                std::chrono::steady_clock::now() + kSlice);
        }
        if (searched < end) {
            // Not all in view: look again at the next paint.
            view_->key = View::Key{};
            editor->viewport()->update();
        }
        const std::optional<TextMatch> current = find_->Current();
        const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
        const QColor base = palette.color(QPalette::Active, QPalette::Base);
        QTextCharFormat other;
        other.setBackground(QColor((highlight.red() * 2 + base.red() * 3) / 5,
                                   (highlight.green() * 2 + base.green() * 3) / 5,
                                   (highlight.blue() * 2 + base.blue() * 3) / 5));
        QTextCharFormat chosen;
        chosen.setBackground(highlight);
        chosen.setForeground(palette.color(QPalette::Active, QPalette::HighlightedText));
        // Walks the bytes once, from the first line in view to the last match.
        std::size_t at = start;
        PaneDocument::Place place{top.line, 0};
        const auto to = [&](std::size_t offset) {
            while (at < offset) {
                const auto lead = static_cast<unsigned char>(text_[at]);
                if (lead == '\n') {
                    ++place.line;
                    place.column = 0;
                    ++at;
                    continue;
                }
                const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                place.column += bytes == 4 ? 2 : 1;
                at += bytes;
            }
            return document_->PositionOf(place);
        };
        constexpr std::size_t kMostDrawn = 4096;
        for (std::size_t i = 0; i < matches.size() && i < kMostDrawn; ++i) {
            const TextMatch& m = matches[i];
            const int from = to(m.offset);
            const int until = to(m.offset + m.length);
            const bool isCurrent = current && current->offset == m.offset;
            add(from, until, isCurrent ? chosen : other, isCurrent ? 2 : 1);
        }
    }
    if (drawn != view_->drawn) {
        view_->drawn = std::move(drawn);
        editor->setExtraSelections(selections);
    }
}

}  // namespace IoPane::platform::forms
