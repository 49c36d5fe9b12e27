#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QTextOption>
#include <QVector>

#include <memory>
#include <unordered_map>
#include <vector>

class QPainter;

// One line of a LogView laid out at the view's width: the rows it takes,
// where a column is drawn, which column lies under a point, and its drawing.
//
// A line of up to longLineLength UTF-16 code units is one QTextLayout,
// wrapped as the view wraps. A longer one is broken anywhere, at grapheme
// cluster boundaries: its rows are found by adding up the advances of its
// characters, and only the rows that are drawn or asked about are laid out,
// a few at a time. Laying out a line of megabytes whole would take seconds
// and some forty bytes of memory per character; this way it takes one pass
// over its text, which it keeps, and four bytes a row. Looking for word
// boundaries in such a line would cost time that grows with the square of
// its length anyway.
class LineLayout
{
public:
    static constexpr int longLineLength = 10000;

    // Advances of characters in the fonts the view draws with, shared by
    // the layouts of one view and kept until its fonts change.
    class Advances
    {
    public:
        // In 64ths of a pixel, the unit QTextLayout measures in: sums of
        // them are exact, and adding whole numbers keeps a row's width in a
        // register where a long line is added up character by character.
        class Table
        {
        public:
            explicit Table(const QFont &font);
            // The advance of `codePoint`.
            qint32 of(uint codePoint)
            {
                if (codePoint < 0x10000) {
                    const qint32 known = basic[codePoint];
                    return known < 0 ? measure(codePoint) : known;
                }
                const auto found = beyond.find(codePoint);
                return found != beyond.end() ? found->second : measure(codePoint);
            }
            // The advances of the BMP by code unit, negative where not yet
            // measured (of() measures them).
            const qint32 *basicAdvances() const { return basic.data(); }

        private:
            friend class Advances;
            qint32 measure(uint codePoint);

            const QFont font;
            std::vector<qint32> basic; // the BMP, -1 where not yet measured
            std::unordered_map<uint, qint32> beyond;
        };

        // The advances in `font`; valid until clear().
        Table *tableFor(const QFont &font);
        void clear() { fonts.clear(); }

    private:
        std::vector<std::unique_ptr<Table>> fonts;
    };

    // `formats` cover parts of `text`; `advances` must outlive the layout
    // and is used only while the layout is made.
    LineLayout(const QString &text, const QFont &font, QTextOption::WrapMode mode, int width,
               int rowHeight, const QVector<QTextLayout::FormatRange> &formats, Advances *advances);
    ~LineLayout();
    LineLayout(const LineLayout &) = delete;
    LineLayout &operator=(const LineLayout &) = delete;

    bool isSliced() const { return !whole; }
    int length() const { return int(text.size()); }
    int rowCount() const;
    // The row that holds `column`.
    int rowOf(int column) const;
    // Where `column` is drawn in its row.
    qreal xOf(int column) const;
    // The column at `x` in `row`: the nearest place between two characters,
    // or with `onCharacter` the start of the character under `x`.
    int columnAt(int row, qreal x, bool onCharacter) const;
    // The width of the text of `row`.
    qreal rowWidth(int row) const;
    // Draws the rows that meet `clip`, the first row's top at `at`.
    void draw(QPainter *painter, const QPointF &at,
              const QVector<QTextLayout::FormatRange> &selections, const QRectF &clip) const;
    // About the most the layout holds in memory.
    qint64 bytes() const;

private:
    struct Row
    {
        std::unique_ptr<QTextLayout> layout;
        quint64 used = 0;
    };
    void breakIntoRows(Advances *advances);
    int rowStart(int row) const { return rowStarts[size_t(row)]; }
    int rowEnd(int row) const;
    QTextLayout *rowLayout(int row) const;

    const QString text;
    const QFont font;
    const int rowHeight;
    const int width;
    QVector<QTextLayout::FormatRange> formats;
    std::unique_ptr<QTextLayout> whole;
    // Sliced lines: the first column of every row, and the rows laid out.
    std::vector<int> rowStarts;
    mutable std::unordered_map<int, Row> rows;
    mutable quint64 rowUse = 0;
};
