#pragma once

#include <QString>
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

    QString path() const { return mountPoint.path(); }
    QString fillerPath() const { return mountPoint.filePath(QStringLiteral("filler")); }

private:
    QTemporaryDir mountPoint;
    bool mounted = false;
};
