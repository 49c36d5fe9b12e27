/*
 * Holds the settings as two layers: the values last loaded or saved, and the pending changes laid
 * over them. Lookups ask the changes first, and setters touch only the changes, so nothing reaches
 * the disk before save(). That call reads the file again, applies the changes to what it finds,
 * and makes the merged result the new base. A refusal met while loading lasts as long as the
 * object and blocks every later write.
 */
#include "desktop/settingsfile.h"

#include "desktop/checkedsavefile.h"
#include "desktop/initext.h"
#include "desktop/regularfile.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

namespace {

// The backup keeps the mode the file had.
const QFileDevice::Permissions anyMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
    | QFileDevice::WriteOther;

} // namespace

SettingsFile::SettingsFile(const QString &fileName)
    : name(fileName)
{
    QByteArray bytes;
    QString why;
    switch (RegularFile::read(name, sizeLimit, &bytes, &why)) {
    case RegularFile::Reading::Missing:
        return;
    case RegularFile::Reading::Refused:
    case RegularFile::Reading::Unreadable:
        // Left as it is, and never written over: the user may need what
        // lies there.
        refusal = why;
        loadError = QStringLiteral("Your settings were not read from %1: %2. It is left as it "
                                   "is, and settings changed now are not kept.")
                        .arg(QDir::toNativeSeparators(name), why);
        qWarning().noquote() << "Settings file" << name
                             << "cannot be read and keeps its defaults:" << why;
        return;
    case RegularFile::Reading::Read:
        break;
    }
    switch (IniText::read(bytes, &values, &why)) {
    case IniText::Reading::Read:
        return;
    case IniText::Reading::NotIni:
        // The bytes were read but hold no settings, so replacing them is allowed once they are
        // backed up; unlike a refusal, this does not block save().
        backupBeforeRewrite = true;
        qWarning().noquote() << QStringLiteral("Settings file %1 keeps its defaults, since %2; "
                                               "it is kept as %3 when settings are next saved")
                                    .arg(name, why, RegularFile::backupName(name));
        return;
    case IniText::Reading::Failed:
        // Nothing is known of the content here, so it counts as a refusal: a rewrite could lose
        // good settings.
        refusal = why;
        qWarning().noquote() << "Settings file" << name
                             << "cannot be read and keeps its defaults:" << why;
        return;
    }
}

bool SettingsFile::contains(const QString &key) const
{
    const auto change = changes.constFind(key);
    // An entry without a value marks a removed key, which must hide the loaded value that is still
    // in the base.
    if (change != changes.constEnd())
        return change->has_value();
    return values.contains(key);
}

QVariant SettingsFile::value(const QString &key, const QVariant &fallback) const
{
    const auto change = changes.constFind(key);
    if (change != changes.constEnd())
        return change->value_or(fallback);
    return values.value(key, fallback);
}

void SettingsFile::setValue(const QString &key, const QVariant &value)
{
    changes.insert(key, value);
}

void SettingsFile::remove(const QString &key)
{
    changes.insert(key, std::nullopt);
}

bool SettingsFile::save(QString *error)
{
    // Comes before the refusal check, so a save with nothing to write succeeds even for a refused
    // file.
    if (changes.isEmpty())
        return true;
    if (!refusal.isEmpty())
        return fail(
            QStringLiteral("it was not read, since %1, and is not written over").arg(refusal),
            error);

    // Read again just before the write: another instance of the program may
    // have saved since, and what lies at the path may be something else now.
    QByteArray bytes;
    QString why;
    QVariantMap saved;
    switch (RegularFile::read(name, sizeLimit, &bytes, &why)) {
    // The merge then starts from nothing: only the changes are written, not the values loaded
    // earlier.
    case RegularFile::Reading::Missing:
        break;
    case RegularFile::Reading::Refused:
    case RegularFile::Reading::Unreadable:
        return fail(QStringLiteral("%1, and it is not written over").arg(why), error);
    case RegularFile::Reading::Read:
        switch (IniText::read(bytes, &saved, &why)) {
        case IniText::Reading::Read:
            break;
        case IniText::Reading::NotIni:
            backupBeforeRewrite = true;
            // The file stopped being INI after it was loaded, so the last known values serve as
            // the base for the merge.
            saved = values;
            break;
        case IniText::Reading::Failed:
            return fail(why, error);
        }
        break;
    }
    // If the file now holds A=1 and B=2 and the only change is A=3, the result is A=3 and B=2; a
    // pending removal of A would leave just B=2.
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
        if (it->has_value())
            saved.insert(it.key(), **it);
        else
            saved.remove(it.key());
    }

    QByteArray text;
    if (!IniText::write(saved, &text, &why))
        return fail(why, error);
    const QString folder = QFileInfo(name).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("the folder %1 could not be created")
                        .arg(QDir::toNativeSeparators(folder)),
                    error);
    // Done after the text and folder are ready, so that a failure there leaves the older backup
    // alone, and before the save replaces the content. A file that is missing has nothing to keep.
    if (backupBeforeRewrite && QFileInfo(name).isFile()) {
        if (!RegularFile::keepAside(name, sizeLimit, anyMode, &why))
            return fail(why, error);
    }
    CheckedSaveFile out(name);
    if (!out.save(text))
        return fail(out.errorString(), error);

    // Reached only after a successful write; the early returns above leave the changes pending for
    // another try. The new base also takes in keys that others wrote meanwhile.
    values = saved;
    changes.clear();
    backupBeforeRewrite = false;
    // After a success, the same failure is logged again if it comes back.
    toldFailure.clear();
    return true;
}

bool SettingsFile::fail(const QString &reason, QString *error)
{
    if (error)
        *error = reason;
    if (reason != toldFailure) {
        toldFailure = reason;
        qWarning().noquote() << "Settings file" << name
                             << "cannot be written, so the changes are not kept:" << reason;
    }
    return false;
}
