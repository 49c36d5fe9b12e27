#pragma once

#include "run/journalsource.h"

#include <QObject>
#include <QString>

class BootQuestions;
class Connection;
class QStandardItemModel;

// The number of entries at priority error and worse and at warning of each
// boot of a boot table, asked for with the boot's ID beside everything
// else: newest boots (the top rows) first, a few at a time, each a short
// journalctl run bounded in time and output. The cells say "…" until their
// answer comes, and why not when it cannot.
//
// A Qt child of the table's model: it ends with the table, when the boots
// are listed again, and its look-ups with it; a connection that goes ends
// them too.
class BootCounts : public QObject
{
    Q_OBJECT

public:
    // Counts the boots whose ID is in column 1 of the first `rows` rows of
    // `model` into `errorColumn` and `errorColumn + 1`.
    BootCounts(Connection *connection, const JournalSource &source, QStandardItemModel *model,
               int errorColumn, int rows);

    // Reads the output of JournalQuery::problemPrioritiesCommand().
    struct Counts
    {
        int errors = 0;
        int warnings = 0;
    };
    static Counts count(const QString &output);

    bool isDone() const;

    // Look-ups that run at the same time.
    static constexpr int parallel = 3;
    // What a cell says until its count comes.
    static QString pendingText() { return QStringLiteral("\u2026"); }

signals:
    void done();

private:
    void setCell(int row, int column, const QString &text, const QString &toolTip = QString());

    QStandardItemModel *model; // the Qt parent
    int errorColumn;
    BootQuestions *questions; // Qt child
};
