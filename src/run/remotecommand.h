#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class CommandStatus;

// The text of a command as the SSH runner sends it to a host. Pure text: no
// session, no widgets.
//
// sshd hands the exec request to the account's login shell as
// `SHELL -c TEXT`, and login shells disagree on nearly every character:
// fish reads \' inside single quotes, csh ends a quoted word at a line
// feed and expands ! everywhere. So the exec request is the same two
// plain words for every command, `exec sh`, which any shell runs alike,
// and the command itself goes to that sh as the first thing on its
// standard input: a script that only a POSIX shell ever reads.
//
// A command line is split as the local runner splits it, and every
// argument is single-quoted for sh, so that the host runs the same
// argument vector and interprets nothing in it. Variables for the command
// go before it as arguments of env. The script ends the command when its
// channel closes and exits with the command's own status.
//
//     const QString text = RemoteCommand::shellCommand(line, environment);
//     if (!text.isEmpty() && RemoteCommand::unsendable(line, environment).isEmpty())
//         send(RemoteCommand::execRequest(), RemoteCommand::input(text));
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
    // The script for sh that runs `command` (as shellCommand makes it) so
    // that it ends when its channel closes or the session ends, with the
    // command's exit status as the status of the whole. The script reads
    // the rest of sh's standard input; the command gets none.
    static QString boundToChannel(const QString &command);
    // The exec request of every command: plain words that every login shell
    // runs alike, ending in a line end.
    static QByteArray execRequest();
    // What the channel sends first on the command's standard input:
    // boundToChannel's script and a line end, in UTF-8.
    static QByteArray input(const QString &command);
    // Why the command line or the environment cannot be sent to a host, in
    // a sentence naming the character ("The command holds a NUL character,
    // which cannot be sent to the host."); empty when it can. sh holds no
    // NUL in a word, and a lone UTF-16 surrogate has no UTF-8 form.
    static QString unsendable(const QString &commandLine, const QStringList &environment = {});
    // The exit of a command as the host told it: `code` from its exit
    // status (-1: none came), `signalName` from its exit signal ("KILL",
    // empty: none came). The script exits with 128 plus the signal that
    // killed the command, as every POSIX shell tells it; the host's journalctl
    // is a Linux program, whose numbers those are.
    static void tellExit(CommandStatus *status, int code, const QByteArray &signalName);
    // The first word of the command line, as the user knows it
    // ("journalctl"); empty when the line holds none.
    static QString programOf(const QString &commandLine);
};
