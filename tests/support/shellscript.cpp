/*
 * Builds the whole script in memory, writes it and then sets its mode, returning false at the
 * first step that fails.
 */
#include "shellscript.h"

#include <QFile>

bool writeShellScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray script = "#!/bin/sh\n" + body;
    // A full disk may show only at the flush.
    if (file.write(script) != script.size() || !file.flush())
        return false;
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                               | QFileDevice::ExeOwner | QFileDevice::ReadOther
                               | QFileDevice::ExeOther);
}
