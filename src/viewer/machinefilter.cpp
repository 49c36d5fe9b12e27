#include "viewer/machinefilter.h"

#include "journal/bootmachines.h"
#include "journal/journalquery.h"
#include "run/connection.h"
#include "run/sidecommand.h"
#include "viewer/showbootlog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStringListModel>

MachineFilter::MachineFilter(QLabel *acceptedLabel, QLineEdit *box, QAbstractButton *filterButton,
                             QAbstractButton *clearButton, QObject *parent)
    : QObject(parent)
    , acceptedLabel(acceptedLabel)
    , box(box)
    , model(new QStringListModel(this))
    , machineCompleter(new QCompleter(model, this))
{
    machineCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    machineCompleter->setCompletionMode(QCompleter::PopupCompletion);
    box->setCompleter(machineCompleter);
    // Return and Escape reach the open list before its completer sees them.
    machineCompleter->popup()->installEventFilter(this);
    box->installEventFilter(this);
    // Queued, so the box is emptied after the completer has written the
    // chosen entry into it.
    connect(machineCompleter, QOverload<const QString &>::of(&QCompleter::activated), this,
            &MachineFilter::acceptChosen, Qt::QueuedConnection);
    connect(box, &QLineEdit::returnPressed, this, [this] { accept(this->box->text()); });
    connect(filterButton, &QAbstractButton::clicked, this, [this] { accept(this->box->text()); });
    connect(clearButton, &QAbstractButton::clicked, this, &MachineFilter::clear);
}

MachineFilter::~MachineFilter() = default;

void MachineFilter::setConnection(Connection *used)
{
    connection = used;
}

void MachineFilter::fetch()
{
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
        model->setStringList(names);
        notice.clear();
        known = true;
    }
    list->deleteLater();
    list = nullptr;
    emit listed();
}

void MachineFilter::accept(const QString &words)
{
    for (const QString &machine : ShowBootLog::splitIdentifiers(words)) {
        if (!accepted.contains(machine))
            accepted << machine;
    }
    showAccepted();
    box->clear();
    box->setFocus();
    emit changed();
}

void MachineFilter::acceptChosen(const QString &text)
{
    // Taken as it is offered, whatever the box holds beside it.
    if (!text.isEmpty())
        accept(text);
}

void MachineFilter::clear()
{
    accepted.clear();
    showAccepted();
    box->clear();
    emit changed();
}

bool MachineFilter::closeList()
{
    QAbstractItemView *popup = machineCompleter->popup();
    if (!popup->isVisible())
        return false;
    popup->hide();
    return true;
}

void MachineFilter::showAccepted()
{
    QString text;
    for (const QString &machine : qAsConst(accepted))
        text += machine + QStringLiteral("  ");
    acceptedLabel->setText(text);
}

bool MachineFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == box && event->type() == QEvent::FocusIn)
        fetch();
    if (watched == machineCompleter->popup() && event->type() == QEvent::KeyPress
        && ShowBootLog::completionKey(machineCompleter, static_cast<QKeyEvent *>(event),
                                      [this](const QString &text) { acceptChosen(text); }))
        return true;
    return QObject::eventFilter(watched, event);
}
