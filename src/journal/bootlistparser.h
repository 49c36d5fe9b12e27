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

    // The date and time of each row's last entry, "2024-05-01 10:06:00" in
    // the host's time as journalctl wrote it; empty for an empty row. As
    // many as rows() gives.
    static QVector<QString> lastEntries(const QString &output);

private:
    // The fields of each line of a boot's shape and the row it fills, in
    // the order of the output.
    struct Line
    {
        int row;
        QStringList fields;
    };
    static QVector<Line> bootLines(const QString &output);
};
