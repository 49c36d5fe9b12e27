#pragma once

#include "run/commandstatus.h"
#include "run/journalsource.h"
#include "run/orderedruns.h"

#include <QObject>
#include <QString>
#include <QStringList>

class Local;
class Remote;
class SideCommand;
class SSHConnectionSettings;

// The one way the program runs a command line: on this machine, or on the
// remote host of an SSH session. Output of `run` arrives as whole-line pieces
// through connectionDataAvailable, always on the GUI thread.
class Connection : public QObject
{
    Q_OBJECT

public:
    // A local connection; `processParent` becomes the Qt parent of the child
    // process object.
    explicit Connection(QObject *processParent);
    // A connection to the SSH host of `settings`, connected and logged in
    // before the constructor returns; the settings are read only here.
    // Throws a pointer to a new Error when the session cannot be set up,
    // and then no Connection comes into being.
    Connection(QObject *processParent, SSHConnectionSettings *settings);
    ~Connection() override;

    // Starts `command` as the streamed command, replacing a running one.
    // `environment` holds NAME=value assignments added to the command's
    // environment for this run only.
    void run(const QString &command, const QStringList &environment = QStringList());
    // Starts the commands of `commands` as the streamed command, side by
    // side, their output joined in order as one command's: here as
    // OrderedRuns, on an SSH host as channels of the session.
    // Returns the run's number, for extendJoined().
    quint64 runJoined(const OrderedRuns::Commands &commands,
                      const QStringList &environment = QStringList());
    // Gives the joined run number `run`, started with a head
    // (OrderedRuns::Commands::head), the commands of its boots, with the
    // run's environment; nothing once another command has been started or
    // the run closed.
    void extendJoined(quint64 run, const OrderedRuns::Commands &slices);
    // Runs `command` to its end while the event loop turns; a wait longer
    // than about half a second shows `waitLabel` with Cancel. The result is
    // the command's standard output; lastStatus() tells how it ended.
    QString runAndWait(const QString &command, const QString &waitLabel = QString());
    CommandStatus lastStatus() const;
    // Runs `command` beside the streamed one, which it neither stops nor
    // delays, bounded by `limitMs` and `outputLimit` (the defaults when 0).
    // The returned handle, a Qt child of `owner`, tells the result through
    // its finished() signal; deleting it stops the command.
    SideCommand *runBeside(const QString &command, QObject *owner, int limitMs = 0,
                           int outputLimit = 0);
    bool isRunning() const;
    void close();
    bool isRemote() const;
    // False once the SSH session has ended; always true for this machine.
    bool isConnected() const;
    // The remote host's name; empty for the local machine.
    QString hostName() const;

    // The journal that the journalctl commands through this connection
    // read; the system journal unless set. It belongs to the host: a new
    // connection starts with the system journal again.
    JournalSource journalSource() const { return source; }
    void setJournalSource(const JournalSource &journalSource) { source = journalSource; }
    // What the user is shown to tell this host and journal from others;
    // empty for this machine's system journal.
    QString sourceName() const { return source.displayName(hostName()); }

signals:
    void connectionDataAvailable(QString piece);
    // The streamed command's state changed: error output came, it ended, it
    // could not be started, or the host stopped or resumed answering.
    void connectionStatusAvailable(CommandStatus status);

public slots:
    void processData(const QString &piece);
    void processStatus(const CommandStatus &status);

private:
    Local *local = nullptr; // owned; set in local mode
    Remote *remote = nullptr; // owned; set in remote mode
    bool remoteMode = false;
    JournalSource source;
    // Counts the streamed commands started.
    quint64 streamed = 0;
};
