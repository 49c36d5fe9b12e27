#pragma once

#include "run/commandstatus.h"
#include "run/joinedoutput.h"
#include "run/pipedchild.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <limits>
#include <vector>

class QTimer;

// Runs several commands at once on this machine and hands their standard
// output on in the order of the commands, as if one command had printed it
// all (JoinedOutput: seams, silent commands, the first failure as the end).
// Commands after the one whose output is being handed on keep theirs in a
// buffer; the buffers together hold at most bufferLimit bytes, the nearest
// commands first, and a command whose output finds no room is not read, so
// that it waits in its write.
//
// The first command that fails ends the whole run, with its status, after
// its output; later ones are stopped. Error output comes as it arrives,
// each line that an earlier command already wrote left out.
//
// A run may start with the whole query alone (Commands::head) and be given
// the commands of its boots later (extend): the head's output is then
// carried on by theirs from a boot line on (JoinedOutput), and the head,
// and the commands whose output it has printed, are killed.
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
        // The boot ID of the entries of each command.
        QList<QByteArray> boots;
        // commands[0] is the whole query, alone until extend().
        bool head = false;
    };

    static constexpr qint64 defaultBufferLimit = 64 * 1024 * 1024;
    // How often the commands whose turn has not come are read: a pipe of
    // PipedChild::pipeSize takes a journalctl's output for longer.
    static constexpr int sweepIntervalMs = 10;
    // Bytes a sweep reads at most, the nearest commands first: a dozen
    // full pipes read in one go would stand the window still. Several
    // times what the window takes in meanwhile.
    static constexpr qint64 sweepBytes = 4 * PipedChild::pipeSize;

    // Starts the first `parallel` commands as Qt children of this object,
    // each with the NAME=value assignments of `environment` added.
    OrderedRuns(const Commands &commands, const QStringList &environment, QObject *parent = nullptr,
                qint64 bufferLimit = defaultBufferLimit);
    // Stops the commands still running; their process objects go to
    // `reaper` (see abandonTo), or are killed and awaited here.
    ~OrderedRuns() override;

    // Adds the commands of the head's boots (commands, seams, boots; at
    // most `parallel` of all run at once, the head with them) and starts
    // those after the boot it prints now, once the head's first output has
    // been taken. Returns how many are to run: none when the head has
    // ended, or is printing the last boot.
    int extend(const Commands &slices);

    // Up to `maximum` bytes of the joined output that are there now.
    QByteArray take(qint64 maximum);
    // Whether take() would give something now.
    bool hasOutput() const;
    // The joined output has been taken to its end and finished() told.
    bool hasEnded() const { return ended; }
    // Bytes held for commands whose turn has not come.
    qint64 bufferedBytes() const { return output.bufferedBytes(); }
    int runningCount() const;
    // Whether the head was cut at a boot line and carried on by the slices.
    bool isHeadCut() const { return output.isHeadCut(); }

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
        bool started = false;
        bool exited = false;
        CommandStatus status;
    };

    void startNext();
    // Kills the commands whose output is no longer of use.
    void killUnwanted();
    void start(int index);
    // Reads up to `most` bytes of command `index`; returns how many.
    qint64 readRun(int index, qint64 most = std::numeric_limits<qint64>::max());
    void readErrors(int index);
    void runExited(int index);
    void runFailed(int index, int error);
    bool runEnded(int index) const;
    // Tells the joined output once command `index` has ended and all its
    // output is read.
    void noteEnd(int index);
    // Once the head has been cut (it was not when `wasCut` was read), by
    // what a command printed or how it ended: ends what is of no more use
    // and tells that the output goes on.
    void goOnAfterCut(bool wasCut);
    void passErrors(int index, const QByteArray &bytes, bool all);
    // Turns reading on for the commands whose buffer has room.
    void allowReading();
    void sweep();
    void endWith(const CommandStatus &status);

    std::vector<Run> runs;
    JoinedOutput output;
    QStringList commandLines;
    QStringList environment;
    int parallel;
    QTimer *sweepTimer; // Qt child
    int nextToStart = 0;
    bool ended = false;
    bool startQueued = false;
    bool headed = false; // commands[0] is the head
    bool handedOn = false; // some output has been taken
    CommandStatus endStatus;
};
