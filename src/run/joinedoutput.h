#pragma once

#include "run/commandstatus.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <deque>
#include <vector>

// The output of several commands joined as if one command had printed it
// all, whatever runs them: the output of the first, then the second's, and
// so on. The runner adds what each command printed as it reads it and tells
// when a command's output is complete; the joined bytes are taken in order.
//
// Between the output of two commands that printed something goes the
// second one's seam. A command whose whole output is `emptyOutput` (what a
// command prints when it has nothing to show) counts as silent; when all
// are, that output comes once. The first command that failed ends the
// joined output, with its status, after its own output.
//
// The commands after the one being taken share a buffer of bufferLimit
// bytes, the nearest first; roomFor() tells the runner how much more of a
// command it may read, and a command with no room is not to be read.
class JoinedOutput
{
public:
    // `seams[i]` goes before the output of command i when an earlier one
    // printed something; the one whose output is taken may run
    // `currentAhead` bytes ahead of the taker.
    JoinedOutput(int count, const QList<QByteArray> &seams, const QByteArray &emptyOutput,
                 qint64 bufferLimit, qint64 currentAhead);

    int count() const { return int(parts.size()); }
    // The command whose output is taken now; count() once all are.
    int current() const { return currentIndex; }
    // How many more bytes of command `index` may be added now.
    qint64 roomFor(int index) const;
    void add(int index, const QByteArray &bytes);
    // Everything command `index` printed has been added; it ended so.
    void complete(int index, const CommandStatus &status);
    bool isComplete(int index) const { return parts[size_t(index)].complete; }

    // Whether take() would give something now, or reach the end.
    bool hasOutput() const;
    // Up to `maximum` bytes of the joined output that are there now.
    QByteArray take(qint64 maximum);
    // The joined output has been taken to its end.
    bool hasEnded() const { return ended; }
    // How it ended: the first failure, or the last command's status.
    CommandStatus status() const { return endStatus; }
    qint64 bufferedBytes() const { return buffered; }

    // Of the error output `bytes` of command `index`, the whole lines to be
    // passed on (with the rest too when `all`): every command reads the
    // same files and warns of the same troubles with them, so a line that
    // an earlier command wrote is left out.
    QByteArray errorLines(int index, const QByteArray &bytes, bool all);

private:
    struct Part
    {
        std::deque<QByteArray> output; // in the pieces it was added in
        qint64 size = 0;
        QByteArray errorLine; // error output after its last line feed
        bool complete = false;
        bool decided = false; // whether it is silent is known
        CommandStatus status;
    };

    // Whether what `part` has printed so far may still turn out to be the
    // empty output.
    bool undecided(const Part &part) const;

    std::vector<Part> parts;
    QList<QByteArray> seams;
    QByteArray emptyOutput;
    qint64 limit;
    qint64 ahead;
    int currentIndex = 0;
    qint64 buffered = 0;
    bool printed = false;
    bool sawEmptyOutput = false;
    bool ended = false;
    CommandStatus endStatus;
    // Which command first wrote each error line, as long as the lines kept
    // stay within what an error capture keeps.
    QHash<QByteArray, int> errorSeen;
    qint64 errorBytes = 0;
};
