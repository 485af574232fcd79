// SPDX-License-Identifier: MIT
#include "platform/forms/RichTextBox.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPalette>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ArgumentException.h"
#include "platform/forms/internal/FixedWidthFont.h"
#include "platform/forms/internal/PaneDocument.h"
#include "platform/forms/internal/PaneEditor.h"

namespace IoPane::platform::forms {

namespace {

PaneEditor* Editor(QWidget* widget) {
    return static_cast<PaneEditor*>(widget);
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

// The formats made for the styles drawn so far: a document shares equal
// formats, but making one costs more than looking it up.
struct RichTextBox::Formats {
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
    // Enough for every style a program's output uses at once; 24-bit colours
    // could make more, and then the oldest are simply made again.
    static constexpr std::size_t kMost = 4096;

    const QTextCharFormat& For(const TextStyle& style, std::string_view link,
                               const QPalette& palette, const QFont& font) {
        if (palette != palette_ || font != font_) {
            made_.clear();
            palette_ = palette;
            font_ = font;
        }
        Key key{style, std::string(link)};
        if (const auto found = made_.find(key); found != made_.end()) {
            return found->second;
        }
        if (made_.size() >= kMost) {
            made_.clear();
        }
        return made_.emplace(std::move(key), Format(style, link, palette, font)).first->second;
    }

    std::unordered_map<Key, QTextCharFormat, Hash> made_;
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
      formats_(std::make_unique<Formats>()) {
    document_ = std::make_unique<PaneDocument>(*Editor(Widget())->document());
}

RichTextBox::~RichTextBox() = default;

void RichTextBox::SetReadOnly(bool readOnly) {
    if (readOnly == readOnly_) {
        return;
    }
    readOnly_ = readOnly;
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
    const auto* editor = Editor(Widget());
    return editor != nullptr && editor->Following();
}

void RichTextBox::SetWordWrap(bool wrap) {
    if (wrap == wordWrap_) {
        return;
    }
    wordWrap_ = wrap;
    if (auto* editor = Editor(Widget())) {
        editor->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    }
}

int RichTextBox::Zoom() const {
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
    if (auto* editor = Editor(Widget())) {
        editor->SetZoom(steps);
    }
}

int RichTextBox::VisibleRows() const {
    const auto* editor = Editor(Widget());
    if (editor == nullptr) {
        return 1;
    }
    const QFontMetricsF metrics(editor->font());
    return std::max(1, static_cast<int>(editor->viewport()->height() / metrics.lineSpacing()));
}

int RichTextBox::VisibleColumns() const {
    const auto* editor = Editor(Widget());
    if (editor == nullptr) {
        return 1;
    }
    const QFontMetricsF metrics(editor->font());
    const qreal margins = 2 * editor->document()->documentMargin();
    return std::max(1, static_cast<int>((editor->viewport()->width() - margins) /
                                        metrics.horizontalAdvance(u' ')));
}

void RichTextBox::SetText(std::string text) {
    if (text.size() > text_.size() && text.compare(0, text_.size(), text_) == 0) {
        AppendText(std::string_view(text).substr(text_.size()));
        return;
    }
    Control::SetText(std::move(text));
    lineFeeds_ = CountLineFeeds(text_);
    Trim();
}

void RichTextBox::AppendText(std::string_view text, const TextStyle& style) {
    if (text.empty()) {
        return;
    }
    const TextRun run{text, style};
    ReplaceEnd(0, std::span(&run, 1));
}

int RichTextBox::LineCount() const noexcept {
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
    auto* editor = Editor(Widget());
    editor->BeginChange();
    document_->Clear();
    QTextCursor cursor(editor->document());
    cursor.beginEditBlock();
    document_->Append(cursor, text_, QTextCharFormat());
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
    if (length > text_.size()) {
        throw ArgumentOutOfRangeException(
            "length", "RichTextBox::ReplaceEnd: cannot replace the last " + std::to_string(length) +
                          " bytes of a text of " + std::to_string(text_.size()) + " bytes");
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
        for (std::size_t i = firstRun; i < runs.size(); ++i) {
            const std::string_view text = runs[i].text.substr(i == firstRun ? firstOffset : 0);
            // Always a format of its own: the cursor would carry on the
            // style of the text before it.
            document_->Append(
                cursor, text,
                formats_->For(runs[i].style, runs[i].link, editor->palette(), editor->font()));
        }
        // Trimmed in the same change, so that the document lays itself out once.
        document_->RemoveFirstLines(cursor, headLines);
        cursor.endEditBlock();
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
    if (headLines > 0) {
        text_.erase(0, EndOfLines(headLines));
    }
    lineFeeds_ = headFeeds + runFeeds - drop;
    if (auto* editor = Editor(Widget());
        editor != nullptr && changes_ == 0 && editor->Following()) {
        editor->Follow();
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
    const std::size_t feed = text_.rfind('\n');
    const std::size_t at = feed == std::string::npos ? 0 : feed + 1;
    BeginChanges();
    if (auto* editor = Editor(Widget())) {
        std::vector<QTextCharFormat> formats;
        formats.reserve(runs.size());
        std::vector<PaneDocument::Piece> pieces;
        for (const TextRun& run : runs) {
            formats.push_back(
                formats_->For(run.style, run.link, editor->palette(), editor->font()));
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            pieces.push_back(PaneDocument::Piece{runs[i].text, &formats[i]});
        }
        QTextCursor cursor(editor->document());
        document_->InsertAboveLastLine(cursor, pieces);
    }
    std::string inserted;
    for (const TextRun& run : runs) {
        inserted.append(run.text);
    }
    text_.insert(at, inserted);
    lineFeeds_ += feeds;
    Trim();
    EndChanges();
}

void RichTextBox::BeginChanges() {
    if (changes_++ == 0) {
        if (auto* editor = Editor(Widget())) {
            editor->BeginChange();
        }
    }
}

void RichTextBox::EndChanges(Pace pace) {
    if (changes_ == 0 || --changes_ > 0) {
        return;
    }
    if (auto* editor = Editor(Widget())) {
        editor->EndChange();
        if (pace == Pace::Frames) {
            editor->FollowThisFrame();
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
    text_.erase(0, EndOfLines(drop));
    lineFeeds_ -= drop;
}

std::size_t RichTextBox::OffsetOf(std::size_t line, std::size_t column) const {
    std::size_t at = line == 0 ? 0 : AfterLineFeeds(text_, line);
    if (at == std::string_view::npos) {
        return text_.size();
    }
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

}  // namespace IoPane::platform::forms
