#pragma once

#include <QFile>
#include <QJsonObject>
#include <QString>
#include <QVector>

class SSHConnectionSettings;

// The user's saved SSH connections, kept for the whole run and addressed by
// list position. They are read from the JSON file "tavrin" in the user's
// configuration directory on construction. The dialogs that change the list
// write it at once with saveChanges(), so a session that ends without a
// clean exit keeps them; the destructor writes whatever is still unsaved.
// The file is readable by its owner only and never holds a password or a
// pass phrase.
class SSHConnectionSerializer
{
public:
    SSHConnectionSerializer();
    // Writes the file if the list changed and shows a warning when that fails.
    ~SSHConnectionSerializer();

    SSHConnectionSerializer(const SSHConnectionSerializer &) = delete;
    SSHConnectionSerializer &operator=(const SSHConnectionSerializer &) = delete;

    // The live list in store order; callers read it and take positions from
    // it, they do not change it.
    QVector<SSHConnectionSettings *> *getConnectionsVector();
    // Positions must lie inside the list; they come from the list itself.
    SSHConnectionSettings *get(int index) const;
    // Puts the record first; names are not checked for duplicates (the
    // dialogs ask before they save a second entry under one name).
    void add(SSHConnectionSettings *settings);
    // Replaces an entry in place. The replaced record stays alive, since it
    // may be the connection in use.
    void update(int index, SSHConnectionSettings *settings);
    // Drops an entry; the record itself stays alive for the same reason.
    void remove(int index);
    // The position of the first entry called `name` other than `except`, or
    // -1 when there is none.
    int indexOf(const QString &name, int except = -1) const;

    // Whether add, update or remove changed the list since the last save.
    bool hasUnsavedChanges() const { return changed; }
    // Writes the whole list to the file now, replacing it atomically. On
    // failure the file is left as it was and `error`, when given, receives
    // the reason.
    bool save(QString *error = nullptr);
    // Writes the list if it has unsaved changes. A failure is shown to the
    // user at once, in a warning that names the file and the reason (only
    // logged without a widget application); the changes stay unsaved, so a
    // later call or the destructor tries again.
    bool saveChanges();
    QString fileName() const { return file.fileName(); }
    // Why the file was neither read nor will be written (not a regular
    // file, larger than fileSizeLimit), in a sentence for the user; empty
    // when it was read or is missing.
    QString loadProblem() const { return loadError; }

    // The most a saved-connections file may hold; a real one holds a few
    // KiB. Beyond it the file is not read, so that a huge file never holds
    // up the start or the menus that list the connections.
    static constexpr qint64 fileSizeLimit = 4 * 1024 * 1024;

    static QJsonObject sshSettingsToJSON(SSHConnectionSettings *settings);
    // A new record that lives until the program ends.
    static SSHConnectionSettings *jsonToSSHSettings(QString name, QJsonObject object);

private:
    QByteArray toJson() const;

    QFile file;
    // The records are owned by the process (SSHConnectionSettings::create).
    QVector<SSHConnectionSettings *> connectionsVector;
    bool changed = false;
    // The file held something that a rewrite would not carry over (it was
    // unreadable as a whole, or held an entry, a field, a duplicate name or a
    // key that the list cannot represent); its content is copied aside
    // before the first write replaces it.
    bool backupBeforeRewrite = false;
    // Set when the file was refused: why, and what the user is told.
    QString refusal;
    QString loadError;
};
