#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <memory>

class Connection;
class JournalQuery;
class SideCommand;
class SlicePlan;

// Starts a viewer's query as the streamed command of a connection: at once
// as one journalctl when it is of a kind that is never cut, else once the
// journal has told its boots and file headers (three short commands beside
// the stream), as one journalctl per boot side by side when SlicePlan
// allows it, and as one command when it does not or the answers do not
// come. Either way the output is the same bytes.
class SlicedQuery : public QObject
{
    Q_OBJECT

public:
    // `connection` is borrowed and must outlive this object.
    explicit SlicedQuery(Connection *connection, QObject *parent = nullptr);
    ~SlicedQuery() override;

    // Starts `query`, forgetting one whose answers are still awaited.
    void start(const JournalQuery &query);
    // Forgets a query whose answers are still awaited; one that runs is the
    // connection's to stop.
    void stop();
    // Whether the last query waits for the journal's answers.
    bool isPlanning() const { return !asks.isEmpty(); }

    // The most the answers may take: a warm journal of ten million entries
    // lists its boots in a seventh of a second. The query waits for them,
    // so a journal that keeps them longer (a cold disk) is read as one
    // command, its start delayed by no more than this.
    static constexpr int askLimitMs = 2000;
    // The most local journalctl run at once (0: SlicePlan's choice; 1
    // never cuts) and the fewest entries cut (-1: SlicePlan's default).
    static void setLimitsForTesting(int parallel, qint64 minimumEntries);

signals:
    // The query has started: cut into `slices` commands, or as one (1).
    void started(int slices);

private:
    void answered();
    void runWhole(const JournalQuery &query, const QString &reason);

    Connection *connection; // borrowed; the viewer's connection
    QVector<QPointer<SideCommand>> asks; // Qt children while awaited
    // The query waiting for its answers.
    std::unique_ptr<JournalQuery> pending;
};
