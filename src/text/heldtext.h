#pragma once

#include <QAccessibleTextInterface>
#include <QString>

// A text held whole behind Qt's accessible text interface, with no caret,
// selection or place on screen: what Qt's own search of character, word,
// sentence and line boundaries needs to run on it.
class HeldText : public QAccessibleTextInterface
{
public:
    explicit HeldText(QString text);

    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    const QString whole;
};
