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
};
