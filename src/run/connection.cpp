/*
 * Hands commands to the one runner its constructor made, local or remote, and passes that runner's
 * data and status on through its own signals. A counter goes up with every streamed, waited or
 * closing call, and its value names a joined run, so that extendJoined() can tell whether that run
 * is still the current one. Side commands leave the counter alone.
 */
#include "run/connection.h"

#include "run/local.h"
#include "run/remote.h"
#include "run/sidecommand.h"

#include <QDebug>

Connection::Connection(QObject *processParent)
    : local(new Local(processParent))
    , remoteMode(false)
{
    connect(local, &Local::localDataAvailable, this, &Connection::processData);
    connect(local, &Local::localStatusAvailable, this, &Connection::processStatus);
}

Connection::Connection(QObject *processParent, SSHConnectionSettings *settings)
    : remote(new Remote(processParent, settings))
    , remoteMode(true)
{
    connect(remote, &Remote::remoteDataAvailable, this, &Connection::processData);
    connect(remote, &Remote::remoteStatusAvailable, this, &Connection::processStatus);
}

Connection::~Connection()
{
    // Just one of the two was made; the other is null, and deleting null does nothing.
    delete local;
    delete remote;
}

void Connection::run(const QString &command, const QStringList &environment)
{
    ++streamed;
    if (remoteMode)
        remote->run(command, environment);
    else
        local->run(command, environment);
}

quint64 Connection::runJoined(const OrderedRuns::Commands &commands, const QStringList &environment)
{
    ++streamed;
    if (!remoteMode)
        local->runJoined(commands, environment);
    else
        remote->runJoined(commands, environment);
    return streamed;
}

void Connection::extendJoined(quint64 run, const OrderedRuns::Commands &slices)
{
    // If runJoined() gave 3 and run() has since raised the count to 4, slices for 3 are dropped
    // without a word.
    if (run != streamed)
        return;
    if (!remoteMode)
        local->extendJoined(slices);
    else
        remote->extendJoined(slices);
}

QString Connection::runAndWait(const QString &command, const QString &waitLabel)
{
    // A waited command also ends the chance to extend an earlier joined run.
    ++streamed;
    return remoteMode ? remote->runAndWait(command, waitLabel)
                      : local->runAndWait(command, waitLabel);
}

SideCommand *Connection::runBeside(const QString &command, QObject *owner, int limitMs,
                                   int outputLimit)
{
    // The handle belongs to `owner`; the runner is given only its job.
    auto *side = new SideCommand(command, limitMs, outputLimit, owner);
    if (remoteMode)
        remote->runBeside(side->job());
    else
        local->runBeside(side->job());
    return side;
}

CommandStatus Connection::lastStatus() const
{
    return remoteMode ? remote->lastStatus() : local->lastStatus();
}

bool Connection::isRunning() const
{
    return remoteMode ? remote->isRunning() : local->isRunning();
}

void Connection::close()
{
    ++streamed;
    if (remoteMode)
        remote->close();
    else
        local->close();
}

bool Connection::isRemote() const
{
    return remoteMode;
}

bool Connection::isConnected() const
{
    // `remote` is null in local mode, so the mode must be tested first.
    return !remoteMode || remote->isConnected();
}

QString Connection::hostName() const
{
    return remoteMode ? remote->hostName() : QString();
}

void Connection::processData(const QString &piece)
{
    emit connectionDataAvailable(piece);
}

void Connection::processStatus(const CommandStatus &status)
{
    emit connectionStatusAvailable(status);
}
