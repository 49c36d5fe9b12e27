#pragma once

#include <QFont>
#include <QObject>

class LogView;
class QCheckBox;

// How the viewer's log looks: its font, fixed-width or the window's own as
// a check box chooses, and the formats of journalctl's colours, made anew
// when the view's palette changes (a dark theme chosen while it is open).
class ViewAppearance : public QObject
{
    Q_OBJECT

public:
    // `view` and `fixedFont` belong to the viewer's form.
    ViewAppearance(LogView *view, QCheckBox *fixedFont, QObject *parent);

    // The font for the log: the system's fixed font when `fixed`, else
    // `general`; either way without shaping.
    static QFont viewFont(const QFont &general, bool fixed);

    // Sets the view's font from the check box.
    void applyFont();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyColourFormats();

    LogView *view;
    QCheckBox *fixedFont;
};
