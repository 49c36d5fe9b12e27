/*
 * Mounts a tiny tmpfs on a temporary directory, which takes root, and lets a test fill it, make it
 * read-only or bind single files into it. mount() has to succeed before the other steps mean
 * anything. The methods that mount return an empty string for success, and what they mounted is
 * noted so that the destructor can undo it.
 */
#include "smallfilesystem.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QString reasonFor(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

SmallFileSystem::~SmallFileSystem()
{
    // This runs before the member `mountPoint` is destroyed, so QTemporaryDir finds a plain
    // directory to remove. MNT_DETACH lets go of a mount even while a file on it is open.
    for (const QString &file : qAsConst(boundFiles))
        ::umount2(QFile::encodeName(file).constData(), MNT_DETACH);
    if (mounted)
        ::umount2(QFile::encodeName(mountPoint.path()).constData(), MNT_DETACH);
}

QString SmallFileSystem::mount()
{
    if (!mountPoint.isValid())
        return QStringLiteral("no temporary directory for the mount point");
    if (::geteuid() != 0)
        return QStringLiteral("mounting a tmpfs needs root");
    if (::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0,
                "size=16k,mode=0755")
        != 0)
        return QStringLiteral("mount -t tmpfs -o size=16k failed: ") + reasonFor(errno);
    mounted = true;
    return QString();
}

QString SmallFileSystem::remountReadOnly()
{
    if (::mount(nullptr, QFile::encodeName(mountPoint.path()).constData(), nullptr,
                MS_REMOUNT | MS_RDONLY, "size=16k")
        != 0)
        return QStringLiteral("remounting read-only failed: ") + reasonFor(errno);
    return QString();
}

QString SmallFileSystem::bindFile(const QString &source, const QString &name)
{
    const QString target = mountPoint.filePath(name);
    if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(),
                nullptr, MS_BIND, nullptr)
        != 0)
        return QStringLiteral("mount --bind of a file failed: ") + reasonFor(errno);
    // Noted only after success, so the destructor unmounts nothing that was never bound.
    boundFiles << target;
    return QString();
}

bool SmallFileSystem::fill() const
{
    const int fd
        = ::open(QFile::encodeName(fillerPath()).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // Up to 64 chunks are 256 KiB, sixteen times the size of the file system, so the bound only
    // matters if writes never fail.
    const QByteArray chunk(4096, 'f');
    int lastError = 0;
    for (int i = 0; i < 64 && lastError == 0; ++i) {
        if (::write(fd, chunk.constData(), size_t(chunk.size())) < 0)
            lastError = errno;
    }
    for (int i = 0; i < 4096 && lastError == 0; ++i) {
        if (::write(fd, "f", 1) < 0)
            lastError = errno;
    }
    ::close(fd);
    // Another error, such as EIO, also ends the writing but does not count as full.
    return lastError == ENOSPC;
}

bool SmallFileSystem::makeRoom() const
{
    return QFile::remove(fillerPath());
}
