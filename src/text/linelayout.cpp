#include "text/linelayout.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rows of a sliced line kept laid out: a screen shows some tens.
constexpr size_t rowsKept = 256;

// What a laid-out character costs QTextLayout: its glyph, advance, offset,
// attributes and cluster entries.
constexpr qint64 layoutBytesPerCharacter = 40;

// Code points that belong to the grapheme cluster of the one before: a row
// never begins with one. Marks (accents, variation selectors), the zero
// width joiner, emoji modifiers and tags, Hangul vowel and final jamo.
bool extendsCluster(uint c)
{
    // Nothing below the combining diacritical marks does; most text is there.
    if (c < 0x300)
        return false;
    return QChar::isMark(c) || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF)
        || (c >= 0xE0020 && c <= 0xE007F) || (c >= 0x1160 && c <= 0x11FF)
        || (c >= 0xD7B0 && c <= 0xD7FF);
}

bool isRegionalIndicator(uint c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

QVector<QTextLayout::FormatRange> formatsWithin(const QVector<QTextLayout::FormatRange> &formats,
                                                int start, int end)
{
    QVector<QTextLayout::FormatRange> within;
    for (const QTextLayout::FormatRange &range : formats) {
        const int from = std::max(range.start, start);
        const int to = std::min(range.start + range.length, end);
        if (to > from)
            within.append({ from - start, to - from, range.format });
    }
    return within;
}

} // namespace

LineLayout::Advances::Table *LineLayout::Advances::tableFor(const QFont &font)
{
    for (const auto &known : fonts) {
        if (known->font == font)
            return known.get();
    }
    fonts.push_back(std::make_unique<Table>(font));
    return fonts.back().get();
}

LineLayout::Advances::Table::Table(const QFont &font)
    : font(font)
    , basic(0x10000, -1)
{ }

qint32 LineLayout::Advances::Table::measure(uint codePoint)
{
    // Measured by a layout as the rows are drawn: font metrics may take
    // another resolution than a layout without a paint device, and the
    // layout draws a character the font lacks in a fallback font.
    const QString character = QString::fromUcs4(&codePoint, 1);
    QTextLayout layout(character, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    const qint32 advance = qint32(std::lround(line.cursorToX(int(character.size())) * 64));
    if (codePoint < 0x10000)
        basic[codePoint] = advance;
    else
        beyond.emplace(codePoint, advance);
    return advance;
}

LineLayout::LineLayout(const QString &text, const QFont &font, QTextOption::WrapMode mode,
                       int width, int rowHeight, const QVector<QTextLayout::FormatRange> &formats,
                       Advances *advances)
    : text(text)
    , font(font)
    , rowHeight(rowHeight)
    , width(width)
{
    if (text.size() > longLineLength) {
        this->formats = formats;
        breakIntoRows(advances);
        return;
    }
    whole = std::make_unique<QTextLayout>(text, font);
    whole->setCacheEnabled(true);
    QTextOption option;
    option.setWrapMode(mode);
    whole->setTextOption(option);
    if (!formats.isEmpty())
        whole->setFormats(formats);
    whole->beginLayout();
    int y = 0;
    for (QTextLine row = whole->createLine(); row.isValid(); row = whole->createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += rowHeight;
    }
    whole->endLayout();
}

LineLayout::~LineLayout() = default;

void LineLayout::breakIntoRows(Advances *advances)
{
    // The font of each part of the line, as the formats give it: later
    // formats win over earlier ones where they overlap, as in QTextLayout.
    // Only the formats that change the font matter here.
    struct Part
    {
        int start;
        int end;
        QFont font;
    };
    std::vector<Part> parts;
    for (const QTextLayout::FormatRange &range : qAsConst(formats)) {
        const QFont changed = range.format.font().resolve(font);
        if (range.length > 0 && changed != font)
            parts.push_back({ range.start, range.start + range.length, changed });
    }
    auto fontAt = [&](int column, int *until) -> const QFont & {
        *until = int(text.size());
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
            if (column >= it->start && column < it->end) {
                *until = it->end;
                return it->font;
            }
        }
        for (const Part &part : parts) {
            if (part.start > column)
                *until = std::min(*until, part.start);
        }
        return font;
    };

    // QTextLayout takes a tab stop of 80 pixels where none is set. Widths
    // are in 64ths of a pixel, as the advances are.
    const qint64 tab
        = 64 * qint64(QTextOption().tabStopDistance() > 0 ? QTextOption().tabStopDistance() : 80);
    const qint64 available = 64 * qint64(width);
    LineLayout::Advances::Table *table = nullptr;
    const QChar *data = text.constData();
    const int size = int(text.size());
    rowStarts.push_back(0);
    int rowBegin = 0;
    qint64 x = 0;
    // Where the cluster of the present character begins, and x there.
    int clusterBegin = 0;
    qint64 clusterX = 0;
    int fontUntil = 0;
    bool afterJoiner = false;
    bool pairOpen = false;
    for (int i = 0; i < size;) {
        if (i >= fontUntil)
            table = advances->tableFor(fontAt(i, &fontUntil));
        if (!afterJoiner) {
            // Most of a long line is text in one font below the combining
            // marks: each such character but a tab is a cluster of its own,
            // so a run of them only adds up advances.
            const qint32 *known = table->basicAdvances();
            int at = i;
            for (; at < fontUntil; ++at) {
                const char16_t c = data[at].unicode();
                if (c >= 0x300 || c == '\t')
                    break;
                const qint32 advance = known[c] >= 0 ? known[c] : table->of(c);
                clusterBegin = at;
                clusterX = x;
                if (x + advance > available && at > rowBegin) {
                    rowStarts.push_back(at);
                    rowBegin = at;
                    x = 0;
                    clusterX = 0;
                }
                x += advance;
            }
            if (at > i) {
                pairOpen = false;
                i = at;
                continue;
            }
        }
        uint c = data[i].unicode();
        int units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < size && data[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(data[i], data[i + 1]);
            units = 2;
        }
        const bool regional = isRegionalIndicator(c);
        if (!(extendsCluster(c) || afterJoiner || (regional && pairOpen))) {
            clusterBegin = i;
            clusterX = x;
        }
        // Every row is laid out on its own: its tab stops count from its
        // start.
        qint64 advance = c == '\t' ? tab - x % tab : table->of(c);
        if (x + advance > available && clusterBegin > rowBegin) {
            // The character's cluster begins the next row.
            rowStarts.push_back(clusterBegin);
            rowBegin = clusterBegin;
            x -= clusterX;
            clusterX = 0;
            if (c == '\t')
                advance = tab - x % tab;
        }
        x += advance;
        afterJoiner = c == 0x200D;
        pairOpen = regional && !pairOpen;
        i += units;
    }
    rowStarts.shrink_to_fit();
}

int LineLayout::rowCount() const
{
    if (whole)
        return std::max(1, whole->lineCount());
    return int(rowStarts.size());
}

int LineLayout::rowEnd(int row) const
{
    return row + 1 < int(rowStarts.size()) ? rowStarts[size_t(row + 1)] : int(text.size());
}

QTextLayout *LineLayout::rowLayout(int row) const
{
    auto found = rows.find(row);
    if (found != rows.end()) {
        found->second.used = ++rowUse;
        return found->second.layout.get();
    }
    if (rows.size() >= rowsKept) {
        // Drops the older half at once, so that this runs rarely.
        std::vector<quint64> uses;
        uses.reserve(rows.size());
        for (const auto &laid : rows)
            uses.push_back(laid.second.used);
        std::nth_element(uses.begin(), uses.begin() + uses.size() / 2, uses.end());
        const quint64 median = uses[uses.size() / 2];
        for (auto it = rows.begin(); it != rows.end();)
            it = it->second.used < median ? rows.erase(it) : std::next(it);
    }
    const int start = rowStart(row);
    const int end = rowEnd(row);
    auto layout = std::make_unique<QTextLayout>(text.mid(start, end - start), font);
    layout->setCacheEnabled(true);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    const QVector<QTextLayout::FormatRange> within = formatsWithin(formats, start, end);
    if (!within.isEmpty())
        layout->setFormats(within);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLineWidth(width);
    line.setPosition(QPointF(0, 0));
    layout->endLayout();
    QTextLayout *result = layout.get();
    rows.emplace(row, Row { std::move(layout), ++rowUse });
    return result;
}

int LineLayout::rowOf(int column) const
{
    if (whole) {
        const QTextLine row = whole->lineForTextPosition(column);
        return row.isValid() ? row.lineNumber() : 0;
    }
    const auto after = std::upper_bound(rowStarts.begin(), rowStarts.end(), column);
    return std::max(0, int(after - rowStarts.begin()) - 1);
}

qreal LineLayout::xOf(int column) const
{
    if (whole) {
        const QTextLine row = whole->lineForTextPosition(column);
        return row.isValid() ? row.cursorToX(column) : 0;
    }
    const int row = rowOf(column);
    return rowLayout(row)->lineAt(0).cursorToX(column - rowStart(row));
}

int LineLayout::columnAt(int row, qreal x, bool onCharacter) const
{
    const QTextLine::CursorPosition how
        = onCharacter ? QTextLine::CursorOnCharacter : QTextLine::CursorBetweenCharacters;
    if (whole) {
        const QTextLine line = whole->lineAt(row);
        return line.isValid() ? line.xToCursor(x, how) : 0;
    }
    row = std::clamp(row, 0, rowCount() - 1);
    return rowStart(row) + rowLayout(row)->lineAt(0).xToCursor(x, how);
}

qreal LineLayout::rowWidth(int row) const
{
    if (whole) {
        const QTextLine line = whole->lineAt(row);
        return line.isValid() ? line.naturalTextWidth() : 0;
    }
    return rowLayout(std::clamp(row, 0, rowCount() - 1))->lineAt(0).naturalTextWidth();
}

void LineLayout::draw(QPainter *painter, const QPointF &at,
                      const QVector<QTextLayout::FormatRange> &selections, const QRectF &clip) const
{
    if (whole) {
        whole->draw(painter, at, selections, clip);
        return;
    }
    const int first = std::max(0, int(std::floor((clip.top() - at.y()) / rowHeight)));
    const int last
        = std::min(rowCount() - 1, int(std::ceil((clip.bottom() - at.y()) / rowHeight)) - 1);
    for (int row = first; row <= last; ++row) {
        const int start = rowStart(row);
        rowLayout(row)->draw(painter, at + QPointF(0, row * rowHeight),
                             formatsWithin(selections, start, rowEnd(row)), clip);
    }
}

qint64 LineLayout::bytes() const
{
    const qint64 textBytes = qint64(text.size()) * 2;
    if (whole)
        return textBytes * (1 + layoutBytesPerCharacter / 2);
    // As much as the rows may take once as many as are kept are laid out.
    const qint64 rowLength = text.size() / qint64(rowStarts.size()) + 1;
    return textBytes + qint64(rowStarts.size()) * qint64(sizeof(int))
        + qint64(rowsKept) * rowLength * layoutBytesPerCharacter;
}
