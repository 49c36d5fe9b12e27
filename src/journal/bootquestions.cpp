/*
 * Works through a boot table's rows with at most `parallel` look-ups at a time. startMore() fills
 * the free places, and each look-up that finishes hands over its answer and calls startMore()
 * again; done() follows once no row is left and nothing runs.
 */
#include "journal/bootquestions.h"

#include "run/connection.h"
#include "run/sidecommand.h"

#include <QStandardItemModel>

BootQuestions::BootQuestions(Connection *connection, QStandardItemModel *model, int rows,
                             int parallel, const Question &question, const Answer &answer,
                             QObject *owner)
    : QObject(owner)
    , connection(connection)
    , model(model)
    , rowCount(rows)
    , parallel(parallel)
    , question(question)
    , answer(answer)
{
    // The owner connects to done() once it has made this.
    QMetaObject::invokeMethod(this, &BootQuestions::startMore, Qt::QueuedConnection);
}

void BootQuestions::startMore()
{
    while (connection && running < parallel && next < rowCount) {
        const int row = next++;
        const QStandardItem *boot = model->item(row, 1);
        if (!boot)
            continue;
        SideCommand *lookup = connection->runBeside(question(boot->text()), this);
        ++running;
        connect(lookup, &SideCommand::finished, this, [this, lookup, row] {
            --running;
            const CommandStatus status = lookup->status();
            answer(row, lookup->output(), lookup->outputTruncated(), status);
            lookup->deleteLater();
            if (status.state() == CommandStatus::State::Cancelled || status.linkDown()) {
                // This leaves `next` at rowCount, so startMore() asks nothing further and another
                // look-up ending the same way does not answer these rows twice.
                for (; next < rowCount; ++next) {
                    if (model->item(next, 1))
                        answer(next, QString(), false, status);
                }
            }
            startMore();
        });
    }
    if (isDone())
        emit done();
}
