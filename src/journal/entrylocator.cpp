#include "journal/entrylocator.h"

#include "journal/entryfield.h"
#include "journal/sgrdecoder.h"
#include "journal/shortline.h"
#include "run/lineassembler.h"

#include <QDateTime>
#include <QDebug>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>

namespace {

// No time zone is further than this from UTC.
constexpr qint64 zoneSlackUsec = 14LL * 3600 * 1000000;
// Years the candidates are taken from at most; a journal spanning more is
// searched in its newest years.
constexpr int maximumYears = 50;
// The latest realtime stamp read from a journal header: the end of year
// 9999. Anything later is no time a journal was written at, and far enough
// from the end of qint64 that no sum with it overflows.
constexpr qint64 latestRealtimeUsec = 253402300799LL * 1000000;
constexpr qint64 secondsPerDay = 24 * 3600;

const QStringList cMonthNames = {
    QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
    QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
    QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")
};

// The entry whose first line is `first`, with its continuation lines.
bool parseEntry(const EntryLocator::LineSource &lines, int lineCount, int first,
                EntryLocator::Target *target)
{
    const QString text = lines(first);
    const ShortLine line(text);
    if (!line.startsEntry())
        return false;
    target->timeText = line.timeStamp().toString();
    target->monthWord = line.month().toString();
    target->day = line.day();
    target->time = line.time();
    target->host = line.host().toString();
    target->identifier = line.identifier().toString();
    target->pid = line.pid().toString();
    target->message = QStringList { line.message().toString() };
    for (int i = first + 1; i < lineCount; ++i) {
        const QString further = lines(i);
        const ShortLine continuation(further);
        if (!continuation.continuesEntry())
            break;
        target->message << continuation.message().toString();
    }
    return true;
}

bool sameEntry(const EntryLocator::Target &a, const EntryLocator::Target &b)
{
    return a.timeText == b.timeText && a.host == b.host && a.identifier == b.identifier
        && a.pid == b.pid && a.message == b.message;
}

QString failure(const CommandStatus &status)
{
    const QString notice = status.notice();
    return notice.isEmpty() ? EntryLocator::tr("%1 failed.").arg(status.program()) : notice;
}

QStringList messageLines(const QString &message)
{
    QStringList lines = message.split(QLatin1Char('\n'));
    while (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    for (int i = 1; i < lines.size(); ++i)
        lines[i] = ShortLine::withoutIndentation(lines[i]).toString();
    return lines;
}

} // namespace

EntryLocator::EntryLocator(const Runner &runner, QObject *parent)
    : QObject(parent)
    , runner(runner)
{ }

EntryLocator::~EntryLocator() = default;

EntryLocator::Target EntryLocator::targetAt(const LineSource &lines, int lineCount, int line)
{
    Target target;
    if (line < 0 || line >= lineCount)
        return target;
    int first = line;
    while (first >= 0 && ShortLine(lines(first)).continuesEntry())
        --first;
    if (first < 0 || !parseEntry(lines, lineCount, first, &target))
        return target;
    target.valid = true;
    target.firstLine = first;

    // Entries of one second stand together in the view; the look-alikes
    // above this one are counted up to the first line of another second.
    for (int i = first - 1; i >= 0; --i) {
        const QString text = lines(i);
        if (ShortLine(text).continuesEntry())
            continue;
        if (!text.startsWith(target.timeText))
            break;
        Target above;
        if (parseEntry(lines, lineCount, i, &above) && sameEntry(above, target))
            ++target.earlierLookAlikes;
    }
    return target;
}

int EntryLocator::lookAlikesAbove(const LineSource &lines, const Target &target)
{
    int count = 0;
    for (int i = target.firstLine - 1; i >= 0; --i) {
        const QString text = lines(i);
        if (!text.startsWith(target.timeText))
            continue;
        Target above;
        if (parseEntry(lines, target.firstLine, i, &above) && sameEntry(above, target))
            ++count;
    }
    return count;
}

int EntryLocator::monthOf(const QString &word, const QStringList &monthNames)
{
    // Names padded to one width (" 1月") count without their blanks, as a
    // line's month is read.
    const int count = std::min(12, int(monthNames.size()));
    for (int i = 0; i < count; ++i) {
        if (monthNames.at(i).trimmed() == word)
            return i + 1;
    }
    return 0;
}

QVector<int> EntryLocator::candidateYears(const QString &headerOutput, int month, int day)
{
    qint64 earliest = 0;
    qint64 latest = 0;
    if (!realtimeRange(headerOutput, &earliest, &latest))
        return {};
    return candidateYears(earliest, latest, month, day);
}

bool EntryLocator::realtimeRange(const QString &headerOutput, qint64 *earliestUsec,
                                 qint64 *latestUsec)
{
    // "Head realtime timestamp: Wed 2024-05-01 10:00:00 UTC (617618cb1e800)":
    // the microseconds in hexadecimal need no time zone to be read.
    static const QRegularExpression stamp(
        QStringLiteral("realtime timestamp:.*\\(([0-9a-f]+)\\)\\s*$"),
        QRegularExpression::MultilineOption);
    qint64 earliest = std::numeric_limits<qint64>::max();
    qint64 latest = std::numeric_limits<qint64>::min();
    QRegularExpressionMatchIterator matches = stamp.globalMatch(headerOutput);
    while (matches.hasNext()) {
        bool ok = false;
        const qint64 usec = matches.next().captured(1).toLongLong(&ok, 16);
        // An empty file says 0; a file written by a broken or hostile
        // host may say anything.
        if (!ok || usec <= 0 || usec > latestRealtimeUsec) {
            if (ok && usec != 0)
                qDebug() << "Entry lookup: a journal header's time stamp out of range:" << usec;
            continue;
        }
        earliest = std::min(earliest, usec);
        latest = std::max(latest, usec);
    }
    if (earliest > latest)
        return false;
    *earliestUsec = earliest;
    *latestUsec = latest;
    return true;
}

QVector<int> EntryLocator::candidateYears(qint64 earliest, qint64 latest, int month, int day)
{
    QVector<int> years;
    const auto yearOf = [](qint64 usec) {
        return QDateTime::fromMSecsSinceEpoch(usec / 1000, Qt::UTC).date().year();
    };
    const int last = yearOf(latest + zoneSlackUsec);
    const int first = std::max(yearOf(earliest - zoneSlackUsec), last - maximumYears + 1);
    for (int year = first; year <= last; ++year) {
        const QDate date(year, month, day);
        if (!date.isValid())
            continue;
        const qint64 dayStart = QDateTime(date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() * 1000;
        const qint64 dayEnd = dayStart + 24LL * 3600 * 1000000;
        if (dayEnd + zoneSlackUsec >= earliest && dayStart - zoneSlackUsec <= latest)
            years << year;
    }
    return years;
}

QString EntryLocator::offsetQuery(qint64 utc)
{
    return QStringLiteral("date -d @%1 +%z").arg(utc);
}

bool EntryLocator::readOffset(const QString &output, int *seconds)
{
    // "+0200": hours and minutes; no zone is further than 14 hours from UTC.
    static const QRegularExpression offset(QStringLiteral("^([+-])([0-9]{2})([0-9]{2})$"));
    const QRegularExpressionMatch match = offset.match(output.trimmed());
    if (!match.hasMatch())
        return false;
    const int hours = match.capturedRef(2).toInt();
    const int minutes = match.capturedRef(3).toInt();
    const int value = hours * 3600 + minutes * 60;
    if (minutes >= 60 || qint64(value) * 1000000 > zoneSlackUsec)
        return false;
    *seconds = match.capturedRef(1) == QLatin1String("-") ? -value : value;
    return true;
}

qint64 EntryLocator::wallClockSecond(const Target &target, int year, int month)
{
    return QDateTime(QDate(year, month, target.day), target.time, Qt::UTC).toSecsSinceEpoch();
}

QString EntryLocator::secondQuery(const Target &target, const Second &second, int month,
                                  const JournalQuery &query)
{
    // Both bounds hold their second: the whole second is [.000000, .999999].
    const QString wallClock = QStringLiteral("%1-%2-%3 %4")
                                  .arg(second.year, 4, 10, QLatin1Char('0'))
                                  .arg(month, 2, 10, QLatin1Char('0'))
                                  .arg(target.day, 2, 10, QLatin1Char('0'))
                                  .arg(target.time.toString(QStringLiteral("hh:mm:ss")));
    QString since = wallClock;
    QString until = wallClock + QStringLiteral(".999999");
    // Look-alikes beyond the query's own bounds are not in the view, and
    // must not be counted. The bounds and the second are written alike, in
    // the wall-clock time that journalctl reads in the host's zone, so their
    // order as texts is their order in time.
    const QString querySince = query.sinceText();
    const QString queryUntil = query.untilText();
    const bool sinceBound = !querySince.isEmpty() && querySince > since;
    const bool untilBound = !queryUntil.isEmpty() && queryUntil < until;
    if (sinceBound)
        since = querySince;
    if (untilBound)
        until = queryUntil;
    if (until < since)
        return QString();
    // Seconds since the epoch name one second, also in the hour that the
    // clocks show twice; a bound of the query's within the second stays as
    // the query has it.
    if (second.inUtc) {
        if (!sinceBound)
            since = QStringLiteral("@%1").arg(second.utc);
        if (!untilBound)
            until = QStringLiteral("@%1.999999").arg(second.utc);
    }
    return query.entriesCommand(since, until);
}

QVector<QJsonObject> EntryLocator::lookAlikes(const Target &target, const QStringList &entries)
{
    QVector<QJsonObject> found;
    for (const QString &line : entries) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(line.toUtf8()).object();
        if (entry.isEmpty())
            continue;
        QString identifier = EntryField::shownText(entry, QStringLiteral("SYSLOG_IDENTIFIER"));
        if (identifier.isEmpty())
            identifier = EntryField::shownText(entry, QStringLiteral("_COMM"));
        QString pid = EntryField::shownText(entry, QStringLiteral("_PID"));
        if (pid.isEmpty())
            pid = EntryField::shownText(entry, QStringLiteral("SYSLOG_PID"));
        if (EntryField::shownText(entry, QStringLiteral("_HOSTNAME")) != target.host
            || (identifier != target.identifier
                && !(identifier.isEmpty() && target.identifier == QLatin1String("unknown")))
            || pid != target.pid)
            continue;
        const QString message = EntryField::shownText(entry, QStringLiteral("MESSAGE"));
        // With colours on, sequences of the message's own are taken out of
        // the view's text as journalctl's are.
        if (messageLines(message) == target.message
            || messageLines(SgrDecoder::decode(message).text) == target.message)
            found << entry;
    }
    return found;
}

void EntryLocator::locate(const Target &clicked, const JournalQuery &viewQuery,
                          const LineSource &viewLines)
{
    ++lookup;
    active = true;
    lines = viewLines;
    target = clicked;
    query = viewQuery;
    if (!target.valid) {
        finish({}, tr("This line is not the start or the continuation of a journal entry."));
        return;
    }
    askHost();
}

void EntryLocator::cancel()
{
    ++lookup;
    active = false;
    lines = nullptr;
}

void EntryLocator::run(const QString &command, const Done &handle)
{
    QPointer<EntryLocator> self(this);
    const quint64 id = lookup;
    runner(command,
           [self, id, handle](const QString &output, bool truncated, const CommandStatus &status) {
               if (!self || self->lookup != id || !self->active)
                   return;
               handle(output, truncated, status);
           });
}

void EntryLocator::askHost()
{
    pending = 2;
    monthAnswer.clear();
    headerAnswer.clear();
    run(QStringLiteral("locale abmon"),
        [this](const QString &output, bool, const CommandStatus &status) {
            // Without an answer, the C locale's names are tried.
            if (!status.failed())
                monthAnswer = output;
            if (--pending == 0)
                hostAnswered();
        });
    // A header cut short still tells the range of the files it got to.
    run(query.headerCommand(), [this](const QString &output, bool, const CommandStatus &status) {
        headerAnswer = output;
        headerStatus = status;
        if (--pending == 0)
            hostAnswered();
    });
}

void EntryLocator::hostAnswered()
{
    if (headerStatus.failed() && headerAnswer.isEmpty()) {
        finish({}, failure(headerStatus));
        return;
    }
    const QStringList names = monthAnswer.trimmed().split(QLatin1Char(';'));
    month = names.size() == 12 ? monthOf(target.monthWord, names) : 0;
    if (month == 0)
        month = monthOf(target.monthWord, cMonthNames);
    if (month == 0) {
        finish({},
               tr("“%1” is none of the month names of the host's locale.").arg(target.monthWord));
        return;
    }
    const QVector<int> years = candidateYears(headerAnswer, month, target.day);
    if (years.isEmpty()) {
        finish({},
               tr("The host's journal files cover no time that “%1” could be in.")
                   .arg(target.timeText));
        return;
    }
    // The offsets a day before and a day after the clicked time: the clocks
    // change at most once between.
    QVector<qint64> around;
    for (int year : years) {
        const qint64 wall = wallClockSecond(target, year, month);
        around << wall - secondsPerDay << wall + secondsPerDay;
    }
    askOffsets(around, [this, years](QVector<int> offsets, QVector<bool> told) {
        offsetsAround(years, offsets, told);
    });
}

void EntryLocator::askOffsets(const QVector<qint64> &instants, const OffsetsAnswered &answered)
{
    pending = int(instants.size());
    offsetAnswers = QVector<int>(instants.size(), 0);
    offsetsTold = QVector<bool>(instants.size(), false);
    if (instants.isEmpty()) {
        answered({}, {});
        return;
    }
    for (int i = 0; i < instants.size(); ++i) {
        const qint64 instant = instants.at(i);
        run(offsetQuery(instant),
            [this, i, instant, answered](const QString &output, bool, const CommandStatus &status) {
                int seconds = 0;
                if (!status.failed() && readOffset(output, &seconds)) {
                    offsetAnswers[i] = seconds;
                    offsetsTold[i] = true;
                } else {
                    qDebug().noquote() << "Entry lookup: no offset from UTC at" << instant << ":"
                                       << status.notice() << output.left(80);
                }
                if (--pending == 0)
                    answered(offsetAnswers, offsetsTold);
            });
    }
}

void EntryLocator::offsetsAround(const QVector<int> &years, const QVector<int> &offsets,
                                 const QVector<bool> &told)
{
    QVector<Second> seconds;
    // Where the clocks change that day, the time is shown twice, once or
    // never: each reading holds if the offset at its second is its own.
    QVector<Second> unsure;
    QVector<int> unsureOffsets;
    for (int i = 0; i < years.size(); ++i) {
        const int year = years.at(i);
        const qint64 wall = wallClockSecond(target, year, month);
        const int before = offsets.at(2 * i);
        const int after = offsets.at(2 * i + 1);
        if (!told.at(2 * i) || !told.at(2 * i + 1)) {
            // A host that does not tell its offsets has its second read as
            // journalctl reads wall-clock time.
            seconds.append({ year, 0, false });
        } else if (before == after) {
            seconds.append({ year, wall - before, true });
        } else {
            for (int offset : { std::max(before, after), std::min(before, after) }) {
                unsure.append({ year, wall - offset, true });
                unsureOffsets << offset;
            }
        }
    }
    const auto inTimeOrder = [](QVector<Second> list) {
        std::stable_sort(list.begin(), list.end(), [](const Second &a, const Second &b) {
            return a.year != b.year ? a.year < b.year : a.utc < b.utc;
        });
        return list;
    };
    if (unsure.isEmpty()) {
        askSeconds(inTimeOrder(seconds));
        return;
    }
    QVector<qint64> instants;
    for (const Second &second : qAsConst(unsure))
        instants << second.utc;
    askOffsets(instants,
               [this, seconds, unsure, unsureOffsets, inTimeOrder](QVector<int> checked,
                                                                   QVector<bool> checkTold) {
                   QVector<Second> all = seconds;
                   for (int i = 0; i < unsure.size(); ++i) {
                       const Second &second = unsure.at(i);
                       if (!checkTold.at(i)) {
                           // Untold, the year is asked as wall-clock time, once.
                           const bool asked
                               = std::any_of(all.begin(), all.end(), [&](const Second &s) {
                                     return s.year == second.year && !s.inUtc;
                                 });
                           if (!asked)
                               all.append({ second.year, 0, false });
                       } else if (checked.at(i) == unsureOffsets.at(i)) {
                           all << second;
                       }
                   }
                   askSeconds(inTimeOrder(all));
               });
}

void EntryLocator::askSeconds(const QVector<Second> &seconds)
{
    // A second the query's time bounds leave nothing of is not asked.
    QStringList commands;
    for (const Second &second : seconds)
        commands << secondQuery(target, second, month, query);
    pending = int(commands.size() - commands.count(QString()));
    secondAnswers = QVector<QString>(seconds.size());
    if (pending == 0) {
        secondsAnswered();
        return;
    }
    for (int i = 0; i < commands.size(); ++i) {
        if (commands.at(i).isEmpty())
            continue;
        run(commands.at(i),
            [this, i](const QString &output, bool truncated, const CommandStatus &status) {
                if (truncated) {
                    finish({},
                           tr("journalctl wrote more than %1 MiB about the entries of that "
                              "second.")
                               .arg(outputLimit / (1024 * 1024)));
                    return;
                }
                if (status.failed()) {
                    finish({}, failure(status));
                    return;
                }
                secondAnswers[i] = output;
                if (--pending == 0)
                    secondsAnswered();
            });
    }
}

void EntryLocator::secondsAnswered()
{
    // An answer may hold megabytes of JSON: it is read on a worker thread,
    // which holds copies of all it reads, and its result counts only for
    // the lookup it was started for.
    const Target clicked = target;
    const QVector<QString> answers = secondAnswers;
    secondAnswers.clear();
    auto *reading = new QFutureWatcher<QVector<QVector<QJsonObject>>>(this);
    const quint64 id = lookup;
    connect(reading, &QFutureWatcherBase::finished, this, [this, reading, id] {
        reading->deleteLater();
        if (lookup == id && active)
            lookAlikesRead(reading->result());
    });
    reading->setFuture(QtConcurrent::run([clicked, answers] {
        QVector<QVector<QJsonObject>> read;
        for (const QString &answer : answers)
            read << lookAlikes(clicked, answer.split(QLatin1Char('\n')));
        return read;
    }));
}

void EntryLocator::lookAlikesRead(const QVector<QVector<QJsonObject>> &ofSeconds)
{
    // The seconds in time order, each in journalctl's order: the time order
    // of the whole journal, as a view without -r shows it.
    QVector<QJsonObject> all;
    int secondsWithLookAlikes = 0;
    for (const QVector<QJsonObject> &ofSecond : ofSeconds) {
        secondsWithLookAlikes += ofSecond.isEmpty() ? 0 : 1;
        all += ofSecond;
    }
    // Look-alikes of one second stand together in the view, right above the
    // clicked entry; those of other years, or of the hour the clocks show
    // twice, lie elsewhere in it, and only then is all of the view above it
    // read.
    const int above = secondsWithLookAlikes > 1 && lines ? lookAlikesAbove(lines, target)
                                                         : target.earlierLookAlikes;
    // The lines above the clicked one came first, so they are all in the
    // view even while it still fills: count from the end the view began at.
    const int index = query.isReversed() ? int(all.size()) - 1 - above : above;
    if (index < 0 || index >= all.size()) {
        qDebug().noquote() << "Entry lookup:" << all.size() << "look-alikes of" << target.timeText
                           << "for" << above << "above it";
        finish({},
               tr("The journal holds no such entry any more, or its entries of that second "
                  "have changed since the view was filled."));
        return;
    }
    finish(all.at(index), QString());
}

void EntryLocator::finish(const QJsonObject &entry, const QString &reason)
{
    active = false;
    lines = nullptr;
    if (reason.isEmpty())
        emit found(entry);
    else
        emit failed(reason);
}
