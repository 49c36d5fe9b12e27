#include "desktop/checkedsavefile.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSaveFile>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// The mode bits proper; the "User" flags describe the current user's access
// and would be folded into the owner's bits by setPermissions().
const QFileDevice::Permissions modeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
    | QFileDevice::ExeOther;

} // namespace

CheckedSaveFile::CheckedSaveFile(const QString &fileName)
    : name(fileName)
{ }

void CheckedSaveFile::setMaximumPermissions(QFileDevice::Permissions permissions)
{
    limitPermissions = true;
    maximumPermissions = permissions & modeBits;
}

bool CheckedSaveFile::save(const QByteArray &bytes)
{
    return save(bytes.constData(), bytes.size());
}

CheckedSaveFile::~CheckedSaveFile()
{
    cancel();
}

bool CheckedSaveFile::save(const char *data, qint64 length)
{
    return open() && write(data, length) && commit();
}

bool CheckedSaveFile::open()
{
    cancel();
    error.clear();

    QFileDevice::Permissions mode = maximumPermissions;
    if (limitPermissions) {
        const QFileInfo existing(name);
        if (existing.exists())
            mode &= existing.permissions();
    }

    file = std::make_unique<QSaveFile>(name);
    file->setDirectWriteFallback(directWriteFallback);
    // Unbuffered, every write goes to the system at once: its failure shows
    // in the count returned here, and QSaveFile remembers it and refuses to
    // commit, where a buffered write would fail unseen inside commit().
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString reason = withSystemReason(file->errorString());
        file.reset();
        return fail(reason);
    }

    // Set before any content is written, so the content is never readable
    // under a wider mode.
    if (limitPermissions && !file->setPermissions(mode)) {
        const QString reason = file->errorString();
        cancel();
        return fail(reason);
    }
    return true;
}

bool CheckedSaveFile::write(const char *data, qint64 length)
{
    if (!file)
        return false;
    // A full disk or a size limit first cuts a write short without an error;
    // the next write then fails and says why.
    qint64 written = 0;
    while (written < length) {
        const qint64 count = file->write(data + written, length - written);
        if (count <= 0)
            break;
        written += count;
    }
    if (written < length || file->error() != QFileDevice::NoError) {
        const QString reason = file->error() != QFileDevice::NoError
            ? file->errorString()
            : QStringLiteral("the file could not be written completely");
        cancel();
        return fail(reason);
    }
    return true;
}

bool CheckedSaveFile::commit()
{
    if (!file)
        return false;
    // File systems that allocate late (and network file systems) report a
    // full disk or an I/O error only here. commit() syncs too but ignores the
    // result. Descriptors that cannot be synced at all give EINVAL or EROFS.
    if (::fsync(file->handle()) != 0 && errno != EINVAL && errno != EROFS) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        cancel();
        return fail(reason);
    }

    const bool committed = file->commit();
    const QString reason = file->errorString();
    file.reset();
    if (!committed)
        return fail(reason);
    return true;
}

void CheckedSaveFile::cancel()
{
    if (!file)
        return;
    file->cancelWriting();
    // QSaveFile drops its temporary file when it is closed without commit.
    file.reset();
}

QString CheckedSaveFile::folderRefusal(const QString &fileName)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0)
        return QString();
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString CheckedSaveFile::withSystemReason(const QString &reason) const
{
    // QSaveFile refuses a file or folder it cannot write with a message of
    // its own that does not say why (a read-only file system, no
    // permission); the system does.
    const QFileInfo info(name);
    const QString probed = info.exists() ? info.absoluteFilePath() : info.absolutePath();
    if (::access(QFile::encodeName(probed).constData(), W_OK) == 0)
        return reason;
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    return reason.contains(why) ? reason : reason + QStringLiteral(" (") + why + QLatin1Char(')');
}

bool CheckedSaveFile::fail(const QString &reason)
{
    error = reason.isEmpty() ? QStringLiteral("unknown error") : reason;
    qDebug().noquote() << "Saving" << name << "failed:" << error;
    return false;
}
