#include "journal/bootmachines.h"

#include "run/connection.h"
#include "run/sidecommand.h"

#include <QDebug>
#include <QStandardItemModel>

QString BootMachines::hostsCommand(const JournalSource &source)
{
    return source.command(QStringLiteral("-F _HOSTNAME"));
}

QString BootMachines::bootsCommand(const JournalSource &source)
{
    return source.command(QStringLiteral("-F _BOOT_ID"));
}

QString BootMachines::machineCommand(const JournalSource &source, const QString &bootId)
{
    return source.command(QStringLiteral("-q -b ") + JournalSource::quoteArgument(bootId)
                          + QStringLiteral(" -n 1 -o cat --output-fields=_HOSTNAME"));
}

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
        SideCommand *lookup = connection->runBeside(machineCommand(source, boot->text()), this);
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
