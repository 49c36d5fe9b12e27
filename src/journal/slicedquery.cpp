#include "journal/slicedquery.h"

#include "journal/journalquery.h"
#include "journal/sliceplan.h"
#include "run/connection.h"
#include "run/sidecommand.h"

#include <QDebug>

namespace {

int parallelOverride = 0;
qint64 minimumEntriesOverride = -1;

} // namespace

SlicedQuery::SlicedQuery(Connection *connection, QObject *parent)
    : QObject(parent)
    , connection(connection)
{ }

SlicedQuery::~SlicedQuery()
{
    stop();
}

void SlicedQuery::setLimitsForTesting(int parallel, qint64 minimumEntries)
{
    parallelOverride = qMax(0, parallel);
    minimumEntriesOverride = minimumEntries;
}

void SlicedQuery::stop()
{
    for (const QPointer<SideCommand> &ask : qAsConst(asks))
        delete ask.data();
    asks.clear();
    pending.reset();
}

void SlicedQuery::start(const JournalQuery &query)
{
    stop();
    QString why;
    if (!SlicePlan::maySlice(query, &why)) {
        runWhole(query, why);
        return;
    }
    if (connection->isRemote()) {
        runWhole(query, QStringLiteral("one channel of the session carries it"));
        return;
    }
    pending = std::make_unique<JournalQuery>(query);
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
    for (const QPointer<SideCommand> &ask : qAsConst(asks)) {
        if (ask && !ask->isFinished())
            return;
    }
    QStringList outputs;
    QString failure;
    bool connectionGone = false;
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
    const JournalQuery query = *pending;
    for (const QPointer<SideCommand> &ask : qAsConst(asks))
        ask->deleteLater();
    asks.clear();
    pending.reset();

    // The runner went with its connection: nothing is to be started.
    if (connectionGone) {
        qDebug() << "The query was not started: its connection's runner has gone";
        return;
    }
    if (!failure.isEmpty()) {
        runWhole(query, QStringLiteral("the journal did not tell its boots: ") + failure);
        return;
    }
    const int parallel = parallelOverride > 0 ? parallelOverride : SlicePlan::localParallel();
    const qint64 minimumEntries
        = minimumEntriesOverride >= 0 ? minimumEntriesOverride : SlicePlan::defaultMinimumEntries;
    const SlicePlan plan(query, outputs.value(0), outputs.value(1), outputs.value(2), parallel,
                         minimumEntries);
    if (!plan.isSliced()) {
        runWhole(query, plan.reason());
        return;
    }
    const OrderedRuns::Commands commands = plan.commands();
    qDebug().noquote() << "The query runs as" << commands.commands.size() << "journalctl,"
                       << commands.parallel << "at once";
    connection->runJoined(commands, query.environment());
    emit started(int(commands.commands.size()));
}

void SlicedQuery::runWhole(const JournalQuery &query, const QString &reason)
{
    qDebug().noquote() << "The query runs as one journalctl:" << reason;
    connection->run(query.command(), query.environment());
    emit started(1);
}
