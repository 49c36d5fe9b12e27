#pragma once

#include <QString>
#include <QStringList>

// Which journal the journalctl commands of a host read: the host's own
// system journal, a folder of journal files (a mounted disk, a collector's
// /var/log/journal/remote), or journal files named one by one. Every
// journalctl command line of the program is made by command(), which puts
// the source's options right after the program name, each path as one
// argument that reaches journalctl unchanged. A plain value.
class JournalSource
{
public:
    enum class Kind { System, Folder, Files };

    // The system journal.
    JournalSource() = default;
    static JournalSource folder(const QString &path);
    // An empty list is the system journal.
    static JournalSource files(const QStringList &paths);

    Kind kind() const { return sourceKind; }
    bool isSystem() const { return sourceKind == Kind::System; }
    QString folderPath() const { return sourceKind == Kind::Folder ? paths.value(0) : QString(); }
    QStringList filePaths() const { return sourceKind == Kind::Files ? paths : QStringList(); }

    // "journalctl", the source's options, then `options` (a command line
    // of the form QProcess::splitCommand takes). The system journal adds
    // nothing, so its command lines are "journalctl " and `options`.
    QString command(const QString &options) const;
    // The source's options with a blank before each: empty for the system
    // journal, " -D FOLDER" or " --file FILE" for each file.
    QString arguments() const;
    // The same options as separate arguments, each as journalctl gets it.
    QStringList argumentList() const;

    // What the user is shown to tell this source of `host` (empty for
    // this machine) from any other: "journal folder /mnt/var/log/journal",
    // "127.0.0.1", "127.0.0.1: /var/log/journal/remote". Empty for the
    // system journal of this machine.
    QString displayName(const QString &host) const;

    // Encloses `argument` in double quotes so that QProcess::splitCommand
    // gives it back as exactly one argument, whatever it holds. Remote
    // command lines are split the same way before the shell sees them.
    static QString quoteArgument(const QString &argument);
    // `path` with the characters that journalctl's --file expands as a
    // glob pattern escaped, so that it names exactly that file.
    static QString literalGlob(const QString &path);

    bool operator==(const JournalSource &other) const
    {
        return sourceKind == other.sourceKind && paths == other.paths;
    }
    bool operator!=(const JournalSource &other) const { return !(*this == other); }

private:
    Kind sourceKind = Kind::System;
    QStringList paths;
};
