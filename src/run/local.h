#pragma once

#include "run/commandstatus.h"
#include "run/errorcapture.h"
#include "run/lineassembler.h"
#include "run/orderedruns.h"
#include "run/sidecommand.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class ChildProcess;
class OutputHandoff;
class QProcess;
class QTimer;

// Runs a command line as a child process of this machine and hands back its
// standard output, either streamed in whole-line pieces or whole, and how it
// ended: its exit status, the first part of its error output, or why it
// could not be started.
class Local : public QObject
{
    Q_OBJECT

public:
    // The child-process object becomes a Qt child of `processParent`.
    explicit Local(QObject *processParent);
    ~Local() override;

    // Starts `command`, replacing a running one; its output then arrives
    // through localDataAvailable and its state through localStatusAvailable.
    // The NAME=value assignments of `environment` are added to the child's
    // environment.
    void run(const QString &command, const QStringList &environment = QStringList());
    // Starts the commands of `commands` side by side as the streamed
    // command, replacing a running one; their output arrives joined in
    // their order as one command's would (see OrderedRuns).
    void runJoined(const OrderedRuns::Commands &commands,
                   const QStringList &environment = QStringList());
    // Gives the joined command that runs, started with a head, the
    // commands of its boots (OrderedRuns::extend); nothing once it has
    // ended.
    void extendJoined(const OrderedRuns::Commands &slices);
    // Runs `command` to its end while the event loop turns; a wait longer
    // than about half a second shows `waitLabel` ("Waiting for journalctl…"
    // when empty) with Cancel. Returns the standard output; empty when the
    // command could not be started, was cancelled or ran out of time.
    QString runAndWait(const QString &command, const QString &waitLabel = QString());
    // Runs the side command of `job` as a child process of its own, beside
    // the streamed one.
    void runBeside(const std::shared_ptr<SideCommand::Job> &job);
    // How the last runAndWait ended.
    CommandStatus lastStatus() const { return finishedStatus; }
    bool isRunning() const;
    // Stops the streamed command; nothing more of it arrives.
    void close();

    // The largest amount of output taken in by one read.
    static constexpr qint64 maximumReadSize = 8192000;
    // Standard error is taken in steps of this size and dropped beyond what
    // ErrorCapture keeps.
    static constexpr qint64 errorReadSize = 64 * 1024;
    // A streamed command's new error output is reported at most this often.
    static constexpr int errorStatusIntervalMs = 100;
    // The bound of runAndWait.
    static constexpr int defaultWaitLimitMs = 60000;
    static int waitLimitMs();
    // Lets a test wait less than a minute for a hanging command; 0 restores
    // the default.
    static void setWaitLimitForTesting(int limitMs);

signals:
    void localDataAvailable(QString piece);
    void localStatusAvailable(CommandStatus status);

public slots:
    void processHasData();

private:
    ChildProcess *newStreamProcess();
    void abandon(QProcess *child);
    void readOutput();
    void readJoined();
    void joinedFinished(const CommandStatus &status);
    void readErrors();
    void reportErrors();
    bool errorsChanged() const;
    void pushErrorStatus();
    void streamFinished();
    void streamFailed(int error);

    QObject *processParent; // not owned: the parent of the stream's process object
    ChildProcess *process; // owned, also a Qt child of processParent
    OrderedRuns *joined = nullptr; // Qt child while joined commands stream
    OutputHandoff *handoff; // Qt child
    QTimer *errorStatusTimer; // Qt child
    LineAssembler assembler;
    ErrorCapture errors;
    QString program;
    quint64 generation = 0;
    bool readQueued = false;
    bool joinedReadQueued = false;
    QByteArray readBuffer;
    // Reads of maximumReadSize taken after the child has ended.
    static constexpr int finishingReads = 16;
    QElapsedTimer sinceErrorStatus;
    // What the last Running status told of the error output.
    qsizetype reportedErrorSize = 0;
    bool reportedTruncation = false;
    LineAssembler::Shortened reportedShortened;
    CommandStatus finishedStatus;
    // Side commands not yet answered, told Cancelled when the runner goes.
    std::vector<std::weak_ptr<SideCommand::Job>> sideJobs;
};
