#include "local.h"

#include <QDebug>
#include <QProcess>
#include <QTimer>

Local::Local(QObject *processParent)
    : process(new QProcess(processParent))
{
    connect(process, &QProcess::readyRead, this, &Local::processHasData);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &Local::processFinished);
}

Local::~Local()
{
    // Stop listening first: destroying a running QProcess kills the child
    // and would otherwise report its end to this half-destroyed object.
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(1000);
    }
    delete process;
}

QString Local::decodeOutput(QByteArray bytes)
{
    bytes.replace('\0', QByteArray("\xEF\xBF\xBD"));
    return QString::fromUtf8(bytes);
}

void Local::run(const QString &command)
{
    if (isRunning())
        close();
    pendingTail.clear();

    QStringList arguments = QProcess::splitCommand(command);
    if (arguments.isEmpty())
        return;
    const QString program = arguments.takeFirst();
    process->start(program, arguments, QIODevice::ReadWrite);
}

void Local::processHasData()
{
    readOnce();
}

void Local::readOnce()
{
    const QByteArray bytes = process->read(maximumReadSize);
    if (!bytes.isEmpty()) {
        const int lastLineFeed = bytes.lastIndexOf('\n');
        if (lastLineFeed < 0) {
            pendingTail.append(bytes);
        } else {
            QByteArray piece = pendingTail;
            piece.append(bytes.constData(), lastLineFeed);
            pendingTail = bytes.mid(lastLineFeed + 1);
            emit localDataAvailable(decodeOutput(piece));
        }
    }

    // QProcess announces new data only once; more than one read's worth may
    // already wait in its buffer. Take it from the event loop so the window
    // keeps painting between large reads.
    if (process->bytesAvailable() > 0 && !readQueued) {
        readQueued = true;
        // Whatever the buffer holds when this runs belongs to the child that
        // runs then: a stopped child's output was discarded with it.
        QTimer::singleShot(0, this, [this] {
            readQueued = false;
            readOnce();
        });
    }
}

void Local::processFinished()
{
    // Everything still buffered belongs to the finished child; deliver it,
    // then the text after its last line feed.
    while (process->bytesAvailable() > 0)
        readOnce();
    if (!pendingTail.isEmpty()) {
        const QByteArray tail = pendingTail;
        pendingTail.clear();
        emit localDataAvailable(decodeOutput(tail));
    }
}

QString Local::runAndWait(const QString &command, const QString &waitLabel)
{
    Q_UNUSED(waitLabel)
    QStringList arguments = QProcess::splitCommand(command);
    if (arguments.isEmpty())
        return QString();
    const QString program = arguments.takeFirst();

    QProcess waiting;
    waiting.start(program, arguments, QIODevice::ReadWrite);
    if (!waiting.waitForStarted(-1)) {
        qDebug() << "Could not start" << program << ":" << waiting.errorString();
        return QString();
    }
    waiting.closeWriteChannel();
    waiting.waitForFinished(-1);
    return decodeOutput(waiting.readAllStandardOutput());
}

bool Local::isRunning() const
{
    return process->state() != QProcess::NotRunning;
}

void Local::close()
{
    // The killed child's unread output and its partial last line are dropped,
    // and its end must not be delivered as a last piece.
    pendingTail.clear();
    process->blockSignals(true);
    process->close();
    process->blockSignals(false);
}
