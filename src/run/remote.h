#pragma once

#include "run/commandstatus.h"
#include "run/orderedruns.h"
#include "run/sidecommand.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class OutputHandoff;
class SSHConnectionSettings;
class SshChannelReader;

// Runs command lines on another host over one authenticated SSH session.
//
// The constructor connects, checks the host key against the user's
// known-hosts file and logs in (SshSessionSetup); it throws a pointer to a
// new Error when it cannot, and then leaves nothing behind.
//
// After the set-up only the reader thread (SshChannelReader) touches the
// session. The GUI thread hands it requests (run, close, runAndWait) and
// never waits on the host: a streamed command (run) is executed at once, but
// quick successive calls after it reach the host as one execution of the
// last, once it has stayed unchanged for a settling time; its output arrives
// as whole-line pieces
// through remoteDataAvailable on the GUI thread. The reader also watches the
// link: a session that ends, or a host that stops answering, is reported
// through remoteStatusAvailable, and so is a host that answers again.
//
// A host that answers nothing for SshChannelReader::silenceLimitSeconds is
// silent: a waited command then ends (HostSilent) and returns nothing, while
// a streamed one stays in use and starts, or goes on, once the host is back.
// A start that a host leaves unanswered for SshChannels::startLimitSeconds
// while it answers other requests is given up (TimedOut).
//
// What the host's login shell receives for a command line is RemoteCommand's
// text.
class Remote : public QObject
{
    Q_OBJECT

public:
    // `parent` is not used: the owning Connection deletes the runner. The
    // settings are read during construction only.
    Remote(QObject *parent, SSHConnectionSettings *settings);
    ~Remote() override;

    // `environment` holds NAME=value assignments for the command, put
    // before it as arguments of env.
    void run(const QString &command, const QStringList &environment = QStringList());
    // Runs the commands of `commands` as the streamed command, a few at
    // once on channels of their own (SshJoinedChannels), their output
    // joined in order as one command's.
    void runJoined(const OrderedRuns::Commands &commands,
                   const QStringList &environment = QStringList());
    // Gives the joined command started last with a head the commands of
    // its boots, with its environment (SshJoinedChannels::extend).
    void extendJoined(const OrderedRuns::Commands &slices);
    // Runs `command` to its end on a channel of its own while the event loop
    // turns, under a progress box labelled `waitLabel`; ends a streamed
    // command first. Returns the standard output of a command that ended by
    // itself, and nothing otherwise (lost, silent host, Cancel): lastStatus()
    // tells how it ended.
    QString runAndWait(const QString &command, const QString &waitLabel = QString());
    CommandStatus lastStatus() const { return finishedStatus; }
    // Runs the side command of `job` on a channel of its own, which the
    // reader drives between its turns on the streamed command.
    void runBeside(const std::shared_ptr<SideCommand::Job> &job);
    void close();
    bool isRunning() const;
    // False once the session has ended (host gone, network lost).
    bool isConnected() const;
    QString hostName() const { return host; }

signals:
    void remoteDataAvailable(QString piece);
    void remoteStatusAvailable(CommandStatus status);

private:
    // Hands this turn's requests to the reader once the turn is over.
    void postRelease();

    QString host;
    OutputHandoff *handoff; // Qt child
    CommandStatus finishedStatus;
    // Of the joined command started last.
    QStringList joinedEnvironment;
    // A release of this turn's requests to the reader is queued.
    bool releasePosted = false;
    // Made once the session is set up; ends before the hand-off it feeds.
    std::unique_ptr<SshChannelReader> reader;
};
