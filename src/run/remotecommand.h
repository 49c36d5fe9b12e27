#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The text of a command as the SSH runner sends it to a host, where sshd
// hands it to the account's login shell as `SHELL -c TEXT`. Pure text: no
// session, no widgets.
//
// A command line is split as the local runner splits it, and every
// argument is single-quoted for a POSIX shell, so that the host runs the
// same argument vector and interprets nothing in it. Variables for the
// command go before it as arguments of env. The whole is wrapped into a
// script for sh that ends the command when its channel closes and exits
// with the command's own status.
//
//     const QString text = RemoteCommand::shellCommand(line, environment);
//     if (!text.isEmpty())
//         send(RemoteCommand::execRequest(text));
//
// The login shell reads only the outer `exec sh -c '…'`; the rest is sh's.
class RemoteCommand
{
public:
    RemoteCommand() = delete;

    // `argument` in single quotes for a POSIX shell; a quote inside becomes
    // '\''.
    static QString quoted(const QString &argument);
    // The command line split as the local runner splits it, each argument
    // quoted. Empty when the line holds no argument.
    static QString shellCommand(const QString &commandLine);
    // The same, run by env with the NAME=value assignments of `environment`
    // (those with a valid name) in its environment. env is a program, not
    // shell syntax: a login shell that is no POSIX sh (csh, fish) runs it
    // as it runs any command, where a leading assignment would be an error.
    // Empty when the line holds no argument: env alone would print the
    // environment.
    static QString shellCommand(const QString &commandLine, const QStringList &environment);
    // The shell command `command` (as shellCommand makes it) as it is sent
    // to the host: run so that it ends when its channel closes or the
    // session ends, for any account, with the command's exit status as the
    // status of the whole.
    static QString boundToChannel(const QString &command);
    // The exec request for `command`: boundToChannel's text and a line end,
    // in UTF-8.
    static QByteArray execRequest(const QString &command);
    // The first word of the command line, as the user knows it
    // ("journalctl"); empty when the line holds none.
    static QString programOf(const QString &commandLine);
};
