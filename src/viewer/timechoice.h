#pragma once

#include <QDateTime>
#include <QObject>

class JournalQuery;
class QComboBox;
class QDateTimeEdit;

// The viewer's time bounds beyond the two date edits: a choice of
// journalctl's own recent times ("last hour", "today"), which replaces the
// bounds while chosen, and a boot's first and last entry times, to the
// second, which the bounds start from until the user edits them.
class TimeChoice : public QObject
{
    Q_OBJECT

public:
    // Puts its choice at the right of `header`, in `window`'s form, and in
    // the Tab chain before `firstBound`; a Qt child of `window`.
    TimeChoice(QWidget *header, QWidget *firstBound, QDateTimeEdit *since, QDateTimeEdit *until,
               QWidget *window);

    // Sets the edits to the boot's times without telling their change.
    void setBootTimes(const QDateTime &firstEntry, const QDateTime &lastEntry);
    // The user's own date counts to the minute, as the edit shows it.
    void forgetBootSince() { sinceFromBoot = false; }
    void forgetBootUntil() { untilFromBoot = false; }
    // Sets the time bounds of `query`: since and until where ticked, or the
    // recent time chosen.
    void applyTo(JournalQuery *query, bool sinceTicked, bool untilTicked) const;
    // Whether a recent time is chosen, and its name.
    bool isRecent() const;
    QString recentName() const;

signals:
    // The choice changed: the bounds count again (`bounds`) or not.
    void chosen(bool bounds);

private:
    QComboBox *choice; // Qt child of the window
    QDateTimeEdit *since;
    QDateTimeEdit *until;
    QDateTime bootFirstEntry;
    QDateTime bootLastEntry;
    bool sinceFromBoot = false;
    bool untilFromBoot = false;
};
