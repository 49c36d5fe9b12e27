#include "text/logviewaccessible.h"

#include "text/logview.h"

#include <QWidget>

#include <algorithm>

namespace {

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
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view);
    if (!accessible || !accessible->textInterface())
        return;
    int start = 0;
    int end = 0;
    accessible->textInterface()->selection(0, &start, &end);
    QAccessibleTextSelectionEvent event(view, start, end);
    QAccessible::updateAccessibility(&event);
}

LogView *LogViewAccessible::view() const
{
    return static_cast<LogView *>(widget());
}

void *LogViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LogViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString LogViewAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value)
        return shownText();
    return QAccessibleWidget::text(type);
}

QString LogViewAccessible::shownText() const
{
    const LogView *logView = view();
    const qint64 count = logView->visibleLineCount();
    if (count == 0)
        return QString();
    const qint64 first = logView->firstVisibleLine();
    return logView->store().text(first, 0, first + count - 1, std::numeric_limits<int>::max());
}

int LogViewAccessible::offsetOf(qint64 line, int column) const
{
    const LogView *logView = view();
    const qint64 first = logView->firstVisibleLine();
    const qint64 count = logView->visibleLineCount();
    if (count == 0 || line < first)
        return 0;
    int offset = 0;
    const qint64 last = first + count - 1;
    for (qint64 i = first; i < std::min(line, last + 1); ++i)
        offset += logView->store().lineText(i).size() + 1;
    if (line > last)
        return offset - 1;
    return offset + std::clamp(column, 0, int(logView->store().lineText(line).size()));
}

void LogViewAccessible::placeOf(int offset, qint64 *line, int *column) const
{
    const LogView *logView = view();
    const qint64 first = logView->firstVisibleLine();
    const qint64 count = logView->visibleLineCount();
    *line = first;
    *column = 0;
    if (count == 0)
        return;
    offset = std::max(0, offset);
    for (qint64 i = first; i < first + count; ++i) {
        const int length = logView->store().lineText(i).size();
        *line = i;
        if (offset <= length) {
            *column = offset;
            return;
        }
        offset -= length + 1;
        *column = length;
    }
}

void LogViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
    const LogView *logView = view();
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
    setSelection(0, startOffset, endOffset);
}

void LogViewAccessible::removeSelection(int selectionIndex)
{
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
    const QString shown = shownText();
    startOffset = std::clamp(startOffset, 0, int(shown.size()));
    endOffset = std::clamp(endOffset, startOffset, int(shown.size()));
    return shown.mid(startOffset, endOffset - startOffset);
}

int LogViewAccessible::characterCount() const
{
    return shownText().size();
}

QRect LogViewAccessible::characterRect(int offset) const
{
    LineStore::Position place;
    placeOf(offset, &place.line, &place.column);
    const QRect local = view()->cursorRect(place);
    if (local.isNull())
        return QRect();
    const QWidget *viewport = view()->viewport();
    const QRect next = view()->cursorRect({ place.line, place.column + 1 });
    const int width = next.isNull() || next.top() != local.top()
        ? view()->fontMetrics().averageCharWidth()
        : std::max(1, next.left() - local.left());
    return QRect(viewport->mapToGlobal(local.topLeft()), QSize(width, local.height()));
}

int LogViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = view()->viewport()->mapFromGlobal(point);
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
    view()->ensureVisible(start, end);
}

QString LogViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = offset;
    *endOffset = offset;
    return QString();
}
