#pragma once

#include "run/bootlines.h"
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
//
// A run may begin with the whole query alone, the head, whose output is
// what one command prints, and go on with the commands of its boots once
// they are known (extend). journalctl prints a boot line (BootLines) only
// before the first entry of a boot that follows one that printed, so what
// the head printed before the line of boot S is the output of the boots
// before S, with their seams: the head is cut there, and the command of S
// carries it on with S's seam, and so on. The commands of the boots the
// head had printed when they were added are not run, nor those between its
// last boot line then and S; a head that ends before it is cut is the
// whole output, with its status. When the head has printed nothing yet as
// the commands come, the first boot's command runs beside it: if that one
// prints or ends first, the head is cut before its first byte and the
// commands print it all; if the head prints first, it goes on as above.
class JoinedOutput
{
public:
    // `seams[i]` goes before the output of command i when an earlier one
    // printed something; the one whose output is taken may run
    // `currentAhead` bytes ahead of the taker.
    JoinedOutput(int count, const QList<QByteArray> &seams, const QByteArray &emptyOutput,
                 qint64 bufferLimit, qint64 currentAhead);

    int count() const { return int(parts.size()); }
    // Command 0 is the head: its output is watched for boot lines. Called
    // before anything is added.
    void watchHead();
    // Adds the commands of the head's boots, `boots[i]` (a boot ID) printed
    // by command count() + i with `seams[i]` before it; returns the index of
    // the first of them to run: the one after the boot of the head's last
    // boot line so far (after the first boot before any; the first when the
    // head has printed nothing yet), count() when none is (the head has
    // ended, or printed a boot not among them).
    int extend(const QList<QByteArray> &seams, const QList<QByteArray> &boots);
    // Whether command `index` is still of use: not once its turn is over,
    // nor the head once cut, nor a command whose boot the head printed.
    bool isWanted(int index) const;
    // Whether the head was cut at a boot line.
    bool isHeadCut() const { return cutAt >= 0; }
    // Whether the head has printed anything yet.
    bool headPrinted() const { return headed && !parts.empty() && headTaken + parts[0].size > 0; }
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
        bool dropped = false; // its output is the head's already
        CommandStatus status;
    };

    // Whether what `part` has printed so far may still turn out to be the
    // empty output.
    bool undecided(const Part &part) const;
    bool isHead(int index) const { return headed && index == 0; }
    // Which of the head and the first boot's command, racing, printed or
    // ended first, when `index` is one of them.
    void raceFirstBoot(int index);
    // Cuts the head at `line` when it is of a boot whose command runs.
    void cutHead(const BootLines::Found &line);
    void drop(int index);
    void dropAfterHead();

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
    // The head, when there is one.
    bool headed = false;
    bool extended = false;
    bool cuttable = false; // at a boot line of a command that runs
    // The head and the first boot's command both run, neither having
    // printed yet.
    bool racing = false;
    BootLines headLines;
    qint64 headTaken = 0;
    qint64 cutAt = -1; // where the head's output ends, once cut
    int cutTo = -1; // the command that carries it on
    QList<QByteArray> boots; // of each command; empty for the head
    // Which command first wrote each error line, as long as the lines kept
    // stay within what an error capture keeps.
    QHash<QByteArray, int> errorSeen;
    qint64 errorBytes = 0;
};
