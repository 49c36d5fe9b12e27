#include "run/local.h"

#include "run/childprocess.h"
#include "run/outputhandoff.h"
#include "run/pendingwait.h"

#include <QDebug>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

using State = CommandStatus::State;

int waitLimitOverrideMs = 0;

// Qt words a failed start as "execvp: No such file or directory"; the user
// needs the reason, not the name of the system call.
QString startFailureReason(const QProcess &child)
{
    QString reason = child.errorString();
    static const QRegularExpression systemCall(QStringLiteral("^[a-z_]+: "));
    reason.remove(systemCall);
    return reason;
}

// Takes what the child wrote to standard error in bounded steps; what the
// capture does not keep is dropped here, never collected.
void drainErrors(QProcess *child, ErrorCapture *capture)
{
    const QProcess::ProcessChannel channel = child->readChannel();
    child->setReadChannel(QProcess::StandardError);
    while (child->bytesAvailable() > 0) {
        const QByteArray bytes = child->read(qMin(child->bytesAvailable(), Local::errorReadSize));
        if (bytes.isEmpty())
            break;
        capture->add(bytes);
    }
    child->setReadChannel(channel);
}

// A NUL ends an argument on its way to the program (the system passes C
// strings): the program would get only the part before it.
bool holdsNul(const QString &command, const QStringList &environment = {})
{
    if (command.contains(QChar(0)))
        return true;
    for (const QString &variable : environment) {
        if (variable.contains(QChar(0)))
            return true;
    }
    return false;
}

CommandStatus nulStatus(const QString &command)
{
    const QStringList words = QProcess::splitCommand(command);
    CommandStatus status(State::NotStarted, words.isEmpty() ? QString() : words.first());
    status.setReason(Local::tr("the command holds a NUL character, which no program can be given"));
    return status;
}

bool splitCommand(const QString &command, QString *program, QStringList *arguments)
{
    *arguments = QProcess::splitCommand(command);
    if (arguments->isEmpty())
        return false;
    *program = arguments->takeFirst();
    return true;
}

CommandStatus emptyCommandStatus()
{
    CommandStatus status(State::NotStarted, QString());
    status.setReason(Local::tr("the command line is empty"));
    return status;
}

} // namespace

Local::Local(QObject *processParent)
    : processParent(processParent)
    , process(newStreamProcess())
    , handoff(new OutputHandoff(this))
    , errorStatusTimer(new QTimer(this))
{
    connect(handoff, &OutputHandoff::pieceAvailable, this, &Local::localDataAvailable);
    connect(handoff, &OutputHandoff::statusAvailable, this, &Local::localStatusAvailable);
    errorStatusTimer->setSingleShot(true);
    connect(errorStatusTimer, &QTimer::timeout, this, &Local::pushErrorStatus);
    generation = handoff->beginGeneration();
}

Local::~Local()
{
    if (joined)
        joined->disconnect(this);
    for (const std::weak_ptr<SideCommand::Job> &side : sideJobs) {
        if (const auto job = side.lock())
            job->complete(CommandStatus(State::Cancelled, job->program));
    }

    // Stop listening first: a child that ends now must not report to this
    // half-destroyed object. SIGKILL ends a child at once, so the waits are
    // short; they reap it instead of leaving it to run on.
    QList<QProcess *> children = findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly);
    children.prepend(process);
    for (QProcess *child : qAsConst(children)) {
        child->disconnect();
        if (child->state() != QProcess::NotRunning) {
            child->kill();
            child->waitForFinished(1000);
        }
        delete child;
    }
}

int Local::waitLimitMs()
{
    return waitLimitOverrideMs > 0 ? waitLimitOverrideMs : defaultWaitLimitMs;
}

void Local::setWaitLimitForTesting(int limitMs)
{
    waitLimitOverrideMs = qMax(0, limitMs);
}

ChildProcess *Local::newStreamProcess()
{
    auto *child = new ChildProcess(processParent);
    child->setProcessChannelMode(QProcess::SeparateChannels);
    connect(child, &ChildProcess::outputReady, this, &Local::processHasData);
    connect(child, &QProcess::readyReadStandardError, this, &Local::readErrors);
    connect(child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this] { streamFinished(); });
    connect(child, &QProcess::errorOccurred, this,
            [this](QProcess::ProcessError error) { streamFailed(int(error)); });
    return child;
}

// The child is killed, and its end is awaited from the event loop rather
// than here: a child stuck in the kernel may take a while to go, and the
// window must not wait for it.
void Local::abandon(QProcess *child)
{
    child->disconnect(this);
    // Nothing more of its output is read.
    if (auto *streamed = qobject_cast<ChildProcess *>(child))
        streamed->stopReading();
    ChildProcess::reap(child, this);
}

void Local::run(const QString &command, const QStringList &environment)
{
    close();

    QStringList arguments;
    if (holdsNul(command, environment)) {
        qDebug() << "Local::run: a NUL in the command";
        handoff->pushStatus(nulStatus(command), generation);
        return;
    }
    if (!splitCommand(command, &program, &arguments)) {
        qDebug() << "Local::run: empty command line";
        handoff->pushStatus(emptyCommandStatus(), generation);
        return;
    }
    // Set for every run: the process object may have run a command with
    // other additions before.
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    for (const QString &assignment : environment) {
        const int equals = int(assignment.indexOf(QLatin1Char('=')));
        if (equals > 0)
            childEnvironment.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    process->setProcessEnvironment(childEnvironment);
    if (!process->startReading(program, arguments)) {
        CommandStatus status(State::NotStarted, program);
        status.setReason(process->errorString());
        handoff->pushStatus(status, generation);
        return;
    }
    // Nothing is ever written to the child; a command that reads its input
    // sees its end instead of waiting for ever.
    process->closeWriteChannel();
}

void Local::runJoined(const OrderedRuns::Commands &commands, const QStringList &environment)
{
    close();
    for (const QString &command : commands.commands) {
        if (holdsNul(command, environment)) {
            qDebug() << "Local::runJoined: a NUL in a command";
            handoff->pushStatus(nulStatus(command), generation);
            return;
        }
    }
    program = QProcess::splitCommand(commands.commands.value(0)).value(0);
    joined = new OrderedRuns(commands, environment, this);
    connect(joined, &OrderedRuns::outputReady, this, &Local::readJoined);
    connect(joined, &OrderedRuns::errorOutput, this, [this](const QByteArray &lines) {
        errors.add(lines);
        reportErrors();
    });
    connect(joined, &OrderedRuns::finished, this, &Local::joinedFinished);
}

void Local::extendJoined(const OrderedRuns::Commands &slices)
{
    if (!joined || joined->hasEnded())
        return;
    for (const QString &command : slices.commands) {
        if (holdsNul(command, QStringList())) {
            qDebug() << "Local::extendJoined: a NUL in a command";
            return;
        }
    }
    const int running = joined->extend(slices);
    qDebug().noquote() << running << "of" << slices.commands.size() << "slices carry the query on";
}

void Local::readJoined()
{
    if (!joined || joinedReadQueued)
        return;
    // The commands run ahead of the window by what their buffers hold, not
    // by what the hand-off would take in.
    if (handoff->bufferedSize() >= OutputHandoff::defaultLimit) {
        joinedReadQueued = true;
        QTimer::singleShot(OutputHandoff::intervalMs, this, [this] {
            joinedReadQueued = false;
            readJoined();
        });
        return;
    }
    const QByteArray bytes = joined->take(ChildProcess::outputPipeSize);
    if (!bytes.isEmpty()) {
        QString piece;
        if (assembler.add(bytes, &piece))
            handoff->push(piece, generation);
        if (assembler.shortened() != reportedShortened)
            reportErrors();
    }
    // As for one child: the window paints between large takes.
    if (joined->hasOutput()) {
        joinedReadQueued = true;
        QTimer::singleShot(0, this, [this] {
            joinedReadQueued = false;
            readJoined();
        });
    }
}

void Local::joinedFinished(const CommandStatus &status)
{
    QString tail;
    if (assembler.finish(&tail))
        handoff->push(tail, generation);
    errorStatusTimer->stop();
    CommandStatus ended = status;
    ended.setErrorOutput(errors);
    ended.setShortenedLines(assembler.shortened());
    if (ended.failed())
        qDebug().noquote() << program << "ended:" << ended.exitCode() << ended.reason();
    handoff->pushStatus(ended, generation);
}

void Local::processHasData()
{
    readOutput();
}

void Local::readOutput()
{
    // What the pipe holds, in reads of a bounded size.
    if (readBuffer.isEmpty())
        readBuffer.resize(ChildProcess::outputPipeSize);
    qint64 taken = 0;
    qint64 got = 0;
    while (taken < maximumReadSize
           && (got = process->readOutput(readBuffer.data(), readBuffer.size())) > 0) {
        taken += got;
        QString piece;
        if (assembler.add(readBuffer.constData(), got, &piece))
            handoff->push(piece, generation);
    }
    if (assembler.shortened() != reportedShortened)
        reportErrors();

    // More than one read's worth may wait: the rest is taken from the event
    // loop so the window keeps painting between large reads.
    if (taken >= maximumReadSize && !readQueued) {
        readQueued = true;
        // Whatever the pipe holds when this runs belongs to the child that
        // runs then: a stopped child's process object was replaced.
        QTimer::singleShot(0, this, [this] {
            readQueued = false;
            readOutput();
        });
    }
}

void Local::readErrors()
{
    drainErrors(process, &errors);
    reportErrors();
}

void Local::reportErrors()
{
    // A flood of error output must not become a flood of statuses: one now,
    // the next when the interval has passed. Once the capture is full and
    // its truncation reported, nothing new is left to say.
    if (errorStatusTimer->isActive() || !errorsChanged())
        return;
    const qint64 sinceLast = sinceErrorStatus.isValid() ? sinceErrorStatus.elapsed() : -1;
    if (sinceLast < 0 || sinceLast >= errorStatusIntervalMs)
        pushErrorStatus();
    else
        errorStatusTimer->start(int(errorStatusIntervalMs - sinceLast));
}

bool Local::errorsChanged() const
{
    return errors.bytes().size() != reportedErrorSize || errors.truncated() != reportedTruncation
        || assembler.shortened() != reportedShortened;
}

void Local::pushErrorStatus()
{
    if (!errorsChanged())
        return;
    reportedErrorSize = errors.bytes().size();
    reportedTruncation = errors.truncated();
    reportedShortened = assembler.shortened();
    CommandStatus status(State::Running, program);
    status.setErrorOutput(errors);
    status.setShortenedLines(reportedShortened);
    sinceErrorStatus.start();
    handoff->pushStatus(status, generation);
}

void Local::streamFinished()
{
    // Everything still buffered belongs to the finished child; deliver it,
    // then the text after its last line feed, then how it ended.
    // Bounded: a process the child left behind may hold the pipe and write
    // on; the pipe is closed after this.
    for (int read = 0; read < finishingReads && !process->outputEnded(); ++read)
        readOutput();
    process->stopReading();
    QString tail;
    if (assembler.finish(&tail))
        handoff->push(tail, generation);
    drainErrors(process, &errors);
    errorStatusTimer->stop();
    CommandStatus status = CommandStatus::ofEndedProcess(program, *process);
    status.setErrorOutput(errors);
    status.setShortenedLines(assembler.shortened());
    if (status.failed())
        qDebug().noquote() << program << "ended:" << status.exitCode() << status.reason();
    handoff->pushStatus(status, generation);
}

void Local::streamFailed(int error)
{
    if (error != QProcess::FailedToStart) {
        // A crash is reported by the end that follows it.
        if (error != QProcess::Crashed)
            qDebug().noquote() << program << "failed:" << process->errorString();
        return;
    }
    CommandStatus status(State::NotStarted, program);
    status.setReason(startFailureReason(*process));
    status.setErrorOutput(errors);
    status.setShortenedLines(assembler.shortened());
    qDebug().noquote() << program << "could not be started:" << process->errorString();
    handoff->pushStatus(status, generation);
}

QString Local::runAndWait(const QString &command, const QString &waitLabel)
{
    QString name;
    QStringList arguments;
    if (holdsNul(command)) {
        finishedStatus = nulStatus(command);
        return QString();
    }
    if (!splitCommand(command, &name, &arguments)) {
        qDebug() << "Local::runAndWait: empty command line";
        finishedStatus = emptyCommandStatus();
        return QString();
    }

    // A process object of its own: a command streaming meanwhile runs on.
    auto *child = new QProcess(this);
    child->setProcessChannelMode(QProcess::SeparateChannels);
    ErrorCapture capture;
    bool startFailed = false;

    const int limitMs = waitLimitMs();
    PendingWait wait(waitLabel.isEmpty() ? tr("Waiting for %1…").arg(name) : waitLabel, limitMs);
    // Every connection below has the wait as its context, so none outlives
    // this call.
    connect(child, &QProcess::readyReadStandardError, &wait,
            [child, &capture] { drainErrors(child, &capture); });
    // The output is kept whole until the end; a command that does not stop
    // writing is stopped instead.
    bool tooMuchOutput = false;
    connect(child, &QProcess::readyReadStandardOutput, &wait, [child, &wait, &tooMuchOutput] {
        if (child->bytesAvailable() <= CommandStatus::waitedOutputLimit)
            return;
        tooMuchOutput = true;
        wait.finish();
    });
    connect(child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &wait,
            &PendingWait::finish);
    connect(child, &QProcess::errorOccurred, &wait,
            [&wait, &startFailed](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                startFailed = true;
                wait.finish();
            });
    // Should this runner be deleted by something the turning event loop
    // does, the wait ends and nothing of it is touched any more.
    QPointer<Local> self(this);
    connect(this, &QObject::destroyed, &wait, &PendingWait::finish);

    child->start(name, arguments, QIODevice::ReadWrite);
    child->closeWriteChannel();
    const PendingWait::Outcome outcome = wait.exec();
    if (!self)
        return QString();

    QString output;
    CommandStatus status;
    switch (outcome) {
    case PendingWait::Outcome::Finished:
        if (startFailed) {
            status = CommandStatus(State::NotStarted, name);
            status.setReason(startFailureReason(*child));
            qDebug().noquote() << name << "could not be started:" << child->errorString();
        } else if (tooMuchOutput) {
            status = CommandStatus(State::TooMuchOutput, name);
            qDebug().noquote() << name << "wrote too much output and was stopped";
        } else {
            drainErrors(child, &capture);
            output = LineAssembler::decode(child->readAllStandardOutput());
            status = CommandStatus::ofEndedProcess(name, *child);
        }
        break;
    case PendingWait::Outcome::Cancelled:
        status = CommandStatus(State::Cancelled, name);
        qDebug().noquote() << "The wait for" << name << "was cancelled";
        break;
    case PendingWait::Outcome::TimedOut:
        status = CommandStatus(State::TimedOut, name);
        status.setLimitSeconds((limitMs + 999) / 1000);
        qDebug().noquote() << name << "did not finish within" << limitMs << "ms";
        break;
    }
    status.setErrorOutput(capture);
    child->disconnect(&wait);
    abandon(child);
    finishedStatus = status;
    return output;
}

void Local::runBeside(const std::shared_ptr<SideCommand::Job> &job)
{
    QString name;
    QStringList arguments;
    if (holdsNul(job->command)) {
        job->complete(nulStatus(job->command));
        return;
    }
    if (!splitCommand(job->command, &name, &arguments)) {
        job->complete(emptyCommandStatus());
        return;
    }
    sideJobs.erase(
        std::remove_if(sideJobs.begin(), sideJobs.end(),
                       [](const std::weak_ptr<SideCommand::Job> &side) { return side.expired(); }),
        sideJobs.end());
    sideJobs.push_back(job);

    // A Qt child of this runner: its destructor ends whatever still runs.
    auto *child = new QProcess(this);
    child->setProcessChannelMode(QProcess::SeparateChannels);
    QPointer<QProcess> guarded(child);
    QPointer<Local> self(this);
    const auto stop = [self, guarded] {
        if (self && guarded) {
            guarded->disconnect();
            self->abandon(guarded);
        }
    };
    job->onCancel = stop;
    // The connections have the child as their context: they end with it.
    connect(child, &QProcess::readyReadStandardOutput, child, [child, job, stop, name] {
        if (job->addOutput(child->readAllStandardOutput()))
            return;
        qDebug().noquote() << name << "beside the stream wrote more than" << job->outputLimit
                           << "bytes and was stopped";
        drainErrors(child, &job->errors);
        // There is no exit status of a command stopped here.
        CommandStatus status(State::Finished, name);
        status.setExitCode(-1);
        job->complete(status);
        stop();
    });
    connect(child, &QProcess::readyReadStandardError, child,
            [child, job] { drainErrors(child, &job->errors); });
    connect(child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), child,
            [child, job, stop, name] {
                job->addOutput(child->readAllStandardOutput());
                drainErrors(child, &job->errors);
                job->complete(CommandStatus::ofEndedProcess(name, *child));
                stop();
            });
    connect(child, &QProcess::errorOccurred, child,
            [child, job, stop, name](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                CommandStatus status(State::NotStarted, name);
                status.setReason(startFailureReason(*child));
                qDebug().noquote() << name << "could not be started:" << child->errorString();
                job->complete(status);
                stop();
            });
    // Local side commands never wait for a turn: the limit counts from here.
    job->starting();
    child->start(name, arguments, QIODevice::ReadWrite);
    child->closeWriteChannel();
}

bool Local::isRunning() const
{
    return process->state() != QProcess::NotRunning || (joined && !joined->hasEnded());
}

void Local::close()
{
    // Nothing of the stopped command may arrive after this: not what is
    // still buffered, not its partial last line, not its end.
    generation = handoff->beginGeneration();
    assembler.clear();
    errors.clear();
    errorStatusTimer->stop();
    sinceErrorStatus.invalidate();
    reportedErrorSize = 0;
    reportedTruncation = false;
    reportedShortened = LineAssembler::Shortened();
    if (joined) {
        joined->disconnect(this);
        joined->abandonTo(this);
        joined->deleteLater();
        joined = nullptr;
        joinedReadQueued = false;
    }
    if (process->state() != QProcess::NotRunning) {
        abandon(process);
        process = newStreamProcess();
    }
}
