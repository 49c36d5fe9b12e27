#pragma once

#include <QString>

// One host on the way to another, written "[user@]host[:port]" as ssh's
// ProxyJump and -J take it.
struct SshHop
{
    QString user; // empty: the configuration's or the local one
    QString host;
    unsigned int port = 0; // 0: not given

    // False when `text` is not of that form or its port is out of range.
    static bool parse(const QString &text, SshHop *hop);
    // The jump host of a ProxyJump as libssh 0.10 writes it into its
    // ProxyCommand ("ssh -l u -p 2 -W '[%h]:%p' host"); false for any other
    // command. `chained` tells a ProxyJump of several hosts.
    static bool fromProxyCommand(const QString &command, SshHop *hop, bool *chained);

    // "[user@]host[:port]" again.
    QString text() const;
};
