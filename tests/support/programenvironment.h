#pragma once

#include <QProcessEnvironment>
#include <QString>

// The environment for starting the real program from a test: the test's
// own, without any display or platform choice (DISPLAY, WAYLAND_DISPLAY,
// QT_QPA_PLATFORM), and with HOME and XDG_CONFIG_HOME inside `home`, so the
// program never sees the user's files.
QProcessEnvironment programEnvironment(const QString &home);

// The program as the build made it.
inline QString programPath()
{
    return QStringLiteral(TAVRIN_BINARY_DIR "/tavrin");
}
