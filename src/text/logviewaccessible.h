#pragma once

#include <QAccessibleWidget>

class LogView;

// What a screen reader reads of a LogView: the lines in sight, joined by
// line feeds, and the part of the selection among them. Offsets count
// UTF-16 code units from the start of the first line in sight; the text of
// a journal of millions of lines is never handed out whole.
class LogViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit LogViewAccessible(LogView *view);

    // Makes Qt's accessibility use this class for every LogView; calling it
    // again does nothing.
    static void installFactory();
    // Tells assistive technology that the view's selection changed.
    static void selectionChanged(LogView *view);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    LogView *view() const;
    QString shownText() const;
    // Between offsets in the shown text and places in the view; places
    // outside the lines in sight are clamped to them.
    int offsetOf(qint64 line, int column) const;
    void placeOf(int offset, qint64 *line, int *column) const;
};
