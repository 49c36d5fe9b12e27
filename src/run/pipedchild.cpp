#include "run/pipedchild.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

PipedChild::PipedChild(QObject *parent)
    : QProcess(parent)
{
    setProcessChannelMode(QProcess::SeparateChannels);
    // The child's standard output is the pipe below; QProcess's own would
    // only ever see its end.
    setStandardOutputFile(QProcess::nullDevice());
}

PipedChild::~PipedChild()
{
    closeReadEnd();
    if (writeFd >= 0)
        ::close(writeFd);
}

void PipedChild::startPiped(const QString &program, const QStringList &arguments)
{
    int fds[2];
    // Close-on-exec, so that no other child started meanwhile holds an end
    // and keeps the pipe open after this child has gone.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        qDebug() << "PipedChild: no pipe:" << strerror(errno);
        ended = true;
        // QProcess then tells the failure to start as for any other reason.
        start(QString(), {}, QIODevice::ReadWrite);
        return;
    }
    readFd = fds[0];
    writeFd = fds[1];
    ::fcntl(readFd, F_SETFL, ::fcntl(readFd, F_GETFL) | O_NONBLOCK);
    // A larger pipe lets the child run further ahead between reads; a
    // system whose limit is lower keeps the default.
    ::fcntl(readFd, F_SETPIPE_SZ, pipeSize);
    notifier = new QSocketNotifier(readFd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &PipedChild::outputReady);

    start(program, arguments, QIODevice::ReadWrite);
    closeWriteChannel();
    // The fork has happened: only the child keeps its end.
    ::close(writeFd);
    writeFd = -1;
}

void PipedChild::setupChildProcess()
{
    // Between fork and exec: only calls safe there.
    if (writeFd >= 0)
        ::dup2(writeFd, STDOUT_FILENO);
}

void PipedChild::setReading(bool reading)
{
    if (notifier)
        notifier->setEnabled(reading && !ended);
}

QByteArray PipedChild::readOutput(qint64 maximum)
{
    if (ended || readFd < 0 || maximum <= 0)
        return QByteArray();
    // A pipe gives what it holds, often far less than asked for: the bytes
    // go through one buffer here, so that each piece kept takes only its
    // own size.
    const qsizetype wanted = qsizetype(qMin<qint64>(maximum, pipeSize));
    if (scratch.size() < wanted)
        scratch.resize(wanted);
    ssize_t got;
    do {
        got = ::read(readFd, scratch.data(), size_t(wanted));
    } while (got < 0 && errno == EINTR);
    if (got > 0)
        return QByteArray(scratch.constData(), qsizetype(got));
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return QByteArray();
    if (got < 0)
        qDebug() << "PipedChild: reading the output failed:" << strerror(errno);
    ended = true;
    closeReadEnd();
    scratch = QByteArray();
    emit outputClosed();
    return QByteArray();
}

void PipedChild::closeReadEnd()
{
    if (notifier) {
        notifier->setEnabled(false);
        delete notifier;
        notifier = nullptr;
    }
    if (readFd >= 0) {
        ::close(readFd);
        readFd = -1;
    }
}
