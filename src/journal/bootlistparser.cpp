#include "journal/bootlistparser.h"

QVector<BootListParser::Line> BootListParser::bootLines(const QString &output)
{
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const int n = lines.size();
    QVector<Line> found;
    for (int i = 0; i < n; ++i) {
        // Index, boot ID, then weekday, date, time and zone of the first and
        // of the last entry. Up to systemd 251 the first zone and the second
        // weekday are joined by a dash into one field (9 fields); later
        // versions separate them by a blank (10 fields). Only blanks
        // separate fields: a tab is part of one.
        const QStringList fields = lines.at(i).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() != 9 && fields.size() != 10)
            continue;
        // Row n - 1 - i: the newest boot, printed last, comes first.
        found.append({ n - 1 - i, fields });
    }
    return found;
}

QVector<QStringList> BootListParser::rows(const QString &output)
{
    QVector<QStringList> table(1);
    const QVector<Line> lines = bootLines(output);
    for (const Line &line : lines) {
        // The table grows to the lowest row filled, as a model does when an
        // item is set below its last row.
        if (line.row >= table.size())
            table.resize(line.row + 1);
        table[line.row] = line.fields.mid(0, columnCount);
    }
    return table;
}

QVector<QString> BootListParser::lastEntries(const QString &output)
{
    QVector<QString> times(1);
    const QVector<Line> lines = bootLines(output);
    for (const Line &line : lines) {
        if (line.row >= times.size())
            times.resize(line.row + 1);
        // Date, time and zone of the last entry end the line in both layouts.
        const int n = int(line.fields.size());
        times[line.row] = line.fields.at(n - 3) + QLatin1Char(' ') + line.fields.at(n - 2);
    }
    return times;
}
