/*
 * Translates between the flat integer offsets of Qt's accessible text interface and the line and
 * column places that LogView and its store work in. Offsets that come in pass through placeOf and
 * places that go out through offsetOf; no caret, selection or text is kept here, so an answer
 * reflects the view at the moment of the call. The factory makes one of these for a view once
 * installFactory has registered it. selectionChanged works the other way and pushes the view's
 * state out as events. Searches for words, sentences and lines are Qt's own, run by textBy on a
 * few lines.
 */
#include "text/logviewaccessible.h"

#include "text/heldtext.h"
#include "text/logview.h"

#include <QWidget>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Qt asks with the object's class name and then with those of its base classes, so a class derived
// from LogView is served too. A null answer leaves the object to other factories.
QAccessibleInterface *logViewFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("LogView") && object && object->isWidgetType())
        return new LogViewAccessible(static_cast<LogView *>(object));
    return nullptr;
}

} // namespace

LogViewAccessible::LogViewAccessible(LogView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{ }

void LogViewAccessible::installFactory()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(logViewFactory);
}

void LogViewAccessible::selectionChanged(LogView *view)
{
    // This is null when no interface can be made for the view, and then there is nobody to tell.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view);
    if (!accessible || !accessible->textInterface())
        return;
    QAccessibleTextInterface *text = accessible->textInterface();
    int start = 0;
    int end = 0;
    text->selection(0, &start, &end);
    const int caret = text->cursorPosition();
    QAccessibleTextCursorEvent moved(view, caret);
    QAccessible::updateAccessibility(&moved);
    // The selection event would take its start for the caret, but the cursor may be at either end
    // of the selection. Without a selection the range is 0 to 0, which says nothing of where the
    // caret is. Hence the caret is set explicitly.
    QAccessibleTextSelectionEvent event(view, start, end);
    event.setCursorPosition(caret);
    QAccessible::updateAccessibility(&event);
}

LogView *LogViewAccessible::view() const
{
    return static_cast<LogView *>(widget());
}

void *LogViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast must come before the conversion to void*: the text interface is a second base
    // class, at another address than `this`, and the caller casts the bare pointer straight back
    // to it.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LogViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // The role given in the constructor is that of editable text; this flag is what tells a reader
    // that nothing can be typed here.
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

int LogViewAccessible::offsetOf(qint64 line, int column) const
{
    const qint64 offset = view()->store().offsetOf({ line, column });
    // The store counts in 64 bits, the interface in int. Places further on than an int can count
    // all share the largest offset: 3000000000 is reported as 2147483647.
    return int(std::min<qint64>(offset, std::numeric_limits<int>::max()));
}

void LogViewAccessible::placeOf(int offset, qint64 *line, int *column) const
{
    const LineStore::Position place = view()->store().positionOf(offset);
    *line = place.line;
    *column = place.column;
}

void LogViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
    const LogView *logView = view();
    // The view has a single selection, number 0. For another number, or without a selection, the
    // range stays 0 to 0, which selectionCount reads as none.
    if (selectionIndex != 0 || !logView->hasSelection())
        return;
    const LineStore::Position start = logView->selectionStart();
    const LineStore::Position end = logView->selectionEnd();
    *startOffset = offsetOf(start.line, start.column);
    *endOffset = offsetOf(end.line, end.column);
}

int LogViewAccessible::selectionCount() const
{
    int start = 0;
    int end = 0;
    selection(0, &start, &end);
    return start != end ? 1 : 0;
}

void LogViewAccessible::addSelection(int startOffset, int endOffset)
{
    // With room for one selection only, adding one replaces the one there is.
    setSelection(0, startOffset, endOffset);
}

void LogViewAccessible::removeSelection(int selectionIndex)
{
    // Setting the cursor to where it already stands brings the anchor to it, so the selection goes
    // and the caret stays.
    if (selectionIndex == 0)
        view()->setCursorPosition(view()->cursorPosition());
}

void LogViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    LineStore::Position start;
    LineStore::Position end;
    placeOf(startOffset, &start.line, &start.column);
    placeOf(endOffset, &end.line, &end.column);
    // The start becomes the anchor and the end the cursor. They are not sorted, so a start behind
    // the end puts the caret at the front of the selection.
    view()->setSelection(start, end);
}

int LogViewAccessible::cursorPosition() const
{
    const LineStore::Position cursor = view()->cursorPosition();
    return offsetOf(cursor.line, cursor.column);
}

void LogViewAccessible::setCursorPosition(int position)
{
    LineStore::Position place;
    placeOf(position, &place.line, &place.column);
    view()->setCursorPosition(place);
}

QString LogViewAccessible::text(int startOffset, int endOffset) const
{
    const int count = characterCount();
    // The start is clamped first because it is the lower bound for the end. With 10 characters,
    // (7, -1) reads 7 to 10, as a negative end means the end of the text, and (4, 2) becomes 4 to
    // 4, which is empty.
    startOffset = std::clamp(startOffset, 0, count);
    endOffset = endOffset < 0 ? count : std::clamp(endOffset, startOffset, count);
    if (startOffset == endOffset)
        return QString();
    qint64 firstLine = 0;
    int firstColumn = 0;
    qint64 lastLine = 0;
    int lastColumn = 0;
    placeOf(startOffset, &firstLine, &firstColumn);
    placeOf(endOffset, &lastLine, &lastColumn);
    return view()->store().text(firstLine, firstColumn, lastLine, lastColumn);
}

int LogViewAccessible::characterCount() const
{
    // Bounded like the offsets of offsetOf, so that the count and the offset of the text's end
    // agree in a text too long for an int.
    return int(std::min<qint64>(view()->store().unitCount(), std::numeric_limits<int>::max()));
}

QString LogViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int *startOffset, int *endOffset) const
{
    return textBy(Side::Before, offset, boundaryType, startOffset, endOffset);
}

QString LogViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int *startOffset, int *endOffset) const
{
    return textBy(Side::After, offset, boundaryType, startOffset, endOffset);
}

QString LogViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                        int *startOffset, int *endOffset) const
{
    return textBy(Side::At, offset, boundaryType, startOffset, endOffset);
}

QString LogViewAccessible::textBy(Side side, int offset, QAccessible::TextBoundaryType boundaryType,
                                  int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    const int count = characterCount();
    // -1 stands for the end of the text; other offsets outside it find nothing and leave both
    // results at -1.
    if (offset == -1)
        offset = count;
    if (offset < 0 || offset > count)
        return QString();
    // Qt's search of words and sentences at the very end of a text never
    // ends: there is no part at the end.
    if (side == Side::At && offset == count
        && (boundaryType == QAccessible::WordBoundary
            || boundaryType == QAccessible::SentenceBoundary))
        return QString();
    if (boundaryType == QAccessible::NoBoundary) {
        // The text has no parts: before and after it there is nothing.
        if (side != Side::At)
            return QString();
        *startOffset = 0;
        *endOffset = count;
        return text(0, count);
    }
    // Qt finds characters, words, sentences and lines in a text it holds
    // whole. Here it is given the offset's line and one line on either
    // side: what comes before or after a line's first or last word is then
    // there too, and none of these parts reaches beyond a line.
    qint64 line = 0;
    int column = 0;
    placeOf(offset, &line, &column);
    const LineStore &store = view()->store();
    const qint64 first = std::max<qint64>(0, line - 1);
    const qint64 last = std::min(store.lineCount() - 1, line + 1);
    // Where the window starts in the whole text. For lines "ab", "cd", "ef", "gh" and offset 6,
    // the start of "ef", the window begins with "cd" at base 3. Qt is asked about offset 3 of the
    // window, and a part it finds at 3 is reported as 6.
    const int base = offsetOf(first, 0);
    QString lines = store.text(first, 0, last, std::numeric_limits<int>::max());
    // Lines end with their line feed, as a line of the whole text does.
    if (last + 1 < store.lineCount())
        lines += QLatin1Char('\n');
    // A few lines of the text, held whole, for Qt's own search of
    // boundaries in them.
    const HeldText window(std::move(lines));
    // The calls below name the base class, which bypasses any override: Qt's default search runs
    // and reads its text from the window.
    const QAccessibleTextInterface &finder = window;
    // If Qt finds nothing these stay negative and are handed on without the base, which would
    // otherwise turn them into a real offset.
    int start = -1;
    int end = -1;
    QString found;
    switch (side) {
    case Side::Before:
        found = finder.QAccessibleTextInterface::textBeforeOffset(offset - base, boundaryType,
                                                                  &start, &end);
        break;
    case Side::At:
        found = finder.QAccessibleTextInterface::textAtOffset(offset - base, boundaryType, &start,
                                                              &end);
        break;
    case Side::After:
        found = finder.QAccessibleTextInterface::textAfterOffset(offset - base, boundaryType,
                                                                 &start, &end);
        break;
    }
    *startOffset = start < 0 ? start : base + start;
    *endOffset = end < 0 ? end : base + end;
    return found;
}

QRect LogViewAccessible::characterRect(int offset) const
{
    LineStore::Position place;
    placeOf(offset, &place.line, &place.column);
    const QRect local = view()->cursorRect(place);
    if (local.isNull())
        return QRect();
    const QWidget *viewport = view()->viewport();
    // cursorRect is one pixel wide, so the width comes from where the next column is drawn: 40 and
    // 48 give 8. If that place is out of sight or on another row, as at a wrap, the average width
    // stands in. The width is at least 1, also where the next place is not further right.
    const QRect next = view()->cursorRect({ place.line, place.column + 1 });
    const int width = next.isNull() || next.top() != local.top()
        ? view()->fontMetrics().averageCharWidth()
        : std::max(1, next.left() - local.left());
    return QRect(viewport->mapToGlobal(local.topLeft()), QSize(width, local.height()));
}

int LogViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = view()->viewport()->mapFromGlobal(point);
    // Points on the scroll bars or the frame are over no text.
    if (!view()->viewport()->rect().contains(local))
        return -1;
    const LineStore::Position place = view()->positionAt(local);
    return offsetOf(place.line, place.column);
}

void LogViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    LineStore::Position start;
    LineStore::Position end;
    placeOf(startIndex, &start.line, &start.column);
    placeOf(endIndex, &end.line, &end.column);
    // Given places instead of offsets, the view applies its own rule for how far to scroll.
    view()->ensureVisible(start, end);
}

QString LogViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = offset;
    *endOffset = offset;
    // No formats are reported, whatever the line is drawn in; the range given back is empty.
    return QString();
}
