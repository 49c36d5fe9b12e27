#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// Turns the output of `journalctl -q --list-boots` into the rows of the
// main window's boot table.
class BootListParser
{
public:
    // Boot index, boot ID, and weekday, date and time of the first entry.
    static constexpr int columnCount = 5;

    // The table's rows from top to bottom: the last output line is row 0.
    // A row holds columnCount texts, or none when the line at its place had
    // another shape. Such a line keeps its place, so it leaves an empty row
    // between used ones, while lines that would only have filled rows at the
    // bottom of the table leave no row at all. There is always at least one
    // row, empty when no line was used.
    static QVector<QStringList> rows(const QString &output);
};
