// SPDX-License-Identifier: MIT
#include "platform/forms/RichTextBox.h"

#include <QColor>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/ArgumentException.h"
#include "platform/forms/internal/FixedWidthFont.h"

namespace IoPane::platform::forms {

namespace {

QPlainTextEdit* Editor(QWidget* widget) {
    return static_cast<QPlainTextEdit*>(widget);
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

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Lines go into the document in blocks of this many, kept apart inside a
// block by line separators: each block costs the document far more than a
// line does, in adding and in removing, while drawing is the same.
constexpr int kLinesPerBlock = 16;

// Removes the first `lines` lines from the document, whichever way they are
// kept apart: by blocks, or by line separators inside a block.
void RemoveFirstLines(QTextDocument* document, std::size_t lines) {
    QTextBlock block = document->begin();
    int end = 0;
    while (lines > 0 && block.isValid()) {
        const QString text = block.text();
        const QTextBlock next = block.next();
        const auto separators = static_cast<std::size_t>(text.count(QChar::LineSeparator));
        if (next.isValid() && separators + 1 <= lines) {
            lines -= separators + 1;
            end = next.position();
            block = next;
            continue;
        }
        // Within the block; the last block's open line is never a line to remove.
        qsizetype at = -1;
        for (std::size_t left = std::min(lines, separators); left > 0; --left) {
            at = text.indexOf(QChar::LineSeparator, at + 1);
        }
        end = block.position() + static_cast<int>(at) + 1;
        break;
    }
    QTextCursor cursor(document);
    // In an edit block the cursor does not lay out the block it lands on.
    cursor.beginEditBlock();
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
}

// The relative luminance of WCAG, which its contrast ratio is built on.
double Luminance(const QColor& colour) {
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

}  // namespace

RichTextBox::RichTextBox()
    : Control([] {
          auto* editor = new QPlainTextEdit;
          editor->setFont(FixedWidthFont());
          // A pane that only grows gains nothing from undo steps but their memory.
          editor->setUndoRedoEnabled(false);
          editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
          return editor;
      }) {}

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
    const double base = Luminance(palette.color(QPalette::Active, QPalette::Base));
    const auto contrast = [base](const QColor& colour) {
        const double other = Luminance(colour);
        return (std::max(base, other) + 0.05) / (std::min(base, other) + 0.05);
    };
    return contrast(dark) >= contrast(light) ? dark : light;
}

void RichTextBox::MirrorText() {
    Editor(Widget())->setPlainText(QString::fromStdString(text_));
    blockLines_ = 0;
}

QString RichTextBox::ToDocument(std::string_view text) {
    QString converted = ToQString(text);
    if (CountLineFeeds(text) < 2) {
        // A line at a time, as Enter adds them, is cheapest as a block of its
        // own: joined to the last block, every line would lay out all of it again.
        if (text.find('\n') != std::string_view::npos) {
            blockLines_ = 0;
        }
        return converted;
    }
    for (QChar& c : converted) {
        if (c == u'\n') {
            if (++blockLines_ < kLinesPerBlock) {
                c = QChar::LineSeparator;
            } else {
                blockLines_ = 0;
            }
        }
    }
    return converted;
}

void RichTextBox::CountLastBlock() {
    const QString last = Editor(Widget())->document()->lastBlock().text();
    blockLines_ = static_cast<int>(last.count(QChar::LineSeparator));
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

    QPlainTextEdit* editor = Editor(Widget());
    QScrollBar* bar = editor != nullptr ? editor->verticalScrollBar() : nullptr;
    const bool atBottom = bar != nullptr && bar->value() == bar->maximum();

    // The document first: text_ still tells how much of it goes.
    if (editor != nullptr) {
        QTextDocument* document = editor->document();
        if (headGoes) {
            // Removing line by line costs far more than starting afresh.
            document->clear();
            blockLines_ = 0;
        }
        QTextCursor cursor(document);
        cursor.beginEditBlock();
        if (!headGoes && length > 0) {
            const auto units = ToQString(std::string_view(text_).substr(headSize)).size();
            // Positions count UTF-16 units; moving by characters would step
            // over a surrogate pair as one.
            cursor.movePosition(QTextCursor::End);
            cursor.setPosition(cursor.position() - static_cast<int>(units),
                               QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            CountLastBlock();
        } else {
            cursor.movePosition(QTextCursor::End);
        }
        QTextCharFormat error;
        if (std::any_of(runs.begin(), runs.end(),
                        [](const TextRun& run) { return run.style.error; })) {
            error.setForeground(ErrorColor(editor->palette()));
        }
        const QTextCharFormat normal;
        for (std::size_t i = firstRun; i < runs.size(); ++i) {
            const std::string_view text = runs[i].text.substr(i == firstRun ? firstOffset : 0);
            if (!text.empty()) {
                // Always a format of its own: the cursor would carry on the
                // colour of the text before it.
                cursor.insertText(ToDocument(text), runs[i].style.error ? error : normal);
            }
        }
        // Trimmed in the same change, so that the document lays itself out once.
        if (headLines > 0) {
            RemoveFirstLines(document, headLines);
            CountLastBlock();
        }
        cursor.endEditBlock();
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
    if (atBottom) {
        bar->setValue(bar->maximum());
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
        RemoveFirstLines(editor->document(), drop);
        CountLastBlock();
    }
    text_.erase(0, EndOfLines(drop));
    lineFeeds_ -= drop;
}

}  // namespace IoPane::platform::forms
