#include "run/journalsource.h"

JournalSource JournalSource::folder(const QString &path)
{
    JournalSource source;
    if (path.isEmpty())
        return source;
    source.sourceKind = Kind::Folder;
    source.paths = QStringList { path };
    return source;
}

JournalSource JournalSource::files(const QStringList &paths)
{
    JournalSource source;
    if (paths.isEmpty())
        return source;
    source.sourceKind = Kind::Files;
    source.paths = paths;
    return source;
}

QString JournalSource::command(const QString &options) const
{
    return QStringLiteral("journalctl") + arguments() + QLatin1Char(' ') + options;
}

QString JournalSource::arguments() const
{
    // Options and paths alternate; only the paths need quotes.
    QString text;
    const QStringList list = argumentList();
    for (int i = 0; i + 1 < list.size(); i += 2)
        text += QLatin1Char(' ') + list.at(i) + QLatin1Char(' ') + quoteArgument(list.at(i + 1));
    return text;
}

QStringList JournalSource::argumentList() const
{
    QStringList list;
    switch (sourceKind) {
    case Kind::System:
        break;
    case Kind::Folder:
        list << QStringLiteral("-D") << paths.first();
        break;
    case Kind::Files:
        for (const QString &path : paths)
            list << QStringLiteral("--file") << literalGlob(path);
        break;
    }
    return list;
}

QString JournalSource::displayName(const QString &host) const
{
    const QString where = paths.join(QStringLiteral(", "));
    if (host.isEmpty()) {
        switch (sourceKind) {
        case Kind::System:
            return QString();
        case Kind::Folder:
            return QStringLiteral("journal folder ") + where;
        case Kind::Files:
            return (paths.size() == 1 ? QStringLiteral("journal file ")
                                      : QStringLiteral("journal files "))
                + where;
        }
    }
    return isSystem() ? host : host + QStringLiteral(": ") + where;
}

QString JournalSource::quoteArgument(const QString &argument)
{
    QString quoted = argument;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString JournalSource::literalGlob(const QString &path)
{
    // journalctl hands --file to glob() with brace expansion; a backslash
    // makes the next character stand for itself.
    QString literal;
    literal.reserve(path.size());
    for (const QChar c : path) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('*') || c == QLatin1Char('?')
            || c == QLatin1Char('[') || c == QLatin1Char('{'))
            literal += QLatin1Char('\\');
        literal += c;
    }
    return literal;
}
