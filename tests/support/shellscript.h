#pragma once

#include <QByteArray>
#include <QString>

// Writes "#!/bin/sh" and `body` to `path`, replacing what was there, as a
// script that every user may read and run (a test may run it after
// dropping to another user); false if the file cannot be written.
bool writeShellScript(const QString &path, const QByteArray &body);
