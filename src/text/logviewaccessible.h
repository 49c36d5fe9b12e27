#pragma once

#include <QAccessibleWidget>

class LogView;

// What a screen reader reads of a LogView: the whole text of its store,
// lines joined by line feeds, with the caret at the cursor on the current
// line and the view's selection. Offsets count UTF-16 code units from the
// start of the text; the store maps them to places (LineStore::offsetOf)
// without building the text, and text is built only for the ranges asked
// for. Places on the screen (characterRect, offsetAtPoint) are those of the
// lines in sight.
class LogViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit LogViewAccessible(LogView *view);

    // Makes Qt's accessibility use this class for every LogView; calling it
    // again does nothing.
    static void installFactory();
    // Tells assistive technology that the view's selection or cursor moved.
    static void selectionChanged(LogView *view);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    using QAccessibleWidget::text;

private:
    enum class Side { Before, At, After };

    LogView *view() const;
    int offsetOf(qint64 line, int column) const;
    void placeOf(int offset, qint64 *line, int *column) const;
    // The text by `boundaryType` before, at or after `offset`, found in the
    // lines around the offset's own.
    QString textBy(Side side, int offset, QAccessible::TextBoundaryType boundaryType,
                   int *startOffset, int *endOffset) const;
};
