// SPDX-License-Identifier: MIT
// Each character a plain-text editor draws, with the format it is drawn in:
// the document's own, with the block layout's formats laid over it, as the
// pane keeps its styles. Line separators, which part lines inside a block,
// come as they are, so that a caller can tell the lines apart.
#pragma once

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextFragment>
#include <QTextLayout>
#include <utility>
#include <vector>

namespace IoPane::testing {

inline std::vector<std::pair<QChar, QTextCharFormat>> DrawnCharacters(
    const QPlainTextEdit& editor) {
    std::vector<std::pair<QChar, QTextCharFormat>> drawn;
    for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next()) {
        std::vector<std::pair<QChar, QTextCharFormat>> chars;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            for (const QChar c : fragment.text()) {
                chars.emplace_back(c, fragment.charFormat());
            }
        }
        if (const QTextLayout* layout = block.layout()) {
            for (const QTextLayout::FormatRange& range : layout->formats()) {
                for (int i = range.start; i < range.start + range.length; ++i) {
                    if (i >= 0 && static_cast<std::size_t>(i) < chars.size()) {
                        chars[static_cast<std::size_t>(i)].second.merge(range.format);
                    }
                }
            }
        }
        drawn.insert(drawn.end(), chars.begin(), chars.end());
        if (block.next().isValid()) {
            drawn.emplace_back(QChar::ParagraphSeparator, QTextCharFormat());
        }
    }
    return drawn;
}

}  // namespace IoPane::testing
