#pragma once

class QBoxLayout;
class QWidget;

// Places for widgets a window adds to its form in code, beside the form's
// own: the box layout that holds a widget, and a widget set beside another.
class FormLayout
{
public:
    // The box layout of `widget`'s parent that holds it, at any depth; null
    // when none does.
    static QBoxLayout *holding(QWidget *widget);
    // Puts `added` to the right of `anchor`, which keeps its stretch.
    static void putBeside(QWidget *anchor, QWidget *added);
};
