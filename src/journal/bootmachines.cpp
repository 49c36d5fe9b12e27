#include "journal/bootmachines.h"

#include "journal/journalquery.h"
#include "run/connection.h"
#include "run/sidecommand.h"

#include <QDebug>
#include <QStandardItemModel>

QStringList BootMachines::names(const QString &output)
{
    QStringList found;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QString name = line.trimmed();
        if (!name.isEmpty() && !found.contains(name))
            found << name;
    }
    return found;
}

BootMachines::BootMachines(Connection *connection, const JournalSource &source,
                           QStandardItemModel *model, int column, int rows)
    : QObject(model)
    , connection(connection)
    , source(source)
    , model(model)
    , column(column)
    , rowCount(rows)
{
    startMore();
}

void BootMachines::startMore()
{
    while (connection && running < parallel && next < rowCount) {
        const int row = next++;
        const QStandardItem *boot = model->item(row, 1);
        if (!boot)
            continue;
        JournalQuery ofBoot(source);
        ofBoot.setBoot(boot->text());
        SideCommand *lookup = connection->runBeside(ofBoot.machineOfBootCommand(), this);
        ++running;
        connect(lookup, &SideCommand::finished, this, [this, lookup, row] {
            --running;
            const CommandStatus status = lookup->status();
            if (status.failed())
                qDebug().noquote() << "The machine of a boot:" << status.notice();
            else
                model->setItem(row, column, new QStandardItem(names(lookup->output()).value(0)));
            lookup->deleteLater();
            // A connection that is gone or lost answers no more look-ups.
            if (status.state() == CommandStatus::State::Cancelled || status.linkDown())
                next = rowCount;
            startMore();
        });
    }
    if (isDone())
        emit done();
}
