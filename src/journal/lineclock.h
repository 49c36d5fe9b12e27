#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <limits>

class ShortLine;

// The time of each line of journalctl's short output, read in the order the
// view gets them. A line says month, day and time of day, in journalctl's
// locale and the host's time, but no year: the year is the first one the
// journal's files cover (their `--header` range), or with the newest
// entries first the last one, and counts on from there as the dates go on
// past the range's years. Continuation lines have their entry's time.
//
// Reading a line costs no allocation once its day is known: the day's
// start is kept while the lines stay on it, as lines of a journal do.
class LineClock
{
public:
    static constexpr qint64 none = std::numeric_limits<qint64>::min();

    // `monthNames`: the answer of `locale abmon` on the host ("Jan;Feb;…"),
    // empty or unusable for C's names; `headerOutput`: the answer of
    // JournalQuery::headerCommand(), empty when it is not known, when the
    // year is this one's.
    LineClock(const QString &monthNames, const QString &headerOutput, bool newestFirst);

    // The wall-clock second of `line` in seconds since the epoch, as if in
    // UTC; none for a line that has no time and is no continuation of one
    // that has.
    qint64 timeOf(const ShortLine &line);

    // Whether a clock of these answers reads every line as a clock without
    // any does: C's month names, and journal files of this year alone.
    static bool readsAsUnanswered(const QString &monthNames, const QString &headerOutput);

    // The month names of the C locale, which journalctl writes in it.
    static const QStringList &cMonthNames();

private:
    int monthNumber(QStringView word);
    // The year a line of `month` and `day` after (or before, newest first)
    // the one before falls in; 0 for none.
    int yearOf(int month, int day);

    QStringList names;
    // The realtime range of the journal's files, when the header told it.
    bool rangeKnown = false;
    qint64 earliestUsec = 0;
    qint64 latestUsec = 0;
    bool reversed;
    QHash<int, QVector<int>> yearsByDay;
    QString lastMonthWord;
    int lastMonth = 0;
    int lastDay = 0;
    int year = 0;
    qint64 dayStart = 0;
    qint64 last = none;
};
