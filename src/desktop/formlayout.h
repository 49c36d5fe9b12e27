#pragma once

class QBoxLayout;
class QWidget;

// Places for widgets a window adds to its form in code, beside the form's
// own: the box layout that holds a widget, a widget set beside another, and
// the widget's place in the window's Tab chain, which follows the form.
class FormLayout
{
public:
    // The box layout of `widget`'s parent that holds it, at any depth; null
    // when none does.
    static QBoxLayout *holding(QWidget *widget);
    // Puts `added` to the right of `anchor`, which keeps its stretch.
    static void putBeside(QWidget *anchor, QWidget *added);

    // Puts `widget` in the Tab chain right before `anchor`, which takes
    // Tab itself.
    static void tabBefore(QWidget *widget, QWidget *anchor);
    // Puts `widget` in the Tab chain where it stands in its row: after the
    // nearest widget before it in the row that takes Tab, or else before
    // the nearest one after it. Left where it is in a row without either.
    static void tabInRow(QWidget *widget);
};
