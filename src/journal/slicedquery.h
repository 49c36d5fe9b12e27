#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <memory>

class Connection;
class JournalQuery;
class SideCommand;
class SlicePlan;

// Starts a viewer's query as the streamed command of a connection, at once
// as one journalctl. When it is of a kind that may be cut, that journalctl
// is the head of a joined run (OrderedRuns::Commands::head), and the
// journal is asked beside it for its boots and file headers (three short
// commands); once they are told, and SlicePlan allows it, one journalctl
// per boot after the one the head is printing carries its output on from
// its next boot line. Otherwise the head runs to its end. Either way the
// output is the same bytes, and it begins as soon as one journalctl's.
class SlicedQuery : public QObject
{
    Q_OBJECT

public:
    // `connection` is borrowed and must outlive this object.
    explicit SlicedQuery(Connection *connection, QObject *parent = nullptr);
    ~SlicedQuery() override;

    // Starts `query`, forgetting one whose answers are still awaited.
    void start(const JournalQuery &query);
    // Forgets the answers still awaited: the query runs on as one command.
    // One that runs is the connection's to stop.
    void stop();
    // Whether the last query waits for the journal's answers.
    bool isPlanning() const { return !asks.isEmpty(); }

    // The most the answers may take: a warm journal of ten million entries
    // lists its boots in a seventh of a second. A journal that keeps them
    // longer (a cold disk) is read by the one command.
    static constexpr int askLimitMs = 2000;
    // The most local journalctl run at once (0: SlicePlan's choice; 1
    // never cuts) and the fewest entries cut (-1: SlicePlan's default).
    static void setLimitsForTesting(int parallel, qint64 minimumEntries);
    // The answers are held until the connection has handed on `bootLines`
    // boot lines of the query, or its end (0: not held).
    static void setHoldForTesting(int bootLines);

signals:
    // How the query runs is known: cut into `slices` commands, or as one
    // (1).
    void started(int slices);

private:
    void answered();
    void runWhole(const JournalQuery &query, const QString &reason);
    // The head runs on to its end.
    void runOn(const QString &reason);
    void watchForHold();

    Connection *connection; // borrowed; the viewer's connection
    QVector<QPointer<SideCommand>> asks; // Qt children while awaited
    // The query waiting for its answers.
    std::unique_ptr<JournalQuery> pending;
    quint64 head = 0; // the connection's run of the query
    int bootLinesSeen = 0;
    bool headEnded = false;
    QVector<QMetaObject::Connection> holdWatch;
};
