#include "journal/bootlistparser.h"

QVector<QStringList> BootListParser::rows(const QString &output)
{
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const int n = lines.size();
    QVector<QStringList> table(1);
    for (int i = 0; i < n; ++i) {
        // Index, boot ID, then weekday, date, time and zone of the first and
        // of the last entry. Up to systemd 251 the first zone and the second
        // weekday are joined by a dash into one field (9 fields); later
        // versions separate them by a blank (10 fields). Only blanks
        // separate fields: a tab is part of one.
        const QStringList fields = lines.at(i).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() != 9 && fields.size() != 10)
            continue;
        // Row n - 1 - i: the newest boot, printed last, comes first. The
        // table grows to the lowest row filled, as a model does when an item
        // is set below its last row.
        const int row = n - 1 - i;
        if (row >= table.size())
            table.resize(row + 1);
        table[row] = fields.mid(0, columnCount);
    }
    return table;
}
