#pragma once

#include "run/commandstatus.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

class PipedChild;
class QTimer;

// Runs several commands at once and hands their standard output on in the
// order of the commands, as if one command had printed it all: the output
// of the first, then the second's, and so on. Commands after the one whose
// output is being handed on keep theirs in a buffer; the buffers together
// hold at most bufferLimit bytes, the nearest commands first, and a command
// whose output finds no room is not read, so that it waits in its write.
//
// Between the output of two commands that printed something goes the
// second one's `seam`. A command whose whole output is `emptyOutput` (what
// a command prints when it has nothing to show) counts as silent; when all
// are, that output comes once.
//
// The commands end in order too: the first that fails ends the whole run,
// with its status, after its output; later ones are stopped. Error output
// comes as it arrives, each line that an earlier command already wrote
// left out.
class OrderedRuns : public QObject
{
    Q_OBJECT

public:
    struct Commands
    {
        QStringList commands;
        // Before the output of commands[i], when an earlier command printed
        // something; seams[0] is never used.
        QList<QByteArray> seams;
        QByteArray emptyOutput;
        // The one command that prints the same as all of them joined, for
        // a runner that cannot run them side by side.
        QString whole;
        // How many run at once.
        int parallel = 1;
    };

    static constexpr qint64 defaultBufferLimit = 64 * 1024 * 1024;
    // How often the commands whose turn has not come are read: a pipe of
    // PipedChild::pipeSize takes a journalctl's output for longer.
    static constexpr int sweepIntervalMs = 10;

    // Starts the first `parallel` commands as Qt children of this object,
    // each with the NAME=value assignments of `environment` added.
    OrderedRuns(const Commands &commands, const QStringList &environment, QObject *parent = nullptr,
                qint64 bufferLimit = defaultBufferLimit);
    // Stops the commands still running; their process objects go to
    // `reaper` (see abandonTo), or are killed and awaited here.
    ~OrderedRuns() override;

    // Up to `maximum` bytes of the joined output that are there now.
    QByteArray take(qint64 maximum);
    // Whether take() would give something now.
    bool hasOutput() const;
    // The joined output has been taken to its end and finished() told.
    bool hasEnded() const { return ended; }
    // Bytes held for commands whose turn has not come.
    qint64 bufferedBytes() const { return buffered; }
    int runningCount() const;

    // Kills the commands that still run and gives their process objects
    // to `reaper`, which deletes each once it has ended: the caller does
    // not wait for them.
    void abandonTo(QObject *reaper);

signals:
    // More of the joined output can be taken.
    void outputReady();
    void errorOutput(QByteArray lines);
    // After the last output has been taken: how the run ended.
    void finished(CommandStatus status);

private:
    struct Run
    {
        PipedChild *child = nullptr; // Qt child of this object, until abandoned
        QString program;
        // Output read but not yet handed on, in the pieces it was read in.
        std::deque<QByteArray> output;
        qint64 outputSize = 0;
        QByteArray errorLine; // error output after its last line feed
        bool started = false;
        bool exited = false;
        bool silent = false;
        bool decided = false; // whether it is silent is known
        CommandStatus status;
    };

    void startNext();
    void start(int index);
    void readRun(int index);
    void readErrors(int index);
    void runExited(int index);
    void runFailed(int index, int error);
    bool runEnded(int index) const;
    // Whether what `run` has printed so far may still turn out to be the
    // empty output.
    bool undecided(const Run &run) const;
    void passErrors(int index, const QByteArray &bytes, bool all);
    // Room left in the buffer of command `index`.
    qint64 roomFor(int index) const;
    // Turns reading on for the commands whose buffer has room.
    void allowReading();
    void sweep();
    void endWith(const CommandStatus &status);

    std::vector<Run> runs;
    QList<QByteArray> seams;
    QByteArray emptyOutput;
    QStringList commandLines;
    QStringList environment;
    int parallel;
    qint64 limit;
    QTimer *sweepTimer; // Qt child
    int current = 0; // the command whose output is handed on
    int nextToStart = 0;
    qint64 buffered = 0;
    bool printed = false;
    bool sawEmptyOutput = false;
    bool ended = false;
    bool startQueued = false;
    CommandStatus endStatus;
    // Which command first wrote each error line, as long as the lines kept
    // stay within what an error capture keeps.
    QHash<QByteArray, int> errorLines;
    qint64 errorBytes = 0;
};
