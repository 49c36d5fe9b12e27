#include "journal/journalquery.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

using Match = QPair<QString, QString>;

// The time bound as journalctl parses it: in ASCII digits, whatever digits
// the user's locale writes.
QString timeBound(const QDateTime &dateTime, JournalQuery::Precision precision, bool upper)
{
    if (!dateTime.isValid())
        return QString();
    if (precision == JournalQuery::Precision::Minute)
        return QLocale::c().toString(dateTime.toLocalTime(), QStringLiteral("yyyy-MM-dd hh:mm:00"));
    const QString second
        = QLocale::c().toString(dateTime.toLocalTime(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // journalctl's time stamps have microseconds; the whole second is in.
    return upper ? second + QStringLiteral(".999999") : second;
}

} // namespace

JournalQuery::JournalQuery(const JournalSource &source)
    : journalSource(source)
{ }

void JournalQuery::setSince(const QDateTime &since, Precision precision)
{
    sinceTime = since;
    sincePrecision = precision;
}

void JournalQuery::setUntil(const QDateTime &until, Precision precision)
{
    untilTime = until;
    untilPrecision = precision;
}

QString JournalQuery::sinceText() const
{
    if (recentTime != Recent::None)
        return QString();
    return timeBound(sinceTime, sincePrecision, false);
}

QString JournalQuery::untilText() const
{
    if (recentTime != Recent::None)
        return QString();
    return timeBound(untilTime, untilPrecision, true);
}

QString JournalQuery::recentSince(Recent recent)
{
    switch (recent) {
    case Recent::None:
        break;
    case Recent::Last15Minutes:
        return QStringLiteral("-15min");
    case Recent::LastHour:
        return QStringLiteral("-1h");
    case Recent::Last24Hours:
        return QStringLiteral("-24h");
    case Recent::Today:
        return QStringLiteral("today");
    }
    return QString();
}

void JournalQuery::setMessageFilter(const QString &messagePattern, bool hide)
{
    pattern = messagePattern;
    hideMatching = hide;
}

QString JournalQuery::command() const
{
    QString options = follows() ? QStringLiteral("-f --no-tail -p ") : QStringLiteral("-a -p ");
    options += QString::number(highestPriority);
    // The boot goes as it stands: empty, -b alone is the current boot.
    if (!completeJournal)
        options += QStringLiteral(" -b ") + bootText;
    if (recentTime != Recent::None)
        options
            += QStringLiteral(" --since ") + JournalSource::quoteArgument(recentSince(recentTime));
    if (!sinceText().isEmpty())
        options += QStringLiteral(" --since ") + JournalSource::quoteArgument(sinceText());
    if (!untilText().isEmpty())
        options += QStringLiteral(" --until ") + JournalSource::quoteArgument(untilText());
    if (reversed)
        options += QStringLiteral(" -r");
    options += matchArguments();
    return journalSource.command(options);
}

QStringList JournalQuery::environment() const
{
    if (!coloured)
        return {};
    return { QStringLiteral("SYSTEMD_COLORS=16"), QStringLiteral("SYSTEMD_URLIFY=0") };
}

QString JournalQuery::unitListCommand() const
{
    QString options = QStringLiteral("-F _SYSTEMD_UNIT");
    if (!completeJournal) {
        options += QStringLiteral(" -b");
        if (!bootText.isEmpty())
            options += QLatin1Char(' ') + JournalSource::quoteArgument(bootText);
    }
    return journalSource.command(options);
}

QString JournalQuery::machineListCommand() const
{
    return journalSource.command(QStringLiteral("-F _HOSTNAME"));
}

QString JournalQuery::bootIdListCommand() const
{
    return journalSource.command(QStringLiteral("-F _BOOT_ID"));
}

QString JournalQuery::machineOfBootCommand() const
{
    return journalSource.command(QStringLiteral("-q -b ") + JournalSource::quoteArgument(bootText)
                                 + QStringLiteral(" -n 1 -o cat --output-fields=_HOSTNAME"));
}

QString JournalQuery::problemPrioritiesCommand() const
{
    // Two bytes an entry: a boot's warnings are counted without fetching
    // their messages.
    return journalSource.command(QStringLiteral("-q -b ") + JournalSource::quoteArgument(bootText)
                                 + QStringLiteral(" -p 4 -o cat --output-fields=PRIORITY"));
}

QString JournalQuery::headerCommand() const
{
    return QStringLiteral("journalctl --header") + journalSource.arguments();
}

QString JournalQuery::entriesCommand(const QString &since, const QString &until) const
{
    QString command = QStringLiteral("journalctl -a -o json --since ")
        + JournalSource::quoteArgument(since) + QStringLiteral(" --until ")
        + JournalSource::quoteArgument(until);
    const QStringList filters = filterArguments();
    for (const QString &filter : filters)
        command += QLatin1Char(' ') + JournalSource::quoteArgument(filter);
    return command;
}

QVector<QPair<QString, QString>> JournalQuery::matches() const
{
    QVector<Match> found;
    for (const QString &identifier : identifierList)
        found << Match(QStringLiteral("-t"), identifier);
    for (const QString &unit : unitList)
        found << Match(QStringLiteral("-u"), unit);
    if (!pattern.isEmpty())
        found << Match(QStringLiteral("-g"), messageFilterPattern(pattern, hideMatching));
    // journalctl takes several matches of one field as alternatives.
    for (const QString &machine : machineList)
        found << Match(QString(), QStringLiteral("_HOSTNAME=") + machine);
    return found;
}

QString JournalQuery::matchArguments() const
{
    QString text;
    const QVector<Match> all = matches();
    for (const Match &match : all) {
        if (!match.first.isEmpty())
            text += QLatin1Char(' ') + match.first;
        text += QLatin1Char(' ') + JournalSource::quoteArgument(match.second);
    }
    return text;
}

QStringList JournalQuery::filterArguments() const
{
    QStringList arguments = journalSource.argumentList();
    arguments << QStringLiteral("-p") << QString::number(highestPriority);
    if (!completeJournal) {
        arguments << QStringLiteral("-b");
        if (!bootText.isEmpty())
            arguments << bootText;
    }
    const QVector<Match> all = matches();
    for (const Match &match : all) {
        if (!match.first.isEmpty())
            arguments << match.first;
        arguments << match.second;
    }
    return arguments;
}

QString JournalQuery::messageFilterPattern(const QString &pattern, bool hideMatching)
{
    if (!hideMatching)
        return pattern;
    // A message that has no match anywhere: at its start, a look-ahead
    // that fails wherever the pattern matches. The look-ahead's dot takes
    // line feeds too, so a match on a later line of the message counts,
    // while the pattern inside keeps its own meaning of the dot. Only
    // groups that capture nothing are added, so back references keep their
    // numbers, and no capital letter, so journalctl's rule that a pattern
    // in lower case matches any case holds as it does for the pattern.
    //
    // A pattern that is no regular expression on its own goes as it is,
    // for journalctl to reject in its own words: wrapped, its parentheses
    // could pair with the added ones and make it valid.
    if (!QRegularExpression(pattern).isValid())
        return pattern;
    return QStringLiteral("^(?!(?s:.*?)(?:") + pattern + QStringLiteral("))");
}
