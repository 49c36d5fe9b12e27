/*
 * Turns command lines into requests for one SshChannelReader and brings their output and status
 * back. Streamed commands, single or joined, report through the hand-off, whose two signals are
 * passed on as this object's own; side jobs report through their job object, and a waited command
 * returns its text and leaves its status in finishedStatus. Each path first has RemoteCommand
 * build the shell command and check that it can be sent. Streamed requests also need a release(),
 * which is queued for the next turn of the event loop.
 */
#include "run/remote.h"

#include "connections/sshconnectionsettings.h"
#include "run/lineassembler.h"
#include "run/local.h"
#include "run/outputhandoff.h"
#include "run/pendingwait.h"
#include "run/remotecommand.h"
#include "run/sshchannelreader.h"
#include "run/sshsessionsetup.h"

#include <QDebug>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>

// The settings pointer must not be null. The parent is not passed to QObject, so no Qt parent
// deletes this object and its owner has to.
Remote::Remote(QObject *parent, SSHConnectionSettings *settings)
    : QObject(nullptr)
    , host(QString::fromUtf8(settings->getHostname()))
    , handoff(new OutputHandoff(this))
{
    Q_UNUSED(parent)
    connect(handoff, &OutputHandoff::pieceAvailable, this, &Remote::remoteDataAvailable);
    connect(handoff, &OutputHandoff::statusAvailable, this, &Remote::remoteStatusAvailable);
    reader = std::make_unique<SshChannelReader>(SshSessionSetup(*settings).open(), host, handoff);
}

// The reader member is let go before ~QObject deletes the hand-off, a Qt child that the reader was
// given.
Remote::~Remote() = default;

void Remote::run(const QString &command, const QStringList &environment)
{
    const QString refusal = RemoteCommand::unsendable(command, environment);
    if (!refusal.isEmpty()) {
        // As a command line with no argument is: nothing runs, and the
        // status says why.
        reader->endStream();
        CommandStatus status(CommandStatus::State::NotStarted, RemoteCommand::programOf(command));
        status.setReason(refusal);
        status.setHost(host);
        qDebug().noquote() << "Not sent to" << host << ':' << refusal;
        // The generation is read after endStream(), because the hand-off drops a status pushed for
        // an older one.
        handoff->pushStatus(status, handoff->generation());
        return;
    }
    const QString remoteCommand = RemoteCommand::shellCommand(command, environment);
    // An empty command line still reaches the reader, as an empty byte array that has not gone
    // through RemoteCommand::input().
    reader->stream(remoteCommand.isEmpty() ? QByteArray() : RemoteCommand::input(remoteCommand),
                   RemoteCommand::programOf(command));
    // Whatever else this turn of the event loop asks replaces the request
    // rather than making a burst of it.
    postRelease();
}

void Remote::postRelease()
{
    // Three run() calls in one turn queue a single release: the second and third find the flag set
    // and leave.
    if (releasePosted)
        return;
    releasePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before release(), so that a request made while it works can queue another.
            releasePosted = false;
            reader->release();
        },
        Qt::QueuedConnection);
}

void Remote::runJoined(const OrderedRuns::Commands &commands, const QStringList &environment)
{
    SshJoinedChannels::Request request;
    // For an empty list value(0) gives an empty string instead of reading out of range; that case
    // goes to run() below.
    request.program = RemoteCommand::programOf(commands.commands.value(0));
    // The request stays local until every command has passed. If the second of three fails the
    // test, the first has not been sent, and the second alone goes to run().
    for (const QString &command : commands.commands) {
        const QString remoteCommand = RemoteCommand::shellCommand(command, environment);
        if (remoteCommand.isEmpty() || !RemoteCommand::unsendable(command, environment).isEmpty()) {
            // Told as the one command would be.
            run(command, environment);
            return;
        }
        request.commands << RemoteCommand::input(remoteCommand);
    }
    if (request.commands.isEmpty()) {
        run(commands.whole, environment);
        return;
    }
    request.seams = commands.seams;
    request.emptyOutput = commands.emptyOutput;
    request.parallel = commands.parallel;
    request.boots = commands.boots;
    request.head = commands.head;
    // Kept because extendJoined() gets slices without an environment and must build them with the
    // one used here.
    joinedEnvironment = environment;
    reader->streamJoined(request);
    postRelease();
}

void Remote::extendJoined(const OrderedRuns::Commands &slices)
{
    // All or nothing: one slice that cannot be sent drops the whole extension before the reader
    // hears of it.
    SshJoinedChannels::Request request;
    for (const QString &command : slices.commands) {
        const QString remoteCommand = RemoteCommand::shellCommand(command, joinedEnvironment);
        // The head runs on alone, as the one command.
        if (remoteCommand.isEmpty()
            || !RemoteCommand::unsendable(command, joinedEnvironment).isEmpty())
            return;
        request.commands << RemoteCommand::input(remoteCommand);
    }
    request.seams = slices.seams;
    request.emptyOutput = slices.emptyOutput;
    request.parallel = slices.parallel;
    request.boots = slices.boots;
    reader->extendJoined(request);
}

// Both early exits complete the job here, so its owner gets a status although the reader is never
// asked.
void Remote::runBeside(const std::shared_ptr<SideCommand::Job> &job)
{
    const QString remoteCommand = RemoteCommand::shellCommand(job->command);
    const QString refusal = RemoteCommand::unsendable(job->command);
    if (remoteCommand.isEmpty() || !refusal.isEmpty()) {
        CommandStatus status(CommandStatus::State::NotStarted, job->program);
        status.setReason(refusal.isEmpty() ? tr("the command line is empty") : refusal);
        job->complete(status);
        return;
    }
    // Tested after the command itself, so a refused command on a lost connection reports
    // NotStarted; runAndWait() tests in the other order and reports ConnectionLost.
    if (!reader->isConnected()) {
        CommandStatus status(CommandStatus::State::ConnectionLost, job->program);
        status.setHost(host);
        job->complete(status);
        return;
    }
    reader->runBeside(job, RemoteCommand::input(remoteCommand));
}

void Remote::close()
{
    reader->endStream();
}

bool Remote::isRunning() const
{
    return reader->isRunning();
}

bool Remote::isConnected() const
{
    return reader->isConnected();
}

// An empty return value can mean no output, a refusal, a lost connection, a cancel or a timeout;
// finishedStatus tells them apart.
QString Remote::runAndWait(const QString &command, const QString &waitLabel)
{
    const QString program = RemoteCommand::programOf(command);
    if (!reader->isConnected()) {
        close();
        finishedStatus = CommandStatus(CommandStatus::State::ConnectionLost, program);
        finishedStatus.setHost(host);
        return QString();
    }
    const QString remoteCommand = RemoteCommand::shellCommand(command);
    if (remoteCommand.isEmpty()) {
        // Nothing is run for an empty command line, yet it counts as Finished here, whereas
        // runBeside() reports NotStarted.
        finishedStatus = CommandStatus(CommandStatus::State::Finished, program);
        return QString();
    }
    const QString refusal = RemoteCommand::unsendable(command);
    if (!refusal.isEmpty()) {
        finishedStatus = CommandStatus(CommandStatus::State::NotStarted, program);
        finishedStatus.setReason(refusal);
        finishedStatus.setHost(host);
        return QString();
    }

    // Shared with the reader, since this call can return on a cancel or timeout before the command
    // has ended.
    auto job = std::make_shared<SshChannelReader::WaitJob>();
    job->command = RemoteCommand::input(remoteCommand);
    job->program = program;
    const int limitMs = Local::waitLimitMs();
    PendingWait wait(
        waitLabel.isEmpty() ? tr("Waiting for %1 on %2…").arg(program, host) : waitLabel, limitMs);
    job->wait = &wait;
    // May come before exec(): a wait that has already ended makes exec() return at once.
    reader->runWaited(job);
    // Should something the turning event loop does delete this runner, the
    // wait ends and nothing of it is touched any more.
    QPointer<Remote> self(this);
    connect(this, &QObject::destroyed, &wait, &PendingWait::finish);
    // The reader bounds the start and the host's silence; the wait ends
    // with the command, with Cancel, or at the bound of a command that runs
    // and does not end.
    const PendingWait::Outcome outcome = wait.exec();
    // Must precede any use of outcome or a member: deleting the runner ends the wait through
    // finish(), so outcome would read Finished. The job is still reachable through the local
    // pointer.
    if (!self) {
        job->cancelled = true;
        return QString();
    }
    if (outcome == PendingWait::Outcome::Cancelled) {
        job->cancelled = true;
        finishedStatus = CommandStatus(CommandStatus::State::Cancelled, program);
        finishedStatus.setHost(host);
        qDebug().noquote() << "The wait for" << program << "on" << host << "was cancelled";
        return QString();
    }
    if (outcome == PendingWait::Outcome::TimedOut) {
        // The reader ends the command as it ends a cancelled one. The host
        // answered: the command took too long, as a local one can.
        job->cancelled = true;
        finishedStatus = CommandStatus(CommandStatus::State::TimedOut, program);
        // Rounds up to whole seconds: 1500 ms gives 2499 / 1000 = 2, and 1000 ms stays 1.
        finishedStatus.setLimitSeconds((limitMs + 999) / 1000);
        qDebug().noquote() << program << "on" << host << "did not finish within" << limitMs << "ms";
        return QString();
    }
    // A finished wait says only that finish() was called; how the command went is in the job's
    // status.
    finishedStatus = job->status;
    return LineAssembler::decode(job->output);
}
