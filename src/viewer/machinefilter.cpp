/*
 * Offers a journal's host names as completions for a filter box and hands the box's words to a
 * FilterRow, which keeps the accepted ones. Focus on the box, or a direct call, starts a side
 * command. Its end either fills the offered names or sets a notice, and both ways emit listed().
 * Without a connection set first, fetching does nothing.
 */
#include "viewer/machinefilter.h"

#include "journal/bootmachines.h"
#include "journal/journalquery.h"
#include "run/connection.h"
#include "run/sidecommand.h"
#include "viewer/filterrow.h"

#include <QAbstractButton>
#include <QDebug>
#include <QEvent>
#include <QLineEdit>

MachineFilter::MachineFilter(QLabel *acceptedLabel, QLineEdit *box, QAbstractButton *filterButton,
                             QAbstractButton *clearButton, QObject *parent)
    : QObject(parent)
    , box(box)
    , row(new FilterRow(acceptedLabel, box, this))
{
    row->connectButtons(filterButton, clearButton);
    connect(row, &FilterRow::changed, this, &MachineFilter::changed);
    connect(row, &FilterRow::checked, this, &MachineFilter::checked);
    box->installEventFilter(this);
}

MachineFilter::~MachineFilter() = default;

void MachineFilter::setHintLabel(QLabel *label)
{
    row->setHint(label, tr("%1 is not among this journal's machines."),
                 tr("%1 is not among this journal's machines; did you mean %2?"));
}

QString MachineFilter::hint() const
{
    return row->hint();
}

void MachineFilter::setConnection(Connection *used)
{
    connection = used;
}

void MachineFilter::fetch()
{
    // Because known is set only on success, a failed listing is tried again at the next focus or
    // call, while a command still running blocks a second one.
    if (known || list || !connection)
        return;
    notice.clear();
    list = connection->runBeside(JournalQuery(connection->journalSource()).machineListCommand(),
                                 this);
    connect(list, &SideCommand::finished, this, &MachineFilter::listArrived);
}

void MachineFilter::listArrived()
{
    const CommandStatus status = list->status();
    if (status.failed()) {
        // journalctl's own words say why.
        notice = status.errorOutput().isEmpty() ? status.notice() : status.errorOutput();
        qDebug().noquote() << "Machine list:" << status.notice();
    } else {
        QStringList names = BootMachines::names(list->output());
        names.sort();
        row->setOffered(names);
        notice.clear();
        known = true;
    }
    // This slot runs from the command's own signal, so its deletion waits for the event loop. The
    // pointer is nulled before listed() goes out, so a receiver may call fetch() again.
    list->deleteLater();
    list = nullptr;
    emit listed();
}

QStringList MachineFilter::machines() const
{
    return row->words();
}

bool MachineFilter::listsSeveral() const
{
    return row->offered().size() > 1;
}

QCompleter *MachineFilter::completer() const
{
    return row->completer();
}

void MachineFilter::accept(const QString &words)
{
    row->accept(words);
}

void MachineFilter::clear()
{
    row->clear();
}

bool MachineFilter::closeList()
{
    return row->closeList();
}

bool MachineFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == box && event->type() == QEvent::FocusIn)
        fetch();
    // QObject's own filter returns false, so the box still handles the focus event itself.
    return QObject::eventFilter(watched, event);
}
