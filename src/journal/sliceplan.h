#pragma once

#include "run/orderedruns.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class JournalQuery;

// Decides whether the viewer's query may be read by several journalctl at
// once, one boot each, with output that, joined in order, is byte for byte
// what the one command prints; and makes those commands.
//
// journalctl puts the entries of files with one sequence-number source in
// the order of their sequence numbers, and those of different sources in
// the order of their realtime stamps. Within one source the boots of a
// machine follow each other, so the entries of boot after boot, each in
// its order, are the whole journal in its order, whatever the clock did:
// that is the one case cut here. Everything else runs as one command:
// files of several sources (a collector's machines, files from elsewhere),
// where a clock stepped back inside a boot interleaves boots; time bounds,
// which journalctl applies by seeking and stopping on realtime stamps; a
// message filter (-g), which journalctl applies after it has marked a new
// boot, so that a boot none of whose messages match still gets its
// "-- Boot … --" line, and a boot of no entries of the other matches does
// not, which the output of a slice cannot tell apart; one boot, a follow; boots whose ranges
// overlap or that the boot list does not all show (boots that interleave).
//
// Between the output of two boots journalctl prints "-- Boot ID --" (in
// its highlight when it colours), never before the first entry; a query
// that matches nothing prints "-- No entries --". The joined output does
// the same.
class SlicePlan
{
public:
    struct Boot
    {
        QString id;
        qint64 firstUsec = 0;
        qint64 lastUsec = 0;
    };

    // Whether `query` is of a kind that may be cut at all, before anything
    // is asked of the journal; `why` says why not.
    static bool maySlice(const JournalQuery &query, QString *why);
    // The commands whose output the plan reads: the boots with their first
    // and last times, the headers of the journal files, the boot IDs
    // present.
    static QString bootListCommand(const JournalQuery &query);
    static QString headerCommand(const JournalQuery &query);
    static QString bootIdsCommand(const JournalQuery &query);
    // The whole query as the head of a joined run, alone until the
    // commands of its boots are known.
    static OrderedRuns::Commands head(const JournalQuery &query);

    // Below this many entries in the journal's files one journalctl is
    // done in well under a second, and more would only add their starts.
    static constexpr qint64 defaultMinimumEntries = 50000;

    // At most `parallel` commands run at once; 1 or less plans one command.
    // A journal of fewer than `minimumEntries` entries runs as one command.
    SlicePlan(const JournalQuery &query, const QString &bootList, const QString &header,
              const QString &bootIds, int parallel, qint64 minimumEntries = defaultMinimumEntries);

    bool isSliced() const { return sliced; }
    // Why the query runs as one command; empty when it is cut.
    QString reason() const { return why; }
    // The boots of the journal, oldest first, as the list gave them.
    QVector<Boot> boots() const { return bootList; }
    // The commands (one per boot, in the query's order), with their seams
    // and boots, and the whole query as one command.
    OrderedRuns::Commands commands() const { return planned; }

    // What journalctl prints before the first entry of a boot that follows
    // another, with its line feed.
    static QByteArray bootMarker(const QString &bootId, bool coloured);
    // What it prints when nothing matches.
    static QByteArray emptyOutput();

    // The machine's cores less one for the window: the most local
    // journalctl that run at once.
    static int localParallel();

private:
    bool readBoots(const QString &output);
    bool oneSequenceSource(const QString &header);
    bool largeEnough(const QString &header, qint64 minimumEntries);
    bool allBootsListed(const QString &bootIds);

    bool sliced = false;
    QString why;
    QVector<Boot> bootList;
    OrderedRuns::Commands planned;
};
