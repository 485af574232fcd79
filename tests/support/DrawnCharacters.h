// SPDX-License-Identifier: MIT
// Each character the window's pane draws, as the user sees it: the colours
// its cell's pixels show, where the cell is, and what the store keeps of it
// (its style, the link over it, its line's flags), in the order of the
// pane's text. The pixels are read from one grab of the pane's viewport, so
// only the characters of the rows shown are drawn.
#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QRect>
#include <QTest>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pane/LineStore.h"
#include "pane/PaneView.h"
#include "pane/Style.h"
#include "window/internal/StorePane.h"

// Colours in failure messages by their value; gtest finds this by the
// argument's namespace (Qt's is the global one).
inline void PrintTo(const QColor& colour, std::ostream* out) {
    *out << (colour.isValid() ? colour.name(QColor::HexArgb).toStdString() : "no colour");
}

namespace IoPane::testing {

struct DrawnCharacter {
    std::string text;  // the character, in UTF-8
    pane::Position at;
    pane::Style style;  // as the store keeps it
    std::uint8_t flags = 0;
    std::string link;  // the target of the link the store keeps over it, "" none
    QRect cell;        // in the viewport, covering all its cells
    QColor background;
    // The colour most of its glyph's pixels have; none for a character that
    // leaves no ink (a space).
    std::optional<QColor> ink;
};

// A zoom (RichTextBox::SetZoom) at which the glyphs of the window's font
// have pixels inside their strokes that show their colour unblended: at the
// designed size nearly every pixel of a glyph is an edge blended into the
// background.
constexpr int kInkZoom = 12;

// The pixels of the pane's viewport as they are drawn now, at any scale.
inline QImage GrabPane(pane::PaneView& view) {
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
        QTest::qWait(pane::PaneView::kFrameMilliseconds + 4);
    }
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The most frequent colour of the pixels of `area` (viewport coordinates)
// that differ from `background`; none when all match it. Edges of a glyph
// blend into the background, each in a shade of its own; the colour the
// glyph is drawn in is the one its inner pixels share.
inline std::optional<QColor> InkIn(const QImage& image, const QRect& area,
                                   const QColor& background) {
    const double ratio = image.devicePixelRatio();
    const QRect pixels(
        QPoint(static_cast<int>(area.left() * ratio), static_cast<int>(area.top() * ratio)),
        QPoint(static_cast<int>((area.right() + 1) * ratio) - 1,
               static_cast<int>((area.bottom() + 1) * ratio) - 1));
    std::map<QRgb, int> counts;
    for (int y = std::max(pixels.top(), 0); y <= std::min(pixels.bottom(), image.height() - 1);
         ++y) {
        for (int x = std::max(pixels.left(), 0); x <= std::min(pixels.right(), image.width() - 1);
             ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel != background.rgb()) {
                ++counts[pixel];
            }
        }
    }
    if (counts.empty()) {
        return std::nullopt;
    }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](auto& a, auto& b) { return a.second < b.second; });
    return QColor(most->first);
}

inline std::vector<DrawnCharacter> DrawnCharacters(StorePane& surface) {
    pane::PaneView& view = *surface.View();
    const pane::LineStore& store = surface.Store();
    const QImage image = GrabPane(view);
    const double ratio = image.devicePixelRatio();
    std::vector<DrawnCharacter> drawn;
    for (pane::LineNumber line = store.First(); line < store.End(); ++line) {
        const std::string_view text = store.Text(line);
        const auto styles = store.StylesIn(line, 0, text.size());
        const auto links = store.LinksIn(line, 0, text.size());
        for (std::size_t byte = 0; byte < text.size();) {
            std::size_t length = 1;
            while (byte + length < text.size() &&
                   (static_cast<unsigned char>(text[byte + length]) & 0xC0U) == 0x80U) {
                ++length;
            }
            DrawnCharacter c;
            c.text = std::string(text.substr(byte, length));
            c.at = {line, byte};
            for (const pane::StyleRun& run : styles) {
                if (run.start <= byte) {
                    c.style = run.style;
                }
            }
            c.flags = store.Flags(line);
            for (const pane::LinkSpan& span : links) {
                if (span.start <= byte && byte < span.end) {
                    c.link = std::string(store.LinkTarget(span.link));
                }
            }
            c.cell = view.CellRect(c.at);
            if (!c.cell.isEmpty()) {
                // The top row of pixels is the cell's background; glyphs
                // rarely reach it. The cell's rectangle is rounded out to
                // whole pixels: the pixel at each side may be a neighbour's.
                c.background =
                    image.pixelColor(static_cast<int>((c.cell.left() + c.cell.width() / 2) * ratio),
                                     static_cast<int>(c.cell.top() * ratio));
                c.ink = InkIn(image, c.cell.adjusted(1, 1, -1, -1), c.background);
            }
            drawn.push_back(std::move(c));
            byte += length;
        }
    }
    return drawn;
}

// The drawn characters of the first place whose text spells `word`; empty
// when nothing drawn does.
inline std::vector<DrawnCharacter> DrawnWord(const std::vector<DrawnCharacter>& drawn,
                                             const std::string& word) {
    std::string text;
    std::vector<std::size_t> starts;
    for (const DrawnCharacter& c : drawn) {
        starts.push_back(text.size());
        text += c.text;
    }
    const std::size_t at = text.find(word);
    if (at == std::string::npos) {
        return {};
    }
    std::vector<DrawnCharacter> characters;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (starts[i] >= at && starts[i] < at + word.size()) {
            characters.push_back(drawn[i]);
        }
    }
    return characters;
}

// Each line's text and the one colour its characters' ink shows: invalid
// when they show more than one, or none (blank, or not shown). Lines without
// characters are not among them.
struct DrawnLine {
    std::string text;
    QColor ink;
    friend bool operator==(const DrawnLine&, const DrawnLine&) = default;
    friend void PrintTo(const DrawnLine& line, std::ostream* out) {
        *out << '"' << line.text << "\" in ";
        ::PrintTo(line.ink, out);
    }
};

inline std::vector<DrawnLine> DrawnLines(const std::vector<DrawnCharacter>& drawn) {
    std::vector<DrawnLine> lines;
    std::optional<pane::LineNumber> line;
    bool mixed = false;
    for (const DrawnCharacter& c : drawn) {
        if (line != c.at.line) {
            lines.push_back({});
            line = c.at.line;
            mixed = false;
        }
        DrawnLine& last = lines.back();
        last.text += c.text;
        if (!c.ink || mixed) {
            continue;
        }
        if (!last.ink.isValid()) {
            last.ink = *c.ink;
        } else if (last.ink != *c.ink) {
            last.ink = QColor();
            mixed = true;
        }
    }
    return lines;
}

}  // namespace IoPane::testing
