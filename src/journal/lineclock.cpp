/*
 * Turns each line's date, which has no year, and its time of day into seconds by remembering where
 * the line before stood. timeOf() drives it: monthNumber() reads the month, yearOf() picks a year
 * when the day changes, and the start of that day is kept for the lines that follow. The year
 * depends on the lines already read, so one clock must get the lines of one output in their order.
 */
#include "journal/lineclock.h"

#include "journal/entrylocator.h"
#include "journal/shortline.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>

namespace {

// How far back in time a line may go against the one before without
// counting as the next year: a clock set back, lines of another boot.
constexpr qint64 slackSeconds = 2 * 24 * 3600;

// Counting in UTC makes each day 24 hours long, with no daylight saving shift, so a time of day
// can simply be added.
qint64 startOfDay(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
}

} // namespace

// An empty answer splits into one name, not 12, and so falls back to C's names.
LineClock::LineClock(const QString &monthNames, const QString &headerOutput, bool newestFirst)
    : names(monthNames.trimmed().split(QLatin1Char(';')))
    , reversed(newestFirst)
{
    rangeKnown = EntryLocator::realtimeRange(headerOutput, &earliestUsec, &latestUsec);
    if (names.size() != 12)
        names = cMonthNames();
}

const QStringList &LineClock::cMonthNames()
{
    static const QStringList names
        = { QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
            QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
            QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
            QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec") };
    return names;
}

bool LineClock::readsAsUnanswered(const QString &monthNames, const QString &headerOutput)
{
    const QStringList names = monthNames.trimmed().split(QLatin1Char(';'));
    if (names.size() == 12 && names != cMonthNames())
        return false;
    qint64 earliest = 0;
    qint64 latest = 0;
    // Without a range yearOf() starts from the current year, as it does with no header.
    if (!EntryLocator::realtimeRange(headerOutput, &earliest, &latest))
        return true;
    // Files of this year alone, with a day's room for the zone.
    const auto yearOf = [](qint64 usec) {
        return QDateTime::fromSecsSinceEpoch(usec / 1000000, Qt::UTC).date().year();
    };
    const int now = QDate::currentDate().year();
    // A range that starts at noon on 2 January reaches into the year before, so the answer is
    // false.
    return yearOf(earliest - slackSeconds * 1000000) == now
        && yearOf(latest + slackSeconds * 1000000) == now;
}

int LineClock::monthNumber(QStringView word)
{
    if (lastMonth != 0 && word == lastMonthWord)
        return lastMonth;
    const QString text = word.toString();
    int month = EntryLocator::monthOf(text, names);
    if (month == 0)
        month = EntryLocator::monthOf(text, cMonthNames());
    if (month != 0)
        lastMonthWord = text;
    return month;
}

int LineClock::yearOf(int month, int day)
{
    // Days stay below 32, so each date has a key of its own: 3 May gives 163.
    const int key = month * 32 + day;
    auto found = yearsByDay.find(key);
    if (found == yearsByDay.end())
        found = yearsByDay.insert(
            key,
            rangeKnown ? EntryLocator::candidateYears(earliestUsec, latestUsec, month, day)
                       : QVector<int>());
    const QVector<int> &years = *found;
    if (year == 0) {
        if (!years.isEmpty())
            return reversed ? years.last() : years.first();
        const int now = QDate::currentDate().year();
        // 29 February in a year without one goes back to a multiple of four: 2023 gives 2020.
        return QDate(now, month, day).isValid() ? now : now - now % 4;
    }
    // The first year of the range that keeps the lines in order.
    if (!reversed) {
        for (int candidate : years) {
            // With the last line at noon on 10 March, 8 March still fits the same year, while 7
            // March moves on to the next candidate.
            if (candidate >= year
                && startOfDay(candidate, month, day) + 24 * 3600 + slackSeconds > last)
                return candidate;
        }
    } else {
        for (auto it = years.rbegin(); it != years.rend(); ++it) {
            if (*it <= year && startOfDay(*it, month, day) - slackSeconds <= last)
                return *it;
        }
    }
    // Beyond what the header tells: a month far back in the year begins
    // the next one (the previous one, newest first).
    int guess = year;
    // January after December begins a new year (1 + 6 < 12); June after December does not (6 + 6 =
    // 12).
    if (!reversed && month + 6 < lastMonth)
        ++guess;
    else if (reversed && month > lastMonth + 6)
        --guess;
    return QDate(guess, month, day).isValid() ? guess : 0;
}

qint64 LineClock::timeOf(const ShortLine &line)
{
    if (line.continuesEntry())
        return last;
    if (!line.startsEntry())
        return none;
    const int month = monthNumber(line.month());
    const int day = line.day();
    if (month == 0 || day == 0 || !line.time().isValid())
        return none;
    if (year == 0 || month != lastMonth || day != lastDay) {
        const int chosen = yearOf(month, day);
        if (chosen == 0)
            return none;
        year = chosen;
        // Set only after yearOf(), whose guess compares with the month of the line before.
        lastMonth = month;
        lastDay = day;
        dayStart = startOfDay(year, month, day);
    }
    last = dayStart + line.time().msecsSinceStartOfDay() / 1000;
    return last;
}
