#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

#include <optional>

// One INI settings file, in Qt's INI format (QSettings::IniFormat, which
// existing files are written in), read once into memory and written back
// whole when save() is called, however many values changed before.
//
// It is read like the saved-connections store: only a regular file (also
// behind a symbolic link) of at most sizeLimit bytes, never blocking on a
// FIFO. Anything else is refused, left as it is and never written over:
// every value keeps its default. A file that is read but is no INI file is
// copied to its backup (RegularFile::backupName) before the first save
// replaces it. Saving goes through CheckedSaveFile: atomic, and a failure
// leaves the file as it was.
//
// What the loader and save() meet is told to the log with qWarning.
class SettingsFile
{
public:
    // A settings file holds window places and a few choices, well under a
    // KiB; this leaves room for years of new keys, and a file this large is
    // still read and saved in about 30 ms (a MiB takes over 100 ms, which
    // the window would feel at every save).
    static constexpr qint64 sizeLimit = 256 * 1024;

    // Reads `fileName` now.
    explicit SettingsFile(const QString &fileName);

    QString fileName() const { return name; }
    // Why the file was not read and will not be written, in a sentence for
    // the user; empty when it was read or is missing.
    QString loadProblem() const { return loadError; }

    bool contains(const QString &key) const;
    QVariant value(const QString &key, const QVariant &fallback = QVariant()) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    bool hasUnsavedChanges() const { return !changes.isEmpty(); }
    // Writes the changes since the last save. What another program wrote to
    // the file meanwhile is kept where this one did not change the same key,
    // as QSettings does. On failure the changes stay unsaved for the next
    // call, and `error`, when given, receives the reason.
    bool save(QString *error = nullptr);

private:
    bool fail(const QString &reason, QString *error);

    QString name;
    QVariantMap values;
    // The changes not yet saved: a key's new value, or none for a key
    // removed.
    QMap<QString, std::optional<QVariant>> changes;
    // Set when the file was refused or could not be read: why.
    QString refusal;
    QString loadError;
    bool backupBeforeRewrite = false;
    // The last failure told, so that one that lasts is told once.
    QString toldFailure;
};
