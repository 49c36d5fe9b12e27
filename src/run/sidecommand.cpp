/*
 * Joins a command's runner, on whichever thread it works, to a handle on the GUI thread through
 * one shared Job. The runner fills the Job and posts back to the handle with queued calls, while
 * the handle's timer bounds the wait. Whichever comes first, result, time-out or cancel, sets
 * settled, and what arrives later is ignored.
 */
#include "run/sidecommand.h"

#include "run/lineassembler.h"

#include <QDebug>
#include <QMetaObject>
#include <QProcess>
#include <QTimer>

bool SideCommand::Job::addOutput(const char *data, qsizetype size)
{
    // Output that exactly fills the limit still counts as whole: with a limit of 10 and 8 bytes
    // kept, 2 more return true, while 3 more keep 2 and return false.
    const qsizetype room = outputLimit - output.size();
    if (size > room) {
        output.append(data, int(qMax<qsizetype>(room, 0)));
        outputTruncated = true;
        return false;
    }
    output.append(data, int(size));
    return true;
}

void SideCommand::Job::complete(const CommandStatus &endStatus)
{
    // Posting with the mutex held: the handle cannot be destroyed between
    // the check and the post, and a post to a handle destroyed later is
    // dropped with it.
    std::lock_guard<std::mutex> lock(handleMutex);
    if (completed)
        return;
    completed = true;
    status = endStatus;
    if (handle != nullptr)
        QMetaObject::invokeMethod(handle, &SideCommand::takeResult, Qt::QueuedConnection);
}

void SideCommand::Job::starting()
{
    std::lock_guard<std::mutex> lock(handleMutex);
    if (!completed && handle != nullptr)
        QMetaObject::invokeMethod(handle, &SideCommand::startLimit, Qt::QueuedConnection);
}

SideCommand::SideCommand(const QString &command, int limitMs, int outputLimit, QObject *parent)
    : QObject(parent)
    , shared(std::make_shared<Job>())
    , commandLine(command)
    , timeLimitMs(limitMs > 0 ? limitMs : defaultLimitMs)
    , limitTimer(new QTimer(this))
{
    shared->command = command;
    const QStringList words = QProcess::splitCommand(command);
    shared->program = words.isEmpty() ? QString() : words.first();
    shared->outputLimit = outputLimit > 0 ? outputLimit : defaultOutputLimit;
    shared->handle = this;

    limitTimer->setSingleShot(true);
    // A coarse timer may fire a twentieth early; the bound is a promise.
    limitTimer->setTimerType(Qt::PreciseTimer);
    connect(limitTimer, &QTimer::timeout, this, [this] {
        const int boundMs = limitStarted ? timeLimitMs : timeLimitMs + queueLimitMs;
        CommandStatus status(CommandStatus::State::TimedOut, shared->program);
        // Rounds up to whole seconds, so a bound of 1500 ms is told as 2 s.
        status.setLimitSeconds((boundMs + 999) / 1000);
        qDebug().noquote() << "Side command" << commandLine << "did not finish within" << boundMs
                           << "ms" << (limitStarted ? "" : "(it never got its turn)");
        settle(status);
    });
    // Until startLimit() restarts the timer, the wait for a turn counts too: by default 20000 +
    // 120000 ms, or 140 s.
    limitTimer->start(timeLimitMs + queueLimitMs);
}

void SideCommand::startLimit()
{
    if (settled || limitStarted)
        return;
    limitStarted = true;
    limitTimer->start(timeLimitMs);
}

SideCommand::~SideCommand()
{
    // Comes before the lock: handleMutex is not recursive, so an onCancel that ends in complete()
    // would deadlock under it.
    cancel();
    std::lock_guard<std::mutex> lock(shared->handleMutex);
    shared->handle = nullptr;
}

void SideCommand::cancel()
{
    if (settled)
        return;
    settled = true;
    limitTimer->stop();
    outcome = CommandStatus(CommandStatus::State::Cancelled, shared->program);
    shared->cancelled = true;
    if (shared->onCancel)
        shared->onCancel();
}

void SideCommand::settle(const CommandStatus &status)
{
    if (settled)
        return;
    // Stops the runner, but leaves Cancelled as the outcome, so the real status has to be written
    // after it.
    cancel();
    outcome = status;
    emit finished();
}

void SideCommand::takeResult()
{
    if (settled)
        return;
    settled = true;
    limitTimer->stop();
    const Job &job = *shared;
    QByteArray bytes = job.output;
    truncated = job.outputTruncated;
    // With no line end at all, lastIndexOf gives -1 and nothing is kept; a line end at index 2
    // keeps 3 bytes.
    if (truncated) {
        // The last line was cut by the limit; half a name is no answer.
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
    }
    result = LineAssembler::decode(bytes);
    outcome = job.status;
    outcome.setErrorOutput(job.errors);
    if (outcome.failed())
        qDebug().noquote() << "Side command" << commandLine << "failed:" << outcome.notice();
    emit finished();
}
