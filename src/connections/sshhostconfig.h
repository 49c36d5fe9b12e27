#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

struct ssh_session_struct;

// The user's OpenSSH client configuration, read by libssh's own parser so
// that a host resolves as ssh resolves it (Host patterns, HostName, User,
// Port, IdentityFile, ProxyJump, Include), together with the system-wide
// file. The user's file is the one in $HOME/.ssh, so that a program (or a
// test) with its own home never reads another's.
class SshHostConfig
{
    Q_DECLARE_TR_FUNCTIONS(SshHostConfig)

public:
    SshHostConfig() = delete;

    static QString userFile();
    static QString systemFile();

    // Reads both files into `ssh`, whose host must be set; afterwards its
    // host, user, port and identities are those the files name for it.
    // Returns why a file could not be used, naming it; empty on success.
    static QString apply(ssh_session_struct *ssh);

    // What a host name resolves to.
    struct Resolution
    {
        QString hostName; // the host to connect to
        QString user; // empty when the files name none
        unsigned int port = 22;
        QString identityFile; // the first, with ~ and %d expanded; empty for none
        QString proxyCommand; // libssh's form of ProxyJump and ProxyCommand
        QString error; // why a file could not be used
    };
    static Resolution resolve(const QString &host);

    // The aliases the user's file names in its Host lines, without
    // patterns; reads at most `limit` bytes of it.
    static QStringList aliases(qint64 limit = 1024 * 1024);

    // A path as libssh keeps it ("~/.ssh/key", "%d/id_ed25519") as a file
    // name.
    static QString expandedPath(const QString &path);
};
