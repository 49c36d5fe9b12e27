#pragma once

#include <QString>
#include <QStringList>

// Groups `lines` into pieces of whole lines of at most `limit` characters,
// each without its last line feed, as the runners hand output to the view.
// A line longer than the limit is a piece of its own.
inline QStringList linePieces(const QStringList &lines, int limit)
{
    QStringList result;
    QString piece;
    for (const QString &line : lines) {
        if (!piece.isEmpty() && piece.size() + line.size() + 1 > limit) {
            result << piece;
            piece.clear();
        }
        if (!piece.isEmpty())
            piece += QLatin1Char('\n');
        piece += line;
    }
    if (!piece.isEmpty())
        result << piece;
    return result;
}
