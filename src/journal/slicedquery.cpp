/*
 * Starts a query that may be cut as the head of a joined run and, beside it, runs three short
 * commands that describe the journal's boots. start() keeps a copy of the query in pending; each
 * finished command leads to answered(), which waits for the last one, builds a SlicePlan from the
 * outputs and either extends the running head or leaves it alone. A non-empty asks means that
 * planning is under way; stop() empties it, which turns later calls of answered() into no-ops.
 */
#include "journal/slicedquery.h"

#include "journal/journalquery.h"
#include "journal/sliceplan.h"
#include "run/connection.h"
#include "run/sidecommand.h"
#include "run/sshjoinedchannels.h"

#include <QDebug>
#include <QRegularExpression>

namespace {

// Process-wide, so a value set here applies to every SlicedQuery; 0 means no override.
int parallelOverride = 0;
// Negative means no override, because 0 is a usable minimum: no entry count falls below it.
qint64 minimumEntriesOverride = -1;
int holdOverride = 0;

} // namespace

SlicedQuery::SlicedQuery(Connection *connection, QObject *parent)
    : QObject(parent)
    , connection(connection)
{ }

// Defined here, where JournalQuery is a complete type, as the unique_ptr in pending needs to
// delete it.
SlicedQuery::~SlicedQuery()
{
    stop();
}

void SlicedQuery::setLimitsForTesting(int parallel, qint64 minimumEntries)
{
    parallelOverride = qMax(0, parallel);
    minimumEntriesOverride = minimumEntries;
}

void SlicedQuery::setHoldForTesting(int bootLines)
{
    holdOverride = qMax(0, bootLines);
}

void SlicedQuery::stop()
{
    for (const QPointer<SideCommand> &ask : qAsConst(asks))
        delete ask.data();
    asks.clear();
    pending.reset();
    for (const QMetaObject::Connection &watch : qAsConst(holdWatch))
        disconnect(watch);
    holdWatch.clear();
}

void SlicedQuery::watchForHold()
{
    bootLinesSeen = 0;
    headEnded = false;
    if (holdOverride <= 0)
        return;
    // A piece may hold several lines, so a boot line counts at the piece's start or after a line
    // feed, with or without a colour sequence before it.
    static const QRegularExpression bootLine(
        QStringLiteral("(^|\\n)(\\x1b\\[0;1;39m)?-- Boot [0-9a-f]{32} --"));
    holdWatch << connect(connection, &Connection::connectionDataAvailable, this,
                         [this](const QString &piece) {
                             bootLinesSeen += int(piece.count(bootLine));
                             answered();
                         });
    holdWatch << connect(connection, &Connection::connectionStatusAvailable, this,
                         [this](const CommandStatus &status) {
                             // Stays set until the next start, so a query with fewer boot lines
                             // than the hold asks for is still planned once it ends.
                             headEnded = headEnded || status.hasEnded();
                             answered();
                         });
}

void SlicedQuery::start(const JournalQuery &query)
{
    // Must come first: commands left from the former query would shift the positions at which
    // answered() reads the outputs.
    stop();
    QString why;
    if (!SlicePlan::maySlice(query, &why)) {
        runWhole(query, why);
        return;
    }
    pending = std::make_unique<JournalQuery>(query);
    // The whole query starts at once: its first lines come as soon as one
    // journalctl's.
    head = connection->runJoined(SlicePlan::head(query), query.environment());
    watchForHold();
    // The order matters: answered() hands the outputs to SlicePlan by position, 0 for the boot
    // list, 1 for the file headers, 2 for the boot IDs.
    const QStringList commands
        = { SlicePlan::bootListCommand(query), SlicePlan::headerCommand(query),
            SlicePlan::bootIdsCommand(query) };
    for (const QString &command : commands) {
        SideCommand *ask = connection->runBeside(command, this, askLimitMs);
        connect(ask, &SideCommand::finished, this, &SlicedQuery::answered);
        asks << ask;
    }
}

void SlicedQuery::answered()
{
    if (asks.isEmpty())
        return;
    for (const QPointer<SideCommand> &ask : qAsConst(asks)) {
        if (ask && !ask->isFinished())
            return;
    }
    if (holdOverride > 0 && bootLinesSeen < holdOverride && !headEnded)
        return;
    QStringList outputs;
    QString failure;
    bool connectionGone = false;
    // The first failure is kept as the reason, but the loop goes on, so that a cancelled command
    // further down is still noticed; that case outranks a failure.
    for (const QPointer<SideCommand> &ask : qAsConst(asks)) {
        const CommandStatus status = ask->status();
        if (status.state() == CommandStatus::State::Cancelled)
            connectionGone = true;
        if (status.failed() && failure.isEmpty())
            failure = ask->command() + QStringLiteral(": ") + status.notice();
        if (ask->outputTruncated() && failure.isEmpty())
            failure = ask->command() + QStringLiteral(": too much output");
        outputs << ask->output();
    }
    // Copied, because pending is reset below while the plan still needs the query.
    const JournalQuery query = *pending;
    // Not deleted directly: this slot may be running inside the finished signal of one of these
    // objects.
    for (const QPointer<SideCommand> &ask : qAsConst(asks))
        ask->deleteLater();
    asks.clear();
    pending.reset();
    for (const QMetaObject::Connection &watch : qAsConst(holdWatch))
        disconnect(watch);
    holdWatch.clear();

    // The runner went with its connection: nothing is to be started.
    if (connectionGone) {
        qDebug() << "The query was not started: its connection's runner has gone";
        return;
    }
    if (!failure.isEmpty()) {
        runOn(QStringLiteral("the journal did not tell its boots: ") + failure);
        return;
    }
    // An override wins over the remote limit and the local thread count. A result of 1 makes
    // SlicePlan refuse to cut.
    const int parallel = parallelOverride > 0 ? parallelOverride
        : connection->isRemote()              ? SshJoinedChannels::limit
                                              : SlicePlan::localParallel();
    const qint64 minimumEntries
        = minimumEntriesOverride >= 0 ? minimumEntriesOverride : SlicePlan::defaultMinimumEntries;
    const SlicePlan plan(query, outputs.value(0), outputs.value(1), outputs.value(2), parallel,
                         minimumEntries);
    if (!plan.isSliced()) {
        runOn(plan.reason());
        return;
    }
    const OrderedRuns::Commands commands = plan.commands();
    qDebug().noquote() << "The query runs as" << commands.commands.size() << "journalctl,"
                       << commands.parallel << "at once, from the boot after the one it prints";
    // The commands cover every listed boot, including the one the head is printing; head is the
    // number runJoined() returned in start().
    connection->extendJoined(head, commands);
    emit started(int(commands.commands.size()));
}

void SlicedQuery::runOn(const QString &reason)
{
    qDebug().noquote() << "The query runs as one journalctl:" << reason;
    emit started(1);
}

// Uses a plain run, not a joined one, as nothing will be added to it. No command is asked, so
// started(1) is emitted from within start().
void SlicedQuery::runWhole(const JournalQuery &query, const QString &reason)
{
    qDebug().noquote() << "The query runs as one journalctl:" << reason;
    connection->run(query.command(), query.environment());
    emit started(1);
}
