/*
 * Runs one side command for the unit names and offers its sorted output lines to the filter row.
 * fetch starts it and arrived ends it; list is set only in between, and known stays false after a
 * failure, so a later fetch asks again.
 */
#include "viewer/unitlist.h"

#include "run/commandstatus.h"
#include "run/connection.h"
#include "run/sidecommand.h"
#include "viewer/filterrow.h"

#include <QDebug>

UnitList::UnitList(FilterRow *row, QObject *parent)
    : QObject(parent)
    , row(row)
{ }

void UnitList::fetch(Connection *connection, const QString &command)
{
    if (known || list)
        return;
    list = connection->runBeside(command, this);
    connect(list, &SideCommand::finished, this, &UnitList::arrived);
}

void UnitList::arrived()
{
    const CommandStatus status = list->status();
    if (status.failed()) {
        // journalctl's own words say why; how it ended is what the query
        // tells of itself.
        failure = status.errorOutput().isEmpty() ? status.notice() : status.errorOutput();
        qDebug().noquote() << "Unit list:" << status.notice();
        emit failed();
    } else {
        QStringList units = list->output().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        units.sort();
        row->setOffered(units);
        known = true;
    }
    // The list is the sender of the signal being handled here, so its deletion waits for the event
    // loop.
    list->deleteLater();
    list = nullptr;
}
