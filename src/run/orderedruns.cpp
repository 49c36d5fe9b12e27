#include "run/orderedruns.h"

#include "run/childprocess.h"
#include "run/errorcapture.h"
#include "run/pipedchild.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcessEnvironment>
#include <QTimer>

#include <cstring>

namespace {

using State = CommandStatus::State;

// The command whose output is handed on reads a little ahead of the
// consumer, no more: the consumer's pace is its pace.
constexpr qint64 currentAhead = 2 * PipedChild::pipeSize;

} // namespace

OrderedRuns::OrderedRuns(const Commands &commands, const QStringList &environment, QObject *parent,
                         qint64 bufferLimit)
    : QObject(parent)
    , runs(size_t(commands.commands.size()))
    , output(int(commands.commands.size()), commands.seams, commands.emptyOutput, bufferLimit,
             currentAhead)
    , environment(environment)
    , parallel(qMax(1, commands.parallel))
    , sweepTimer(new QTimer(this))
{
    sweepTimer->setSingleShot(true);
    sweepTimer->setInterval(sweepIntervalMs);
    connect(sweepTimer, &QTimer::timeout, this, &OrderedRuns::sweep);
    for (int i = 0; i < commands.commands.size(); ++i) {
        const QStringList words = QProcess::splitCommand(commands.commands.at(i));
        runs[size_t(i)].program = words.value(0);
    }
    commandLines = commands.commands;
    headed = commands.head;
    if (headed)
        output.watchHead();
    if (runs.empty()) {
        endWith(CommandStatus(State::NotStarted, QString()));
        return;
    }
    startNext();
}

OrderedRuns::~OrderedRuns()
{
    // SIGKILL ends a child at once, so the waits are short; they reap it
    // instead of leaving it to run on.
    for (Run &run : runs) {
        if (!run.child)
            continue;
        run.child->disconnect(this);
        if (run.child->state() != QProcess::NotRunning) {
            run.child->kill();
            run.child->waitForFinished(1000);
        }
        delete run.child;
        run.child = nullptr;
    }
}

void OrderedRuns::abandonTo(QObject *reaper)
{
    for (Run &run : runs) {
        PipedChild *child = run.child;
        if (!child)
            continue;
        run.child = nullptr;
        child->disconnect(this);
        child->setReading(false);
        ChildProcess::reap(child, reaper);
    }
}

int OrderedRuns::extend(const Commands &slices)
{
    if (ended)
        return 0;
    const int first = output.extend(slices.seams, slices.boots);
    for (int i = int(runs.size()); i < output.count(); ++i) {
        Run run;
        run.program = QProcess::splitCommand(slices.commands.value(i - 1)).value(0);
        runs.push_back(run);
        commandLines << slices.commands.value(i - 1);
    }
    parallel = qMax(1, slices.parallel);
    nextToStart = first;
    startNext();
    return output.count() - first;
}

void OrderedRuns::killUnwanted()
{
    for (int i = 0; i < int(runs.size()); ++i) {
        Run &run = runs[size_t(i)];
        if (run.child && !run.exited && !output.isWanted(i)
            && run.child->state() != QProcess::NotRunning) {
            run.child->setReading(false);
            run.child->kill();
        }
    }
}

int OrderedRuns::runningCount() const
{
    int running = 0;
    for (const Run &run : runs)
        running += run.started && !run.exited ? 1 : 0;
    return running;
}

void OrderedRuns::startNext()
{
    // take() starts the command whose turn has come if it has not begun:
    // the one a head was cut at may be one of them.
    while (nextToStart < int(runs.size())
           && (!output.isWanted(nextToStart) || runs[size_t(nextToStart)].started))
        ++nextToStart;
    if (ended || nextToStart >= int(runs.size()) || runningCount() >= parallel)
        return;
    // The slices wait until the head's first output, once there, has been
    // handed on: each start forks a process as large as the window's, and
    // they would hold up its first lines. A head that has printed nothing
    // yet may be long in coming, and the first boot's command races it.
    if (headed && !handedOn && nextToStart > 0 && output.isWanted(0) && output.headPrinted())
        return;
    start(nextToStart++);
    // One start at a time: each forks a process as large as the window's,
    // and a dozen of them in one go would hold the event loop up.
    if (!startQueued && nextToStart < int(runs.size()) && runningCount() < parallel) {
        startQueued = true;
        QTimer::singleShot(0, this, [this] {
            startQueued = false;
            startNext();
        });
    }
}

void OrderedRuns::start(int index)
{
    Run &run = runs[size_t(index)];
    run.started = true;
    QStringList arguments = QProcess::splitCommand(commandLines.at(index));
    if (arguments.isEmpty()) {
        run.exited = true;
        run.status = CommandStatus(State::NotStarted, QString());
        // Worded as the runners word it, for the one translation.
        run.status.setReason(QCoreApplication::translate("Local", "the command line is empty"));
        noteEnd(index);
        return;
    }
    const QString program = arguments.takeFirst();
    auto *child = new PipedChild(this);
    run.child = child;
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    for (const QString &assignment : qAsConst(environment)) {
        const int equals = int(assignment.indexOf(QLatin1Char('=')));
        if (equals > 0)
            childEnvironment.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    child->setProcessEnvironment(childEnvironment);
    connect(child, &PipedChild::outputReady, this, [this, index] { readRun(index); });
    connect(child, &PipedChild::outputClosed, this, [this, index] {
        noteEnd(index);
        if (index == output.current())
            emit outputReady();
    });
    connect(child, &QProcess::readyReadStandardError, this, [this, index] { readErrors(index); });
    connect(child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, index] { runExited(index); });
    connect(child, &QProcess::errorOccurred, this,
            [this, index](QProcess::ProcessError error) { runFailed(index, int(error)); });
    child->startPiped(program, arguments);
    allowReading();
}

qint64 OrderedRuns::readRun(int index, qint64 most)
{
    Run &run = runs[size_t(index)];
    if (!run.child)
        return 0;
    const bool wasCut = output.isHeadCut();
    qint64 room = output.roomFor(index);
    qint64 read = 0;
    while (room > 0 && read < most) {
        const QByteArray bytes
            = run.child->readOutput(qMin<qint64>(qMin(room, most - read), PipedChild::pipeSize));
        if (bytes.isEmpty())
            break;
        output.add(index, bytes);
        room -= bytes.size();
        read += bytes.size();
    }
    if (room <= 0)
        run.child->setReading(false);
    // The head may have been cut at a boot line.
    if (!output.isWanted(index)) {
        killUnwanted();
        startNext();
    }
    if (index == output.current())
        emit outputReady();
    goOnAfterCut(wasCut);
    return read;
}

void OrderedRuns::goOnAfterCut(bool wasCut)
{
    // The first boot's command may have cut the head before its first
    // byte: the output goes on from it, though it is not the one taken.
    if (wasCut || !output.isHeadCut())
        return;
    killUnwanted();
    startNext();
    emit outputReady();
}

void OrderedRuns::readErrors(int index)
{
    Run &run = runs[size_t(index)];
    if (run.child)
        passErrors(index, run.child->readAllStandardError(), false);
}

void OrderedRuns::passErrors(int index, const QByteArray &bytes, bool all)
{
    const QByteArray passed = output.errorLines(index, bytes, all);
    if (!passed.isEmpty())
        emit errorOutput(passed);
}

void OrderedRuns::runExited(int index)
{
    Run &run = runs[size_t(index)];
    if (run.exited || !run.child)
        return;
    run.exited = true;
    run.status = CommandStatus::ofEndedProcess(run.program, *run.child);
    passErrors(index, run.child->readAllStandardError(), true);
    // What it wrote last may still wait in the pipe.
    readRun(index);
    noteEnd(index);
    startNext();
    if (index == output.current())
        emit outputReady();
}

void OrderedRuns::runFailed(int index, int error)
{
    Run &run = runs[size_t(index)];
    if (error != QProcess::FailedToStart || run.exited || !run.child)
        return;
    qDebug().noquote() << run.program << "could not be started:" << run.child->errorString();
    run.exited = true;
    run.status = CommandStatus(State::NotStarted, run.program);
    QString reason = run.child->errorString();
    const int colon = int(reason.indexOf(QLatin1String(": ")));
    if (reason.startsWith(QLatin1String("execvp")) && colon > 0)
        reason = reason.mid(colon + 2);
    run.status.setReason(reason);
    noteEnd(index);
    startNext();
    if (index == output.current())
        emit outputReady();
}

bool OrderedRuns::runEnded(int index) const
{
    const Run &run = runs[size_t(index)];
    if (!run.exited)
        return false;
    return !run.child || run.child->outputEnded() || run.status.state() == State::NotStarted;
}

void OrderedRuns::noteEnd(int index)
{
    if (output.isComplete(index) || !runEnded(index))
        return;
    const bool wasCut = output.isHeadCut();
    output.complete(index, runs[size_t(index)].status);
    // A head that ran to its end leaves the other commands of no use.
    killUnwanted();
    goOnAfterCut(wasCut);
}

bool OrderedRuns::hasOutput() const
{
    return !ended && output.hasOutput();
}

QByteArray OrderedRuns::take(qint64 maximum)
{
    QByteArray out;
    while (!ended && out.size() < maximum) {
        const int at = output.current();
        // Its turn has come before its start (the head was cut at it): it
        // starts here, once the commands of no more use have gone.
        if (at < int(runs.size()) && !runs[size_t(at)].started && runningCount() < parallel)
            start(at);
        out += output.take(maximum - out.size());
        if (!handedOn && !out.isEmpty()) {
            handedOn = true;
            // After the turns that hand these lines on to the window.
            QTimer::singleShot(1, this, [this] { startNext(); });
        }
        if (output.hasEnded()) {
            if (output.status().failed())
                qDebug().noquote() << "Command" << output.current() + 1 << "of" << runs.size()
                                   << "failed; the joined run ends with it";
            endWith(output.status());
            break;
        }
        // Taken up to what is there, unless a command whose turn came has
        // yet to start.
        if (output.current() == at)
            break;
    }
    if (!ended) {
        killUnwanted();
        allowReading();
    }
    return out;
}

void OrderedRuns::allowReading()
{
    bool later = false;
    const int current = output.current();
    for (int i = current; i < int(runs.size()); ++i) {
        Run &run = runs[size_t(i)];
        if (!run.child || run.child->outputEnded() || !output.isWanted(i))
            continue;
        const bool room = output.roomFor(i) > 0;
        // The one handed on is read as its output comes; the others in
        // sweeps, each read taking what a pipe has gathered meanwhile
        // rather than every small write on its own.
        run.child->setReading(room && i == current);
        later = later || (room && i > current);
    }
    if (later && !sweepTimer->isActive())
        sweepTimer->start();
}

void OrderedRuns::sweep()
{
    qint64 budget = sweepBytes;
    for (int i = output.current() + 1; i < int(runs.size()) && budget > 0; ++i) {
        const Run &run = runs[size_t(i)];
        if (run.child && !run.child->outputEnded() && output.roomFor(i) > 0)
            budget -= readRun(i, budget);
    }
    allowReading();
}

void OrderedRuns::endWith(const CommandStatus &status)
{
    ended = true;
    sweepTimer->stop();
    endStatus = status;
    // The commands still running are of no use any more.
    for (Run &run : runs) {
        if (run.child && run.child->state() != QProcess::NotRunning) {
            run.child->setReading(false);
            run.child->kill();
        }
    }
    // After the caller has had the last output.
    QTimer::singleShot(0, this, [this] { emit finished(endStatus); });
}
