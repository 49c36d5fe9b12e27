#pragma once

#include "run/commandstatus.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class Connection;
class QStandardItemModel;

// One short journalctl question for each boot of a boot table, asked beside
// everything else: the boots whose ID is in column 1 of the first rows of
// the table, newest (the top rows) first, a few at a time, each a side
// command bounded in time and output. The table is shown at once and the
// window never waits.
//
// Each answer goes to the owner's handler with its row. A connection that
// is gone or has lost its host answers no more: the rows not yet asked then
// go to the handler with the status that ended the questions. A Qt child of
// its owner; deleting it stops the questions that run.
class BootQuestions : public QObject
{
    Q_OBJECT

public:
    // The command line for the boot with ID `bootId`.
    using Question = std::function<QString(const QString &bootId)>;
    using Answer = std::function<void(int row, const QString &output, bool truncated,
                                      const CommandStatus &status)>;

    BootQuestions(Connection *connection, QStandardItemModel *model, int rows, int parallel,
                  const Question &question, const Answer &answer, QObject *owner);

    bool isDone() const { return running == 0 && next >= rowCount; }

signals:
    void done();

private:
    void startMore();

    QPointer<Connection> connection;
    QStandardItemModel *model; // the table's, which outlives the owner
    int rowCount;
    int parallel;
    Question question;
    Answer answer;
    int next = 0;
    int running = 0;
};
