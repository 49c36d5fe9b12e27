#include "desktop/regularfile.h"

#include "desktop/checkedsavefile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

RegularFile::Reading refuse(const struct stat &status, qint64 limit, QString *why)
{
    if (!S_ISREG(status.st_mode))
        *why = QStringLiteral("it is not a regular file");
    else if (limit >= 1024 * 1024)
        *why = QStringLiteral("it is larger than %1 MiB").arg(limit / (1024 * 1024));
    else
        *why = QStringLiteral("it is larger than %1 KiB").arg(limit / 1024);
    return RegularFile::Reading::Refused;
}

} // namespace

RegularFile::Reading RegularFile::read(const QString &path, qint64 limit, QByteArray *bytes,
                                       QString *why)
{
    bytes->clear();
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::stat(name.constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Reading::Missing;
        *why = systemReason();
        return Reading::Unreadable;
    }
    if (!S_ISREG(info.st_mode) || info.st_size > limit)
        return refuse(info, limit, why);
    // Not blocking, and checked again once open: what lies at the path may
    // have been swapped since.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = systemReason();
        return Reading::Unreadable;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit) {
        ::close(fd);
        return refuse(info, limit, why);
    }
    QFile in;
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *why = in.errorString();
        return Reading::Unreadable;
    }
    // A file that grows while it is read stops at the limit all the same.
    *bytes = in.read(limit + 1);
    if (in.error() != QFileDevice::NoError) {
        bytes->clear();
        *why = in.errorString();
        return Reading::Unreadable;
    }
    if (bytes->size() > limit) {
        bytes->clear();
        return refuse(info, limit, why);
    }
    return Reading::Read;
}

QString RegularFile::backupName(const QString &path)
{
    return path + QStringLiteral(".bak");
}

bool RegularFile::keepAside(const QString &path, qint64 limit, QFileDevice::Permissions widest,
                            QString *reason)
{
    const QString backup = backupName(path);

    // A link in place of the backup is replaced, never followed: QSaveFile
    // writes a link's target, which could be any file the user may write.
    if (QFileInfo(backup).isSymLink() && !QFile::remove(backup)) {
        *reason = QStringLiteral("the link %1 in place of its backup could not be removed")
                      .arg(QDir::toNativeSeparators(backup));
        return false;
    }

    QByteArray content;
    QString why;
    if (read(path, limit, &content, &why) == Reading::Read) {
        // Written like the file itself: a full disk fails here, before the
        // original is touched, and an older backup stays whole until the new
        // one is complete.
        CheckedSaveFile out(backup);
        out.setMaximumPermissions(widest & QFile::permissions(path));
        if (out.save(content))
            return true;
        *reason = QStringLiteral("its previous content could not be kept as %1: %2")
                      .arg(QDir::toNativeSeparators(backup), out.errorString());
        return false;
    }

    // A file that cannot be read can still be moved aside whole.
    const QFileDevice::Permissions mode = QFile::permissions(path) & widest;
    QFile::remove(backup);
    if (QFile::rename(path, backup)) {
        QFile::setPermissions(backup, mode);
        return true;
    }
    *reason = QStringLiteral("its previous content could not be kept as %1")
                  .arg(QDir::toNativeSeparators(backup));
    return false;
}
