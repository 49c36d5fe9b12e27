#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A tmpfs of 16 KiB on a temporary directory for as long as it lives: a real
// file system that runs full, or that is read-only, as a user's disk can be.
class SmallFileSystem
{
public:
    SmallFileSystem() = default;
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    // Empty when mounted; otherwise why it could not be.
    QString mount();
    QString remountReadOnly();

    // Takes every free block, so that the next block any file needs is not
    // there; returns whether the file system is now full.
    bool fill() const;
    bool makeRoom() const;

    // Mounts the file `source` of another file system over the file `name`
    // of this one, which must exist: a file that may be written in a folder
    // that, once this is read-only, may not. Empty when bound; otherwise why
    // it could not be. Unmounted with this file system.
    QString bindFile(const QString &source, const QString &name);

    QString path() const { return mountPoint.path(); }
    QString fillerPath() const { return mountPoint.filePath(QStringLiteral("filler")); }

private:
    QTemporaryDir mountPoint;
    bool mounted = false;
    QStringList boundFiles;
};
