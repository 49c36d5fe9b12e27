#include "run/childprocess.h"

#include <QDebug>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

ChildProcess::ChildProcess(QObject *parent)
    : QProcess(parent)
    , resumeTimer(new QTimer(this))
{
    resumeTimer->setSingleShot(true);
    connect(resumeTimer, &QTimer::timeout, this, [this] {
        if (notifier)
            notifier->setEnabled(true);
    });
}

ChildProcess::~ChildProcess()
{
    stopReading();
    if (childEndFd >= 0)
        ::close(childEndFd);
}

bool ChildProcess::startReading(const QString &program, const QStringList &arguments)
{
    stopReading();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        qDebug() << "ChildProcess: no pipe for the output:" << errorString();
        return false;
    }
    // The child's end blocks, as a command expects of its standard output.
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    // A system whose limit is lower keeps the default: nothing else
    // depends on it.
    ::fcntl(ends[0], F_SETPIPE_SZ, outputPipeSize);
    outputFd = ends[0];
    childEndFd = ends[1];
    readSinceWake = 0;
    notifier = new QSocketNotifier(outputFd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ChildProcess::onReadable);
    start(program, arguments, QIODevice::ReadWrite);
    // The child has its copy from the fork, or was never made; the output
    // ends when the child's copy is closed.
    ::close(childEndFd);
    childEndFd = -1;
    return true;
}

void ChildProcess::onReadable()
{
    // Left alone until the reader has taken what waits and a pause has
    // let more collect.
    notifier->setEnabled(false);
    readSinceWake = 0;
    emit outputReady();
    if (!notifier)
        return;
    if (readSinceWake >= outputPipeSize / 2)
        notifier->setEnabled(true);
    else
        resumeTimer->start(readPauseMs);
}

qint64 ChildProcess::readOutput(char *data, qint64 size)
{
    if (outputFd < 0 || size <= 0)
        return 0;
    for (;;) {
        const ssize_t got = ::read(outputFd, data, size_t(size));
        if (got > 0) {
            readSinceWake += got;
            return got;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        if (got < 0)
            qDebug() << "ChildProcess: reading the output failed:" << std::strerror(errno);
        stopReading();
        return 0;
    }
}

void ChildProcess::stopReading()
{
    resumeTimer->stop();
    if (notifier) {
        // Perhaps inside its own signal: a reader that starts the next
        // command from outputReady().
        notifier->setEnabled(false);
        notifier->disconnect(this);
        notifier->deleteLater();
        notifier = nullptr;
    }
    if (outputFd >= 0)
        ::close(outputFd);
    outputFd = -1;
}

void ChildProcess::setupChildProcess()
{
    // Runs in the child between fork and exec: standard output goes to this
    // object's pipe when there is one; dup2 leaves the copy open across
    // exec. Otherwise QProcess's own pipe is widened; the size belongs to
    // the pipe, so setting it on the child's end serves the reading end.
    if (childEndFd >= 0)
        ::dup2(childEndFd, STDOUT_FILENO);
    else
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, outputPipeSize);
}

void ChildProcess::reap(QProcess *child, QObject *keeper)
{
    child->setParent(keeper);
    if (child->state() == QProcess::NotRunning) {
        child->deleteLater();
        return;
    }
    connect(child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), child,
            &QObject::deleteLater);
    connect(child, &QProcess::errorOccurred, child, [child](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            child->deleteLater();
    });
    child->kill();
}
