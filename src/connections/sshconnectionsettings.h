#pragma once

#include <QString>

// The details of one SSH connection. The texts are kept as NUL-terminated
// UTF-8 strings because that is the form libssh takes them in, so the SSH
// runner hands them on without converting. A record never changes after it
// is built and can therefore be shared by plain pointer without locking.
//
// Records are shared by the store, the main window and the SSH runner, and
// any of them may still hold a record that another has let go of (a removed
// or replaced saved entry can be the connection in use). Records made with
// create() are therefore owned by the process and destroyed only when the
// program ends; no holder ever deletes them.
class SSHConnectionSettings
{
public:
    // A record owned by whoever constructs it; use create() for records
    // that are handed around.
    // `journalFolder` is a folder of journal files on the host to read
    // instead of its system journal; empty for the system journal.
    // `useAgent` logs in with the keys of the user's ssh-agent (and then
    // `useKeyfile` is off); `jumpHost` ("[user@]host[:port]") is a host to
    // reach this one through, empty for none.
    SSHConnectionSettings(const QString &name, const QString &hostname, unsigned int port,
                          const QString &username, const QString &keyfile, bool useKeyfile,
                          const QString &journalFolder = QString(), bool useAgent = false,
                          const QString &jumpHost = QString());
    ~SSHConnectionSettings();

    SSHConnectionSettings(const SSHConnectionSettings &) = delete;
    SSHConnectionSettings &operator=(const SSHConnectionSettings &) = delete;

    // A new record that lives until the program ends; the pointer stays
    // valid for every holder and must not be deleted.
    static SSHConnectionSettings *
    create(const QString &name, const QString &hostname, unsigned int port, const QString &username,
           const QString &keyfile, bool useKeyfile, const QString &journalFolder = QString(),
           bool useAgent = false, const QString &jumpHost = QString());

    // The strings belong to the record and live as long as it does.
    const char *getName() const { return name; }
    const char *getHostname() const { return hostname; }
    const char *getUsername() const { return username; }
    const char *getKeyfile() const { return keyfile; }
    // A pointer, because libssh's port option takes the address of an
    // unsigned int.
    const unsigned int *getPort() const { return &port; }
    bool useKeyfile() const { return keyfileFlag; }
    QString journalFolder() const { return folder; }
    bool useAgent() const { return agentFlag; }
    QString jumpHost() const { return jump; }

    // A malloc'd NUL-terminated UTF-8 copy of `text`, cut at its first
    // U+0000; the caller releases it with free().
    static char *qstringToChar(const QString &text);

private:
    char *name; // owned, malloc'd
    char *hostname; // owned, malloc'd
    unsigned int port;
    char *username; // owned, malloc'd
    char *keyfile; // owned, malloc'd
    bool keyfileFlag;
    const QString folder;
    const bool agentFlag;
    const QString jump;
};
