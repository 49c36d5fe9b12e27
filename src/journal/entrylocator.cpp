#include "journal/entrylocator.h"

#include "journal/sgrdecoder.h"
#include "run/lineassembler.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace {

// No time zone is further than this from UTC.
constexpr qint64 zoneSlackUsec = 14LL * 3600 * 1000000;
// Years the candidates are taken from at most; a journal spanning more is
// searched in its newest years.
constexpr int maximumYears = 50;

const QStringList cMonthNames = {
    QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
    QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
    QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")
};

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Continuation lines of a multi-line message are indented.
bool isContinuation(const QString &line)
{
    return !line.isEmpty() && (line[0] == QLatin1Char(' ') || line[0] == QLatin1Char('\t'));
}

QString leftTrimmed(const QString &text)
{
    int i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    return text.mid(i);
}

// One entry line of short output: "<month> <day> hh:mm:ss [host ]ident[[pid]]: message".
bool parseEntryLine(const QString &line, EntryLocator::Target *target)
{
    if (line.isEmpty() || isContinuation(line) || line.startsWith(QLatin1String("--")))
        return false;
    const int colon = int(line.indexOf(QLatin1Char(':')));
    if (colon < 2 || colon + 6 >= line.size())
        return false;
    if (!isDigit(line[colon - 2]) || !isDigit(line[colon - 1]) || !isDigit(line[colon + 1])
        || !isDigit(line[colon + 2]) || line[colon + 3] != QLatin1Char(':')
        || !isDigit(line[colon + 4]) || !isDigit(line[colon + 5])
        || line[colon + 6] != QLatin1Char(' '))
        return false;
    const QString date = line.left(colon - 2).trimmed();
    const int dayStart = int(date.lastIndexOf(QLatin1Char(' '))) + 1;
    bool dayOk = false;
    target->day = date.mid(dayStart).toInt(&dayOk);
    target->monthWord = date.left(dayStart).trimmed();
    if (!dayOk || target->monthWord.isEmpty())
        return false;
    target->time = QTime::fromString(line.mid(colon - 2, 8), QStringLiteral("hh:mm:ss"));
    if (!target->time.isValid())
        return false;
    target->timeText = line.left(colon + 6);

    int start = colon + 7;
    const int blank = int(line.indexOf(QLatin1Char(' '), start));
    if (blank < 0)
        return false;
    const QString first = line.mid(start, blank - start);
    // A host name holds neither a colon nor a bracket, which end the
    // identifier field; an entry without a host name begins with that field.
    target->host.clear();
    if (!first.contains(QLatin1Char(':')) && !first.contains(QLatin1Char('['))) {
        target->host = first;
        start = blank + 1;
    }
    const int end = int(line.indexOf(QLatin1String(": "), start));
    if (end < start)
        return false;
    QString field = line.mid(start, end - start);
    target->pid.clear();
    if (field.endsWith(QLatin1Char(']'))) {
        const int bracket = int(field.lastIndexOf(QLatin1Char('[')));
        const QString pid = field.mid(bracket + 1, field.size() - bracket - 2);
        if (bracket >= 0 && !pid.isEmpty() && std::all_of(pid.begin(), pid.end(), isDigit)) {
            target->pid = pid;
            field = field.left(bracket);
        }
    }
    target->identifier = field;
    target->message = QStringList { line.mid(end + 2) };
    return true;
}

// The entry whose first line is `first`, with its continuation lines.
bool parseEntry(const EntryLocator::LineSource &lines, int lineCount, int first,
                EntryLocator::Target *target)
{
    if (!parseEntryLine(lines(first), target))
        return false;
    for (int i = first + 1; i < lineCount; ++i) {
        const QString line = lines(i);
        if (!isContinuation(line))
            break;
        target->message << leftTrimmed(line);
    }
    return true;
}

bool sameEntry(const EntryLocator::Target &a, const EntryLocator::Target &b)
{
    return a.timeText == b.timeText && a.host == b.host && a.identifier == b.identifier
        && a.pid == b.pid && a.message == b.message;
}

QString bytesText(const QJsonArray &bytes)
{
    QByteArray data;
    data.reserve(bytes.size());
    for (const QJsonValue &byte : bytes)
        data.append(char(byte.toInt()));
    return LineAssembler::decode(data);
}

// A field's value as the short output shows it: text as it stands, bytes
// decoded as the runners decode output; the first of several values.
QString fieldText(const QJsonObject &entry, const QString &name)
{
    QJsonValue value = entry.value(name);
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (array.isEmpty() || array.first().isDouble())
            return bytesText(array);
        value = array.first();
        if (value.isArray())
            return bytesText(value.toArray());
    }
    return value.toString();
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
        lines[i] = leftTrimmed(lines[i]);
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
    while (first >= 0 && isContinuation(lines(first)))
        --first;
    if (first < 0 || !parseEntry(lines, lineCount, first, &target))
        return target;
    target.valid = true;
    target.firstLine = first;

    // Entries of one second stand together in the view; the look-alikes
    // above this one are counted up to the first line of another second.
    for (int i = first - 1; i >= 0; --i) {
        const QString text = lines(i);
        if (isContinuation(text))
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
    const int index = int(monthNames.indexOf(word));
    return index >= 0 && index < 12 ? index + 1 : 0;
}

QVector<int> EntryLocator::candidateYears(const QString &headerOutput, int month, int day)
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
        // An empty file says 0.
        if (!ok || usec <= 0)
            continue;
        earliest = std::min(earliest, usec);
        latest = std::max(latest, usec);
    }
    QVector<int> years;
    if (earliest > latest)
        return years;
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

QString EntryLocator::secondQuery(const Target &target, int year, int month,
                                  const JournalQuery &query)
{
    const QString second = QStringLiteral("%1-%2-%3 %4")
                               .arg(year, 4, 10, QLatin1Char('0'))
                               .arg(month, 2, 10, QLatin1Char('0'))
                               .arg(target.day, 2, 10, QLatin1Char('0'))
                               .arg(target.time.toString(QStringLiteral("hh:mm:ss")));
    // Both bounds hold their second: the whole second is [.000000, .999999].
    QString since = second;
    QString until = second + QStringLiteral(".999999");
    // Look-alikes beyond the query's own bounds are not in the view, and
    // must not be counted. The bounds and the second are written alike, in
    // the wall-clock time that journalctl reads in the host's zone, so their
    // order as texts is their order in time.
    const QString querySince = query.sinceText();
    const QString queryUntil = query.untilText();
    if (!querySince.isEmpty() && querySince > since)
        since = querySince;
    if (!queryUntil.isEmpty() && queryUntil < until)
        until = queryUntil;
    if (until < since)
        return QString();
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
        QString identifier = fieldText(entry, QStringLiteral("SYSLOG_IDENTIFIER"));
        if (identifier.isEmpty())
            identifier = fieldText(entry, QStringLiteral("_COMM"));
        QString pid = fieldText(entry, QStringLiteral("_PID"));
        if (pid.isEmpty())
            pid = fieldText(entry, QStringLiteral("SYSLOG_PID"));
        if (fieldText(entry, QStringLiteral("_HOSTNAME")) != target.host
            || (identifier != target.identifier
                && !(identifier.isEmpty() && target.identifier == QLatin1String("unknown")))
            || pid != target.pid)
            continue;
        const QString message = fieldText(entry, QStringLiteral("MESSAGE"));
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
    int month = names.size() == 12 ? monthOf(target.monthWord, names) : 0;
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
    askSeconds(years, month);
}

void EntryLocator::askSeconds(const QVector<int> &years, int month)
{
    QStringList commands;
    for (const int year : years)
        commands << secondQuery(target, year, month, query);
    pending = int(commands.size() - commands.count(QString()));
    secondAnswers = QVector<QString>(years.size());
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
    // The years in order, each in journalctl's order: the time order of the
    // whole journal, as a view without -r shows it.
    QVector<QJsonObject> all;
    int yearsWithLookAlikes = 0;
    for (const QString &answer : qAsConst(secondAnswers)) {
        const QVector<QJsonObject> ofYear = lookAlikes(target, answer.split(QLatin1Char('\n')));
        yearsWithLookAlikes += ofYear.isEmpty() ? 0 : 1;
        all += ofYear;
    }
    // Look-alikes of one year stand together in the view, right above the
    // clicked entry; those of other years lie elsewhere in it, and only then
    // is all of the view above it read.
    const int above = yearsWithLookAlikes > 1 && lines ? lookAlikesAbove(lines, target)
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
