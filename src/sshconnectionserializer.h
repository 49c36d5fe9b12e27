#pragma once

#include <QFile>
#include <QJsonObject>
#include <QString>
#include <QVector>

class SSHConnectionSettings;

// The user's saved SSH connections, kept for the whole run and addressed by
// list position. They are read from the JSON file "tavrin" in the user's
// configuration directory on construction and written back on destruction
// when the list changed. The file never holds a password or a pass phrase.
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
    // Puts the record first; names are not checked for duplicates.
    void add(SSHConnectionSettings *settings);
    // Replaces an entry in place. The replaced record stays alive, since it
    // may be the connection in use.
    void update(int index, SSHConnectionSettings *settings);
    // Drops an entry; the record itself stays alive for the same reason.
    void remove(int index);

    // Whether add, update or remove changed the list since the last save.
    bool hasUnsavedChanges() const { return changed; }
    // Writes the whole list to the file now, replacing it atomically. On
    // failure the file is left as it was and `error`, when given, receives
    // the reason.
    bool save(QString *error = nullptr);
    QString fileName() const { return file.fileName(); }

    static QJsonObject sshSettingsToJSON(SSHConnectionSettings *settings);
    // A new record that lives until the program ends.
    static SSHConnectionSettings *jsonToSSHSettings(QString name, QJsonObject object);

private:
    QByteArray toJson() const;

    QFile file;
    // The records are owned by the process (SSHConnectionSettings::create).
    QVector<SSHConnectionSettings *> connectionsVector;
    bool changed = false;
    // The file existed but did not hold saved connections; its content is
    // copied aside before the first write replaces it.
    bool keepUnreadableFile = false;
};
