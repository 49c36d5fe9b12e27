#pragma once

#include "run/commandstatus.h"
#include "run/errorcapture.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QTimer;

// A short command that runs beside the streamed query of a Connection and
// answers later: a list of the journal's units, the fields of one entry.
// Made by Connection::runBeside(), never directly.
//
//     SideCommand *units = connection->runBeside(
//         QStringLiteral("journalctl -F _SYSTEMD_UNIT"), this);
//     connect(units, &SideCommand::finished, this, [this, units] {
//         if (units->status().failed())
//             showNotice(units->status().notice());
//         else
//             offer(units->output());
//         units->deleteLater();
//     });
//
// The streamed query is neither stopped, nor delayed, nor waited on:
// locally the side command is a child process of its own; on an SSH session
// it is a channel of its own, which the session's reader thread drives
// between its turns on the stream, never blocking on it.
//
// finished() is emitted exactly once, on the GUI thread, and never before
// control has returned to the event loop, so the caller may connect to it
// after runBeside() has returned. It comes when the command has ended by
// itself, could not be started, ran out of its time (TimedOut: it is
// stopped), or the link to its host was lost; status() then tells which,
// with the command's error output, in the form the viewer's notice shows.
// Its standard output is kept up to an output limit; a command that writes
// more is stopped there, and output() holds its lines up to the last whole
// one within the limit (outputTruncated()).
//
// Deleting the handle, as its Qt parent does when it goes, or cancel()
// stops the command; finished() is then not emitted. A side command also
// ends with its Connection, whose runner stops it and reports it Cancelled.
class SideCommand : public QObject
{
    Q_OBJECT

public:
    // Generous for one look-up in a large journal, short enough that a hung
    // command is told within the time a user waits for a list to fill.
    // Counted from when the runner starts the command: a command that
    // waits its turn behind others (an SSH session runs a few at once) is
    // not cut short by their time.
    static constexpr int defaultLimitMs = 20000;
    // The longest a command may wait for its turn on top of its limit, so
    // that a runner that never gets to it still ends the wait.
    static constexpr int queueLimitMs = 120000;
    // Far more than a list of units or one entry's fields needs.
    static constexpr int defaultOutputLimit = 4 * 1024 * 1024;

    ~SideCommand() override;

    QString command() const { return commandLine; }
    bool isFinished() const { return settled; }
    // The standard output, decoded; empty until finished and for a command
    // that did not end by itself.
    QString output() const { return result; }
    bool outputTruncated() const { return truncated; }
    CommandStatus status() const { return outcome; }
    int limitMs() const { return timeLimitMs; }

    // Stops the command; nothing is emitted any more.
    void cancel();

    // What the runner and the handle share. The runner fills in output,
    // errors and status and then calls complete(), from whichever thread
    // runs the command; it stops the command as soon as it sees
    // `cancelled`.
    struct Job
    {
        QString command; // as given; the runner makes its own form of it
        QString program; // the first word, for the status
        int outputLimit = defaultOutputLimit;
        std::atomic<bool> cancelled { false };

        // Written by the runner before complete(), read by the handle after.
        QByteArray output;
        bool outputTruncated = false;
        ErrorCapture errors;

        // Adds standard output, keeping at most outputLimit bytes; false once
        // the limit is passed, when the runner stops the command.
        bool addOutput(const char *data, qsizetype size);
        bool addOutput(const QByteArray &bytes)
        {
            return addOutput(bytes.constData(), bytes.size());
        }
        // Sets the status and hands the result to the handle on its thread;
        // later calls do nothing.
        void complete(const CommandStatus &endStatus);
        // The runner starts the command now, from whichever thread: the
        // handle's time limit begins.
        void starting();

        // Called on the handle's thread when the handle stops the command,
        // by a runner that lives there too (a child process is killed at
        // once); a runner on another thread watches `cancelled` instead.
        std::function<void()> onCancel;

    private:
        friend class SideCommand;
        std::mutex handleMutex;
        SideCommand *handle = nullptr; // guarded by handleMutex; the handle clears it
        bool completed = false; // guarded by handleMutex
        CommandStatus status; // written once, by complete()
    };

signals:
    void finished();

private:
    friend class Connection;
    SideCommand(const QString &command, int limitMs, int outputLimit, QObject *parent);
    std::shared_ptr<Job> job() const { return shared; }
    // Ends the command from the handle's side, before the runner has
    // answered: the one place besides takeResult() that settles it.
    void settle(const CommandStatus &status);
    void takeResult();
    // The command runs: the limit counts from now.
    void startLimit();

    std::shared_ptr<Job> shared;
    QString commandLine;
    int timeLimitMs;
    QTimer *limitTimer; // Qt child
    bool limitStarted = false; // counting timeLimitMs rather than the wait for a turn
    bool settled = false;
    QString result;
    bool truncated = false;
    CommandStatus outcome;
};
