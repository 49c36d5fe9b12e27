#pragma once

#include "text/linelayout.h"
#include "text/linestore.h"

#include <QAbstractScrollArea>
#include <QPoint>
#include <QTextCharFormat>
#include <QTextOption>

#include <array>
#include <memory>
#include <unordered_map>

class AccessibleTextChanges;
class QMenu;
class QTimer;

// A read-only view of the lines of a LineStore, which it owns, that lays out
// and paints only the lines in sight: journals of millions of lines cost it
// what the screen shows, not what the store holds.
//
// Lines wrap at the view's width; lines longer than longLineLength are
// broken anywhere and laid out only where they are in sight (LineLayout).
// What the laid-out lines kept for painting take is bounded in bytes, so
// that a few lines of megabytes cost no more than screens of ordinary ones.
// The vertical scroll bar counts
// lines: its value is the line at the top. Rows of a wrapped line scroll one
// by one with the keys, the wheel and the bar's steps.
//
// Where the view stands is the user's: output that arrives leaves it where it
// is, unless it follows the end (setFollowsEnd), which it does until the user
// scrolls away from the end, and again once the user scrolls back to it.
//
// Drawing: the text has the palette's colours; a line whose attribute byte
// has a format (setAttributeFormat) is drawn in that format, and so are the
// spans of a line (LineStore::Span) whose attributes have one. Attribute 0
// keeps the palette's text colour unless it is given a format too. Change a
// line's attributes through the view, which then draws it anew.
//
// A screen reader reads the store's whole text (LogViewAccessible) and is
// told of appended lines in a few coalesced events (AccessibleTextChanges).
//
// The context menu holds Copy and Select All; contextMenuAboutToShow lets a
// caller add its own actions for the line under the mouse.
class LogView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    using Position = LineStore::Position;

    static constexpr int longLineLength = LineLayout::longLineLength;

    explicit LogView(QWidget *parent = nullptr);
    ~LogView() override;

    const LineStore &store() const { return lines; }
    // The store's chunks, for reading on other threads (LineStore::snapshot).
    LineStore::ChunkList snapshot() { return lines.snapshot(); }

    // Appends the lines of `piece` (see LineStore::append). Returns the
    // number of its first line.
    qint64 appendText(QStringView piece, quint8 attributes = 0);
    // The same for a piece whose lines end at `lineEnds` (TextScan::lineEnds()).
    qint64 appendText(QStringView piece, const std::vector<int> &lineEnds, quint8 attributes = 0);
    // Forgets every line, the selection and the scrolling.
    void clear();
    qint64 lineCount() const { return lines.lineCount(); }
    QString toPlainText() const { return lines.toPlainText(); }

    void setLineAttributes(qint64 line, quint8 attributes);
    void setLineSpans(qint64 line, const QVector<LineStore::Span> &spans);
    // The line's marks (LineStore::setLineMark), which change nothing shown.
    void setLineMark(qint64 line, quint8 mark) { lines.setLineMark(line, mark); }
    // How lines and spans with `attributes` are drawn. A default format
    // removes the attributes' own.
    void setAttributeFormat(quint8 attributes, const QTextCharFormat &format);

    // The selection runs from its anchor to the cursor; without one both
    // are the same place.
    bool hasSelection() const { return anchor != cursor; }
    Position selectionStart() const { return std::min(anchor, cursor); }
    Position selectionEnd() const { return std::max(anchor, cursor); }
    Position cursorPosition() const { return cursor; }
    void setSelection(Position anchor, Position cursor);
    void setCursorPosition(Position position) { setSelection(position, position); }
    // The current line, which the keyboard moves and a frame shows while
    // the view has the focus: the cursor's line. Scrolling leaves it alone.
    qint64 currentLine() const { return cursor.line; }
    // Makes `line` the current line, without a selection, as the keys do:
    // brought into sight with as little scrolling as it takes.
    void setCurrentLine(qint64 line) { moveCurrentLine(line, false); }
    // Lines joined by line feeds.
    QString selectedText() const;
    void selectAll();
    // Puts the selected text on the clipboard; without a selection, the
    // current line.
    void copy() const;

    // Scrolls as little as needed to bring the text from `from` to `to` into
    // sight; a range out of sight is shown in the middle of the view.
    void ensureVisible(Position from, Position to);
    void scrollToTop();
    void scrollToEnd();
    bool isAtEnd() const;
    void setFollowsEnd(bool follow);
    bool followsEnd() const { return stickToEnd; }

    // The place under `point` of the viewport.
    Position positionAt(const QPoint &point) const;
    // Where `position` is drawn, in viewport coordinates, one pixel wide;
    // empty when it is out of sight.
    QRect cursorRect(Position position) const;
    // The first line in sight, and its row at the top of the view.
    qint64 firstVisibleLine() const { return top.line; }
    int firstVisibleRow() const { return top.row; }
    // For the same text loaded anew: puts row `row` of line `line` back at
    // the top, as near as the lines there so far allow and on as more
    // arrive, until it stands there. The view stops following the end
    // meanwhile. A scroll by the user and clear() give it up.
    void returnToPlace(qint64 line, int row);
    // The lines that are in sight, at least partly.
    qint64 visibleLineCount() const;
    // The rows `line` takes at the view's width.
    int rowCount(qint64 line) const;

    void setWordWrapMode(QTextOption::WrapMode mode);
    QTextOption::WrapMode wordWrapMode() const { return wrapMode; }

signals:
    void selectionChanged();
    // The context menu for `line` (-1 below the text) is about to show;
    // actions added to `menu` show after the view's own.
    void contextMenuAboutToShow(QMenu *menu, qint64 line);
    // A double click on `line`, after the view has selected the word there;
    // told once the time for a third click has passed without one, as a
    // triple click selects the line instead.
    void lineDoubleClicked(qint64 line);
    // The view started or stopped following the end: told by
    // setFollowsEnd(), or the user scrolled away from the end or back to it.
    void followsEndChanged(bool follows);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The first row in sight: a line and a row of it.
    struct Top
    {
        qint64 line = 0;
        int row = 0;
        bool operator<(const Top &other) const
        {
            return line < other.line || (line == other.line && row < other.row);
        }
    };
    struct Laid
    {
        std::unique_ptr<LineLayout> layout;
        quint64 used = 0;
        qint64 bytes = 0;
    };

    // Valid until the next call of layoutOf.
    LineLayout *layoutOf(qint64 line) const;
    void forgetLayout(qint64 line);
    void forgetLayouts();
    int rowHeight() const;
    bool mayBeInSight(qint64 line) const;
    int textWidth() const;
    // Rows that fit wholly into the viewport, at least one.
    int fullRows() const;
    // `left` receives the rows that lay beyond either end of the text.
    Top moveRows(Top from, qint64 rows, qint64 *left = nullptr) const;
    Top endTop() const;
    Top clampTop(Top top) const;
    // Moves the top towards pendingPlace; whether it moved.
    bool moveToPendingPlace();
    void scrollTo(Top top, bool byUser);
    void setSticking(bool follow);
    void scrollByRows(qint64 rows);
    // Up, Down, Page Up and Down, Home and End: the current line moves, kept
    // in sight; with `extend`, the selection grows or shrinks by whole
    // lines from the anchor's line.
    bool moveByKey(int key, bool extend);
    void moveCurrentLine(qint64 line, bool extend);
    bool lineInSight(qint64 line) const;
    // The last line in sight whole, or the first line in sight.
    qint64 lastWholeLine() const;
    void updateScrollBar();
    void barActionTriggered(int action);
    void barValueChanged(int value);
    // The row of `position` counted from the top of the view, or a value
    // outside [0, rows in sight] when it is far out of sight.
    qint64 rowInView(Position position, int *x) const;
    // positionAt(), or with `onCharacter` the start of the character under
    // `point`.
    Position placeAt(const QPoint &point, bool onCharacter) const;
    int lineLength(qint64 line) const;
    Position endOfText() const;
    Position wordStart(Position position) const;
    Position wordEnd(Position position) const;
    void selectTo(Position position);
    void autoScroll();

    LineStore lines;

    QTextOption::WrapMode wrapMode = QTextOption::WrapAtWordBoundaryOrAnywhere;
    std::array<QTextCharFormat, 256> attributeFormats;
    std::array<bool, 256> hasAttributeFormat {};

    mutable std::unordered_map<qint64, Laid> layouts;
    mutable qint64 layoutBytes = 0;
    mutable quint64 layoutUse = 0;
    mutable LineLayout::Advances advances;
    mutable bool endKnown = false;
    mutable Top endCache;

    Top top;
    bool stickToEnd = false;
    // Where returnToPlace() wants the top, while it is not there yet.
    bool placePending = false;
    Top pendingPlace;
    bool settingBar = false;

    Position anchor;
    Position cursor;
    enum class Unit { Character, Word, Line };
    Unit selectingBy = Unit::Character;
    bool selecting = false;
    // The word or line a drag by words or lines started from.
    Position unitStart;
    Position unitEnd;
    QPoint mousePoint;
    QTimer *scrollTimer; // Qt child
    QTimer *tripleClickTimer; // Qt child
    QTimer *packTimer; // Qt child
    AccessibleTextChanges *textChanges; // Qt child
    QPoint doubleClickPoint;
    qint64 doubleClickedLine = -1; // told when tripleClickTimer ends
    int wheelRemainder = 0;
};
