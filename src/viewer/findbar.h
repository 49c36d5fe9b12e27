#pragma once

#include "text/storesearch.h"

#include <QObject>
#include <QTextDocument>

class LogView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRegExp;
class QTimer;

// The viewer's find bar: a box for the text, its two options and a status
// label, around a StoreSearch of the view's text. A find starts at the end
// of the view's selection, which is where the last match ended, wraps once
// to the top, and selects what it found; a find of the previous match
// starts at the selection's start and wraps to the bottom. A find that
// takes a while says how far it got. Only one find runs at a time.
//
// It drives widgets of the viewer's form; the viewer joins Return in the
// box and its own shortcuts to it. The bar itself takes Shift+Return in the
// box, and F3 and Shift+F3 in the window, which find the next and the
// previous match of the box's text.
class FindBar : public QObject
{
    Q_OBJECT

public:
    FindBar(QWidget *bar, QLineEdit *textBox, QCheckBox *ignoreCase, QCheckBox *useRegexp,
            QLabel *status, LogView *view, QObject *parent);
    ~FindBar() override;

    // Shows the bar with the focus in its box; hides it again. Text,
    // options and status stay as they are.
    void open();
    void close();
    // Whether the box or one of the options has the keyboard focus.
    bool hasFocus() const;

    using Direction = StoreSearch::Direction;
    // What a search that went on from the far end says, searching in
    // `direction`.
    static QString wrapNotice(Direction direction);
    // Finds the box's text, as its options say.
    void findTyped(Direction direction = Direction::Forward);
    // F3: the box's text again; with nothing typed yet, the box opens.
    void findAgain(Direction direction);
    void find(const QRegExp &expression, QTextDocument::FindFlags flags,
              Direction direction = Direction::Forward);
    void find(const QString &text, QTextDocument::FindFlags flags,
              Direction direction = Direction::Forward);

    // A find runs on other threads; its result shows once it is done.
    bool isSearching() const;
    // Stops a running find and says so; whether one ran.
    bool stop();
    // Stops a running find without a word: the text it searched is gone.
    void abandon();

signals:
    // A find has shown its result, or was stopped.
    void finished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void start(const StoreSearch::Query &query, Direction direction);
    void halt();
    void done(const StoreSearch::Result &result);

    QWidget *bar; // in the viewer's form
    QLineEdit *textBox; // in the viewer's form
    QCheckBox *ignoreCase; // in the viewer's form
    QCheckBox *useRegexp; // in the viewer's form
    QLabel *status; // in the viewer's form
    LogView *view; // in the viewer's form
    StoreSearch *search; // Qt child
    QTimer *progressTimer; // Qt child
    Direction direction = Direction::Forward; // of the running find
    // A find that takes longer than progressDelayMs shows how far it got,
    // and that Escape stops it, anew every progressIntervalMs.
    static constexpr int progressDelayMs = 500;
    static constexpr int progressIntervalMs = 100;
};
