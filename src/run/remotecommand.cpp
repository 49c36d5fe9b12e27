#include "run/remotecommand.h"

#include <QProcess>
#include <QRegularExpression>

QString RemoteCommand::quoted(const QString &argument)
{
    QString text = argument;
    text.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString RemoteCommand::shellCommand(const QString &commandLine)
{
    const QStringList arguments = QProcess::splitCommand(commandLine);
    QStringList words;
    words.reserve(arguments.size());
    for (const QString &argument : arguments)
        words << quoted(argument);
    return words.join(QLatin1Char(' '));
}

QString RemoteCommand::shellCommand(const QString &commandLine, const QStringList &environment)
{
    const QString command = shellCommand(commandLine);
    static const QRegularExpression assignment(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*="));
    QStringList assignments;
    for (const QString &variable : environment) {
        if (assignment.match(variable).hasMatch())
            assignments << quoted(variable);
    }
    if (command.isEmpty() || assignments.isEmpty())
        return command;
    return QStringLiteral("env ") + assignments.join(QLatin1Char(' ')) + QLatin1Char(' ') + command;
}

QString RemoteCommand::boundToChannel(const QString &command)
{
    // sshd does not end a session's command when its channel closes; it
    // only closes the command's standard input and output. A command that
    // never writes (journalctl -f on a quiet journal, on a host whose
    // journalctl does not watch its output) would run on for as long as the
    // host does, and the signal sent with the close is refused for root
    // sessions. So a watcher beside the command waits for the end of
    // standard input, which comes when the channel closes or the session
    // ends however it ends, and then stops the command. The command gets no
    // input; the status of the whole is the command's, read by wait.
    const QString script
        = QStringLiteral("exec 3<&0 </dev/null; ") + command
        + QStringLiteral(
              " 3<&- & c=$!; "
              "{ while read -r _; do :; done; kill -TERM \"$c\"; } <&3 >/dev/null 2>&1 & "
              "w=$!; exec 3<&-; wait \"$c\"; s=$?; kill \"$w\" 2>/dev/null; exit \"$s\"");
    // A shell of known syntax runs it, whatever the account's login shell.
    return QStringLiteral("exec sh -c ") + quoted(script);
}

QByteArray RemoteCommand::execRequest(const QString &command)
{
    return (boundToChannel(command) + QLatin1Char('\n')).toUtf8();
}

QString RemoteCommand::programOf(const QString &commandLine)
{
    const QStringList arguments = QProcess::splitCommand(commandLine);
    return arguments.isEmpty() ? QString() : arguments.first();
}
