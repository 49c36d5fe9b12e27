#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

// Points HOME and XDG_CONFIG_HOME at a fresh temporary directory for as long
// as it lives, so that tests never see or change the user's own files. The
// configuration directory itself is not created: the store must cope with
// its absence.
class ConnectionSandbox
{
public:
    ConnectionSandbox()
        : oldHome(qgetenv("HOME"))
        , oldConfig(qgetenv("XDG_CONFIG_HOME"))
        , hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        QDir(root.path()).mkpath(QStringLiteral("home"));
        qputenv("HOME", homePath().toUtf8());
        qputenv("XDG_CONFIG_HOME", configPath().toUtf8());
    }

    ~ConnectionSandbox()
    {
        qputenv("HOME", oldHome);
        if (hadConfig)
            qputenv("XDG_CONFIG_HOME", oldConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    ConnectionSandbox(const ConnectionSandbox &) = delete;
    ConnectionSandbox &operator=(const ConnectionSandbox &) = delete;

    bool isValid() const { return root.isValid(); }
    QString rootPath() const { return root.path(); }
    QString homePath() const { return root.path() + QStringLiteral("/home"); }
    QString configPath() const { return root.path() + QStringLiteral("/config"); }
    QString filePath() const { return configPath() + QStringLiteral("/tavrin"); }
    QString backupPath() const { return filePath() + QStringLiteral(".bak"); }

    // Points XDG_CONFIG_HOME somewhere else inside the sandbox.
    void setConfigPath(const QString &path) { qputenv("XDG_CONFIG_HOME", path.toUtf8()); }

    bool writeFile(const QByteArray &bytes) const
    {
        QDir().mkpath(configPath());
        QFile file(filePath());
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    static QByteArray read(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    }
    QByteArray readFile() const { return read(filePath()); }

private:
    QTemporaryDir root;
    QByteArray oldHome;
    QByteArray oldConfig;
    bool hadConfig;
};
