/*
 * Forwards running, waiting and closing to one Local object, whose output passes through
 * processData and leaves as this object's own signal.
 */
#include "connection.h"

#include "local.h"

Connection::Connection(QObject *processParent)
    : local(new Local(processParent))
    , remoteMode(false)
{
    connect(local, &Local::localDataAvailable, this, &Connection::processData);
}

Connection::~Connection()
{
    // Local was not given this object as its parent, so it is freed here.
    delete local;
}

void Connection::run(const QString &command)
{
    local->run(command);
}

QString Connection::runAndWait(const QString &command)
{
    return local->runAndWait(command);
}

bool Connection::isRunning() const
{
    return local->isRunning();
}

void Connection::close()
{
    local->close();
}

bool Connection::isRemote() const
{
    return remoteMode;
}

void Connection::processData(const QString &piece)
{
    emit connectionDataAvailable(piece);
}
