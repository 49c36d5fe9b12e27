#include "run/remotecommand.h"

#include "run/commandstatus.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

namespace {

// The names RFC 4254 gives for an exit signal, and those OpenSSH adds.
struct SignalName
{
    const char *name;
    int number;
};

const SignalName signalNames[] = {
    { "ABRT", SIGABRT }, { "ALRM", SIGALRM }, { "BUS", SIGBUS },   { "CHLD", SIGCHLD },
    { "CONT", SIGCONT }, { "FPE", SIGFPE },   { "HUP", SIGHUP },   { "ILL", SIGILL },
    { "INT", SIGINT },   { "KILL", SIGKILL }, { "PIPE", SIGPIPE }, { "QUIT", SIGQUIT },
    { "SEGV", SIGSEGV }, { "STOP", SIGSTOP }, { "TERM", SIGTERM }, { "TSTP", SIGTSTP },
    { "TTIN", SIGTTIN }, { "TTOU", SIGTTOU }, { "USR1", SIGUSR1 }, { "USR2", SIGUSR2 },
};

// The highest signal a shell tells as 128 plus its number (Linux has 64).
constexpr int highestSignal = 64;

} // namespace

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
    // input; the status of the whole is the command's, read by wait. wait
    // says nothing of a killed command ("Killed"): it would read as the
    // command's own error output, and the status tells it.
    const QString script
        = QStringLiteral("exec 3<&0 </dev/null; ") + command
        + QStringLiteral(
              " 3<&- & c=$!; "
              "{ while read -r _; do :; done; kill -TERM \"$c\"; } <&3 >/dev/null 2>&1 & "
              "w=$!; exec 3<&-; wait \"$c\" 2>/dev/null; s=$?; kill \"$w\" 2>/dev/null; exit "
              "\"$s\"");
    return script;
}

QByteArray RemoteCommand::execRequest()
{
    // sh reads the script from its standard input, a line at a time as
    // POSIX asks; the script ends in exit, so sh reads nothing after it.
    return QByteArrayLiteral("exec sh\n");
}

QByteArray RemoteCommand::input(const QString &command)
{
    return (boundToChannel(command) + QLatin1Char('\n')).toUtf8();
}

QString RemoteCommand::unsendable(const QString &commandLine, const QStringList &environment)
{
    const auto tr
        = [](const char *text) { return QCoreApplication::translate("RemoteCommand", text); };
    QStringList texts = environment;
    texts.append(commandLine);
    for (const QString &text : qAsConst(texts)) {
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c.isNull())
                return tr("The command holds a NUL character, which cannot be sent to the host.");
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                ++i;
                continue;
            }
            if (c.isSurrogate()) {
                return tr("The command holds a broken character (U+%1), which cannot be sent to "
                          "the host.")
                    .arg(QString::number(c.unicode(), 16).toUpper());
            }
        }
    }
    return QString();
}

void RemoteCommand::tellExit(CommandStatus *status, int code, const QByteArray &signalName)
{
    if (!signalName.isEmpty()) {
        // sh itself was killed; the command went with it or runs on
        // without its output being read.
        for (const SignalName &known : signalNames) {
            if (signalName == known.name) {
                status->setExitCode(128 + known.number);
                status->setSignal(known.number);
                return;
            }
        }
        qDebug().noquote() << "The host told an unknown exit signal" << signalName;
        status->setExitCode(code > 0 ? code : 128);
        return;
    }
    status->setExitCode(code);
    if (code > 128 && code <= 128 + highestSignal)
        status->setSignal(code - 128);
}

QString RemoteCommand::programOf(const QString &commandLine)
{
    const QStringList arguments = QProcess::splitCommand(commandLine);
    return arguments.isEmpty() ? QString() : arguments.first();
}
