#pragma once

#include <QFileDevice>
#include <QString>

#include <memory>

class QByteArray;
class QSaveFile;

// Writes a whole file so that a save which reports success has reached the
// file system, and one that fails leaves the previous file as it was and
// says why.
//
// QSaveFile alone does not give that under Qt 5: its write() only fills a
// buffer, and the flush inside commit() that finally meets a full disk, a
// quota or a size limit is not checked, so the short temporary file is
// renamed over the user's file and commit() returns true. Here the file is
// written unbuffered, every count and the final sync are checked, and
// commit() is reached only when all of that went through.
class CheckedSaveFile
{
public:
    explicit CheckedSaveFile(const QString &fileName);

    // Without it a file in a folder the user may not write cannot be saved
    // at all, since the temporary file needs the folder. With it such a file
    // is overwritten in place when the user may write the file itself; a
    // failure is still reported, but the old content is then gone.
    void setDirectWriteFallback(bool enabled) { directWriteFallback = enabled; }

    // The widest mode the saved file may have, for files that others must
    // not read. A new file gets exactly this mode; an existing file keeps
    // its own mode where that is stricter.
    void setMaximumPermissions(QFileDevice::Permissions permissions);

    // Replaces the file with `length` bytes from `data`. On failure returns
    // false; errorString() then holds the system's reason.
    bool save(const char *data, qint64 length);
    bool save(const QByteArray &bytes);

    // The same in steps, for content that comes in parts: open(), write()
    // as often as needed, then commit(), which replaces the file. The first
    // step that fails returns false and drops what was written; so does
    // cancel(). The file is replaced only by a commit() that returns true.
    bool open();
    bool write(const char *data, qint64 length);
    bool commit();
    void cancel();

    // Why a file cannot be replaced as a whole: the system's reason that a
    // new file cannot be made in its folder, where the temporary file goes.
    // Empty when it can. Such a file could only be written in place, which
    // a cancelled or failed save would leave cut short.
    static QString folderRefusal(const QString &fileName);

    QString fileName() const { return name; }
    QString errorString() const { return error; }

    ~CheckedSaveFile();

private:
    QString withSystemReason(const QString &reason) const;
    bool fail(const QString &reason);

    QString name;
    QString error;
    bool directWriteFallback = false;
    bool limitPermissions = false;
    QFileDevice::Permissions maximumPermissions;
    std::unique_ptr<QSaveFile> file;
};
