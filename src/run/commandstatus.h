#pragma once

#include "run/lineassembler.h"

#include <QMetaType>
#include <QString>

// What a command left besides its standard output: what it wrote to standard
// error (the first part of it), whether it could be started, how it ended,
// and, for a remote command, whether the host still answers. A plain value,
// handed from the runners to whoever shows it.
class ErrorCapture;
class QProcess;

class CommandStatus
{
public:
    enum class State {
        Running, // started; output may still come
        Finished, // ended by itself, see exitCode()
        NotStarted, // could not be started, see reason()
        TimedOut, // did not finish within its bound and was stopped
        Cancelled, // the user stopped the wait for it
        HostSilent, // the host has not answered for a while; the session lives on
        ConnectionLost, // the SSH session ended under the command
        TooMuchOutput, // a waited command wrote more than waitedOutputLimit and was stopped
    };

    // The most standard output a command that is waited for may give: its
    // output is kept whole until it ends, so without a bound a host could
    // fill the memory with it. Far beyond any boot list or disk usage.
    static constexpr qsizetype waitedOutputLimit = 16 * 1024 * 1024;

    CommandStatus() = default;
    CommandStatus(State state, const QString &program);
    // How `child`, which ran `program`, ended. A crash is told as a shell
    // tells it, 128 plus the signal, so that the status counts as failed,
    // and with the signal for the notice.
    static CommandStatus ofEndedProcess(const QString &program, const QProcess &child);

    State state() const { return currentState; }
    // The command's first word, as the user knows it ("journalctl").
    QString program() const { return programName; }
    // The remote host, empty for a local command.
    QString host() const { return hostName; }
    void setHost(const QString &host) { hostName = host; }

    // The first part of standard error, decoded, without a last line feed.
    QString errorOutput() const { return errors; }
    void setErrorOutput(const QString &text) { errors = text; }
    // Standard error went on beyond what was kept.
    bool errorOutputTruncated() const { return truncated; }
    void setErrorOutputTruncated(bool isTruncated) { truncated = isTruncated; }
    // Both from what a runner captured.
    void setErrorOutput(const ErrorCapture &capture);

    // For Finished: the exit status; -1 when the host did not send one.
    int exitCode() const { return code; }
    void setExitCode(int exitCode) { code = exitCode; }
    // For Finished: the signal that killed the command, 0 when none did;
    // exitCode() is then 128 plus its number, as a shell tells it.
    int signal() const { return killedBy; }
    void setSignal(int number) { killedBy = number; }
    // For NotStarted, TimedOut and ConnectionLost: why, in the words of the
    // library or the system ("No such file or directory").
    QString reason() const { return why; }
    void setReason(const QString &reason) { why = reason; }
    // Lines of the output that were longer than a line may be, and what
    // was left out of them (see LineAssembler).
    LineAssembler::Shortened shortenedLines() const { return shortened; }
    void setShortenedLines(const LineAssembler::Shortened &lines) { shortened = lines; }
    // For TimedOut and HostSilent: the bound that ran out.
    int limitSeconds() const { return seconds; }
    void setLimitSeconds(int limit) { seconds = limit; }

    // The command will deliver nothing more.
    bool hasEnded() const;
    // The command did not run to a successful end, or the host stopped
    // answering: something the user must be told even without error output.
    bool failed() const;
    // The connection to the host is gone or does not answer.
    bool linkDown() const;
    // The text to show the user: the error output and, where there is one,
    // the failure in one sentence. Empty when there is nothing to say.
    QString notice() const;

private:
    State currentState = State::Running;
    QString programName;
    QString hostName;
    QString errors;
    bool truncated = false;
    LineAssembler::Shortened shortened;
    int code = 0;
    int killedBy = 0;
    QString why;
    int seconds = 0;
};

Q_DECLARE_METATYPE(CommandStatus)
