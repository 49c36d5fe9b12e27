/*
 * Gathers how a command ended and turns it into yes-or-no answers and a text for the user. The
 * state picks the case, and the exit status, signal, reason and seconds only fill in its details,
 * so whoever sets a state must also set the details that belong to it. ofEndedProcess() does this
 * for a child process that has ended; notice() joins the error output, the remarks on what was
 * dropped and the closing sentence.
 */
#include "run/commandstatus.h"

#include "run/errorcapture.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstring>

CommandStatus::CommandStatus(State state, const QString &program)
    : currentState(state)
    , programName(program)
{ }

void CommandStatus::setErrorOutput(const ErrorCapture &capture)
{
    errors = capture.text();
    truncated = capture.truncated();
}

bool CommandStatus::hasEnded() const
{
    // A silent host may answer again, so its command does not count as ended.
    return currentState != State::Running && currentState != State::HostSilent;
}

bool CommandStatus::failed() const
{
    switch (currentState) {
    case State::Running:
    case State::Cancelled:
        return false;
    case State::Finished:
        // -1: the host sent no exit status, which is no sign of failure.
        return code > 0;
    default:
        // HostSilent lands here too, so a command can count as failed while hasEnded() is still
        // false.
        return true;
    }
}

bool CommandStatus::linkDown() const
{
    return currentState == State::HostSilent || currentState == State::ConnectionLost;
}

QString CommandStatus::notice() const
{
    const auto tr
        = [](const char *text) { return QCoreApplication::translate("CommandStatus", text); };
    QString sentence;
    switch (currentState) {
    case State::Running:
    case State::Cancelled:
        break;
    case State::Finished:
        // The signal is asked first, since a killed command also has a status above 0: signal 9
        // comes with 137. Statuses 0 and -1 leave the sentence empty.
        if (killedBy > 0) {
            sentence = tr("%1 was killed by signal %2 (%3).")
                           .arg(programName)
                           .arg(killedBy)
                           .arg(QString::fromLocal8Bit(strsignal(killedBy)));
        } else if (code > 0) {
            sentence = tr("%1 ended with exit status %2.").arg(programName).arg(code);
        }
        break;
    case State::NotStarted:
        sentence = tr("%1 could not be started: %2").arg(programName, why);
        break;
    case State::TimedOut:
        // With a host name set, the delay is put down to the host, not to the program.
        sentence = hostName.isEmpty()
            ? tr("%1 did not finish within %2 s and was stopped.").arg(programName).arg(seconds)
            : tr("%1 did not answer within %2 s.").arg(hostName).arg(seconds);
        break;
    case State::HostSilent:
        sentence = tr("%1 has not answered for %2 s.").arg(hostName).arg(seconds);
        break;
    case State::ConnectionLost:
        sentence = tr("The connection to %1 was lost.").arg(hostName);
        if (!why.isEmpty())
            sentence += QLatin1Char(' ') + why;
        break;
    case State::TooMuchOutput:
        sentence = tr("%1 wrote more than %2 MiB and was stopped.")
                       .arg(programName)
                       .arg(waitedOutputLimit / (1024 * 1024));
        break;
    }

    // Error output alone makes a notice, even after exit status 0, when failed() is false.
    QString text = errors;
    if (truncated && !text.isEmpty())
        text += QLatin1Char('\n') + tr("(more error output was dropped)");
    if (shortened.lines > 0) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        // The export writes what the view holds, so it lacks the same bytes.
        const qint64 mebibytes = LineAssembler::defaultLineLimit / (1024 * 1024);
        text += shortened.lines == 1
            ? tr("A line longer than %1 MiB is shown as its first %1 MiB; the other %L2 bytes of "
                 "it are not shown, and the export leaves them out too.")
                  .arg(mebibytes)
                  .arg(shortened.bytesLeftOut)
            : tr("%L1 lines longer than %2 MiB are shown as their first %2 MiB each; the other "
                 "%L3 bytes of them are not shown, and the export leaves them out too.")
                  .arg(shortened.lines)
                  .arg(mebibytes)
                  .arg(shortened.bytesLeftOut);
    }
    if (!sentence.isEmpty()) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += sentence;
    }
    return text;
}

CommandStatus CommandStatus::ofEndedProcess(const QString &program, const QProcess &child)
{
    CommandStatus status(State::Finished, program);
    if (child.exitStatus() == QProcess::CrashExit) {
        // For a crashed child the exit code is taken as the signal number, so 11 becomes status
        // 139.
        const int signal = child.exitCode();
        status.setExitCode(128 + signal);
        status.setSignal(signal);
        // notice() does not use this reason for Finished; it words the signal itself, translated.
        status.setReason(QStringLiteral("killed by signal %1 (%2)")
                             .arg(signal)
                             .arg(QString::fromLocal8Bit(strsignal(signal))));
    } else {
        status.setExitCode(child.exitCode());
    }
    return status;
}
