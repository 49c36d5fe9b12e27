#pragma once

#include <QFileDevice>
#include <QString>

class QByteArray;

// Reading a file of the user's that the program keeps (the saved
// connections, the settings) without being held up or misled by what lies
// at its path, and keeping its content aside before a rewrite would lose it.
class RegularFile
{
public:
    RegularFile() = delete;

    enum class Reading {
        // Nothing at the path.
        Missing,
        Read,
        // Something is there, but it could not be opened or read.
        Unreadable,
        // Not a regular file (also behind a symbolic link), or larger than
        // the limit: left unopened.
        Refused,
    };

    // Reads the regular file at `path`, through a symbolic link if it is
    // one, when it holds at most `limit` bytes. Anything else is refused
    // unopened: a FIFO would block the read until some writer came, and a
    // device such as /dev/zero never ends. `why` receives the reason of
    // anything but Read and Missing, as words that follow "because".
    static Reading read(const QString &path, qint64 limit, QByteArray *bytes, QString *why);

    // Where keepAside() puts the content: the path with ".bak" added.
    static QString backupName(const QString &path);
    // Copies the file at `path` to its backup, replacing an older backup
    // only once the copy is complete; a file that cannot be read is moved
    // there whole. The backup's mode is the file's, narrowed to `widest`.
    // On failure `reason` receives why and the file is untouched.
    static bool keepAside(const QString &path, qint64 limit, QFileDevice::Permissions widest,
                          QString *reason);
};
