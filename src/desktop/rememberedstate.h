#pragma once

#include <QString>
#include <QVariant>

class QAbstractButton;
class QWidget;

// What Tavrin keeps from one run to the next: window places and sizes and
// the user's last choices. They live in an INI file of their own,
// "tavrin.conf" beside the saved-connections file in the user's
// configuration folder; never in that file, and never a password.
//
// Nothing is remembered until the program names the file with useFile(),
// so that a test or any other user of the classes reads and writes no
// settings unless it asks to. The file is read once (SettingsFile, which
// also says what it accepts) and the changes of one turn of the event loop
// are written together. A file that cannot be read or written never stops
// the program: every value then keeps its default and the reason goes to
// the log.
//
// The keys, by window:
//   MainWindow/geometry, MainWindow/reverse (the "Reverse output" box),
//   MainWindow/follow (whether the current boot is followed when its row
//   is clicked), MainWindow/lastHost (the name of the saved connection in
//   use at the end, absent while local);
//   Viewer/geometry, Viewer/priority, Viewer/ignoreCase, Viewer/useRegexp,
//   Viewer/colours, Viewer/fixedFont, Viewer/timeline (whether the
//   timeline shows).
// A further check box of a window is remembered with one call in that
// window's constructor, `RememberedState::keep(ui->box, "Viewer/box")`,
// and a further value with value() and setValue().
class RememberedState
{
public:
    RememberedState() = delete;

    // Every later call reads and writes `fileName`; an empty name (the
    // start) remembers nothing. The changes for the file used so far are
    // saved first.
    static void useFile(const QString &fileName);
    static QString fileName();
    // "tavrin.conf" in the user's configuration folder.
    static QString defaultFileName();
    // Why the file was not read and nothing is remembered, in a sentence
    // for the user; empty when it was read or is missing.
    static QString loadProblem();

    // The remembered value of `key`, or `fallback` when there is none, the
    // file cannot be read, or nothing is remembered.
    static QVariant value(const QString &key, const QVariant &fallback = QVariant());
    // Remembers `value` under `key`. The file is written once the event
    // loop turns (at once without an application object), and only when
    // the value changes.
    static void setValue(const QString &key, const QVariant &value);
    static void remove(const QString &key);
    // Writes the changes now; the program's end calls it, as no event loop
    // turns after it. False when they could not be written.
    static bool save();
    // Whether changes wait for the event loop to write them.
    static bool savePending();

    // A remembered boolean; `fallback` for anything that is not one.
    static bool flag(const QString &key, bool fallback);
    // A remembered whole number from `low` to `high`; `fallback` otherwise.
    static int number(const QString &key, int low, int high, int fallback);

    // Gives `window` its remembered place and size, if there is one, moved
    // onto a screen and shrunk to it where it does not fit any more. Windows
    // that are shown after this keep to the screen with
    // ScreenFit::keepOnScreen().
    static void restoreGeometry(QWidget *window, const QString &key);
    // Remembers the place and size of a window that has been shown.
    static void saveGeometry(const QWidget *window, const QString &key);

    // Gives `box` its remembered checked state, if there is one, and
    // remembers every later change of it.
    static void keep(QAbstractButton *box, const QString &key);
};
