#pragma once

#include <QCoreApplication>
#include <QString>

struct ssh_key_struct;
struct ssh_session_struct;

// A host key in the words a user compares and acts on: the fingerprint as
// ssh and ssh-keygen -l print it, and, for a key that differs from the one
// the known-hosts file holds, where the old one is and how to remove it.
class HostKeyText
{
    Q_DECLARE_TR_FUNCTIONS(HostKeyText)

public:
    HostKeyText() = delete;

    // "SHA256:" and unpadded base64.
    static QString fingerprint(ssh_key_struct *key);
    // Lower-case hexadecimal byte pairs joined by colons.
    static QString hexFingerprint(ssh_key_struct *key, int hashType);
    // The key type as ssh-keygen -l names it ("ED25519").
    static QString typeName(ssh_key_struct *key);

    // The known-hosts name of a host: "host", or "[host]:port" off port 22.
    static QString knownHostsName(const QString &host, unsigned int port);
    // The command that removes the host's lines from `file`; the file is
    // named only when it is not the default one of `home`.
    static QString removeCommand(const QString &host, unsigned int port, const QString &file,
                                 const QString &home);
    // The first key line of `file` for the known-hosts name `name`, plain
    // or hashed; line 0 when there is none or the file cannot be read.
    // Reads at most `limit` bytes.
    struct KnownKey
    {
        int line = 0; // from 1
        QString type; // "ssh-ed25519"
        QByteArray base64;
    };
    static KnownKey findKnownKey(const QString &file, const QString &name,
                                 qint64 limit = 16 * 1024 * 1024);
    // Whether the comma-separated host field `patterns` names `name`.
    static bool namesHost(const QByteArray &patterns, const QByteArray &name);

    // For a session whose host key the known-hosts file holds another of:
    // both fingerprints, the file and line of the old key, and the command
    // that removes it. `host` and `port` are those the session connected to.
    static QString changedKeyDetails(ssh_session_struct *ssh, const QString &host,
                                     unsigned int port);
};
