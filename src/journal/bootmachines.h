#pragma once

#include "run/journalsource.h"

#include <QObject>
#include <QString>
#include <QStringList>

class BootQuestions;
class Connection;
class QStandardItemModel;

// The machines behind the boots of a journal that holds several, such as a
// collector's folder of remote journals. journalctl lists the boots of all
// of them in one sequence, numbered by time across the machines, and takes
// no match with --list-boots; each boot's machine is therefore asked for
// with the boot's ID.
//
// An instance fills one column of a boot table with them: it asks a few
// boots at a time beside whatever else runs, so that the table is shown at
// once and the window never waits. It is a Qt child of the table's model
// and ends with it, or with its connection.
class BootMachines : public QObject
{
    Q_OBJECT

public:
    // The host names or boot IDs in the output of JournalQuery's lists of
    // machines and boots and of the machine of a boot.
    static QStringList names(const QString &output);

    // Asks for the machine of the boot whose ID is in column 1 of each of
    // the first `rows` rows of `model`, and puts it in `column`.
    BootMachines(Connection *connection, const JournalSource &source, QStandardItemModel *model,
                 int column, int rows);

    bool isDone() const;

    // Look-ups that run at the same time.
    static constexpr int parallel = 4;

signals:
    void done();

private:
    QStandardItemModel *model; // the Qt parent
    int column;
    BootQuestions *questions; // Qt child
};
